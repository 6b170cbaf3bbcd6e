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

// t moved by d; an unset time stays unset.
inline TimePoint ShiftedIfSet(TimePoint t, Duration d) { return IsZero(t) ? t : t + d; }

// Source of the current time. Logic never reads the system clocks directly;
// it is handed a Clock so tests can run a working day in milliseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  // The wall clock: the instant as the user's calendar sees it. Anyone may
  // set it (the user, time synchronisation), so it can jump either way.
  virtual TimePoint Now() const = 0;
  // Time since the machine booted, counting time spent suspended. Nobody
  // sets it: the difference of two readings is the time that really passed.
  virtual Duration SinceBoot() const = 0;
};

class SystemClock final : public Clock {
 public:
  TimePoint Now() const override { return WallClock::now(); }
  // CLOCK_BOOTTIME.
  Duration SinceBoot() const override;
  // The process-wide instance.
  static const SystemClock& Instance();
};

// A clock that moves only when told. Set and Advance move the wall clock and
// the boot clock together (time passing); JumpWall moves the wall clock
// alone (the clock being set). Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{} + hours(24 * 365 * 56)) : now_(start) {}
  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }
  Duration SinceBoot() const override {
    std::lock_guard lock(mu_);
    return boot_;
  }
  void Set(TimePoint t) {
    std::lock_guard lock(mu_);
    boot_ += t - now_;
    now_ = t;
  }
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
    boot_ += d;
  }
  void JumpWall(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
  }

 private:
  mutable std::mutex mu_;
  TimePoint now_;
  Duration boot_ = hours(1);
};

}  // namespace lumivane
