#pragma once

// The six questions the tracker asks the machine. The tracker logic depends
// only on what each probe returns, so tests drive it with scripted probes and
// the program picks X11 probes or the stub at start.

#include <cstdint>

namespace lumivane::platform {

class Probes {
 public:
  virtual ~Probes() = default;

  // Starts watching for sleep and wake. Called on every tracker start;
  // repeated calls are harmless.
  virtual void lv_init_power_notifications() = 0;
  // Takes the pending wake, at most once per wake: when one is pending,
  // writes the last sleep and wake times (milliseconds since the Unix epoch;
  // sleep 0 when no sleep was seen) and returns 1; otherwise returns 0 and
  // leaves both untouched.
  virtual int lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) = 0;
  // Seconds since the last keyboard or mouse input of any kind.
  virtual double lv_idleSeconds() = 0;
  // The frontmost application's display name and identifier, UTF-8, "" when
  // there is none. The text lives in a fixed buffer of the probe and stays
  // valid only until the next call of the same probe; copy it at once.
  virtual const char* lv_activeAppName() = 0;
  virtual const char* lv_activeAppBundle() = 0;
  // 1 when a window covers the main screen, else 0.
  virtual int lv_isFullscreen() = 0;
};

}  // namespace lumivane::platform
