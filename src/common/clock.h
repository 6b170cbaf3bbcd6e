#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace lumivane {

using WallClock = std::chrono::system_clock;
// A wall-clock instant. The default-constructed value (the Unix epoch) means
// "unset" wherever a time may be absent.
using TimePoint = WallClock::time_point;
using Duration = WallClock::duration;

using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

inline bool IsZero(TimePoint t) { return t == TimePoint{}; }

// Source of the current wall-clock time. Logic never reads the system clock
// directly; it is handed a Clock so tests can run a working day in
// milliseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint Now() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return WallClock::now(); }
  // The process-wide instance.
  static const SystemClock& Instance();
};

// A clock that moves only when told. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{} + hours(24 * 365 * 56)) : now_(start) {}
  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  void Set(TimePoint t) {
    std::lock_guard lock(mu_);
    now_ = t;
  }
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_;
};

}  // namespace lumivane
