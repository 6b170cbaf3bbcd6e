#pragma once

// Every waiting period of the popup link, on both ends, in one place so that
// tests can run the protocol's time-outs in milliseconds.

#include <chrono>

namespace lumivane::link {

struct LinkTimings {
  using Duration = std::chrono::steady_clock::duration;

  // Helper: heartbeat period (first beat one period after connecting).
  Duration heartbeat = std::chrono::seconds(10);
  // Helper: delay before connecting again after a failure or a lost link.
  Duration reconnect = std::chrono::seconds(2);
  // Main program: silence allowed before the helper is killed; doubled while
  // a request waits.
  Duration hb_timeout = std::chrono::seconds(30);
  // Main program: how often the silence is checked.
  Duration watchdog_period = std::chrono::seconds(15);
  // Main program: pause after a ready time-out or a lost connection, and the
  // grace period before a missing connection counts as missing.
  Duration retry_pause = std::chrono::milliseconds(500);
  // Main program: pause after asking for a helper to be started and after a
  // failed write.
  Duration launch_pause = std::chrono::seconds(2);
  // Main program: pause before listening again after a failed listen.
  Duration listen_retry = std::chrono::seconds(2);
  // Main program: a helper that keeps ending is started again after
  // launch_pause, then twice as long each time, up to this.
  Duration launch_backoff_max = std::chrono::seconds(60);
  // Main program: a helper connected this long served well; the back-off
  // starts afresh.
  Duration healthy_run = std::chrono::seconds(60);

  // The same timings multiplied by factor (0.01 turns 2 s into 20 ms).
  LinkTimings Scaled(double factor) const {
    auto s = [factor](Duration d) { return std::chrono::duration_cast<Duration>(d * factor); };
    return LinkTimings{s(heartbeat),       s(reconnect),          s(hb_timeout),
                       s(watchdog_period), s(retry_pause),        s(launch_pause),
                       s(listen_retry),    s(launch_backoff_max), s(healthy_run)};
  }
};

}  // namespace lumivane::link
