#pragma once

// Sleep and wake from logind: the PrepareForSleep signal of
// org.freedesktop.login1.Manager on the system bus (true = about to sleep,
// false = woke up), watched on a GLib main context and thread of its own so it
// works with or without a GTK main loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace lumivane::platform {

class PowerWatcher {
 public:
  // bus_address: a D-Bus address to watch instead of the system bus (tests
  // use a private bus); "" for the system bus.
  explicit PowerWatcher(std::string bus_address = "");
  // Stops the watching thread and closes the connection.
  ~PowerWatcher();
  PowerWatcher(const PowerWatcher&) = delete;
  PowerWatcher& operator=(const PowerWatcher&) = delete;

  // Starts watching on the first call; later calls do nothing. Does not wait
  // for the bus. Without a bus it says so once in the log and the tracker
  // sees sleep only as a gap in its sampler.
  void Start();

  // Takes the pending wake (at most once per wake, even with concurrent
  // callers): writes the last sleep time (0 when none was seen) and the wake
  // time in milliseconds since the Unix epoch and returns 1; otherwise 0.
  int ConsumeWakeEvent(int64_t* sleep_ms, int64_t* wake_ms);

  enum class State { kIdle, kConnecting, kWatching, kNoBus };
  State state() const;
  // Waits until the signal subscription is in place or the bus proved
  // absent; true when watching.
  bool WaitUntilWatching(std::chrono::milliseconds timeout);
  // PrepareForSleep signals received from logind, for diagnostics and tests.
  uint64_t SignalsSeen() const { return signals_seen_.load(); }

  // The signal's handler: true = will sleep, false = did wake. Stamps the
  // wall clock.
  void OnPrepareForSleep(bool sleeping);

 private:
  struct Loop;
  void Run();
  void SetState(State s);

  const std::string bus_address_;

  std::atomic<int64_t> sleep_ms_{0};
  std::atomic<int64_t> wake_ms_{0};
  std::atomic<int32_t> wake_pending_{0};
  std::atomic<uint64_t> signals_seen_{0};

  mutable std::mutex mu_;
  std::condition_variable state_cv_;
  State state_ = State::kIdle;
  std::unique_ptr<Loop> loop_;  // the GLib context and main loop
  std::thread thread_;
};

}  // namespace lumivane::platform
