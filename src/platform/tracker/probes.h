#pragma once

// The questions the tracker asks the machine, in three kinds: sleep and
// wake, the user's idle time, and the application in front. A probe answers
// the kinds its source knows and no others. The tracker logic depends only on
// what the probes return, so tests drive it with scripted probes and the
// program picks the session's probes or the stub at start.

#include <chrono>
#include <cstdint>

namespace lumivane::platform {

// Sleep and wake of the machine.
class PowerProbe {
 public:
  virtual ~PowerProbe() = default;
  // Starts watching for sleep and wake. Called on every tracker start;
  // repeated calls are harmless.
  virtual void lv_init_power_notifications() = 0;
  // Takes the pending wake, at most once per wake: when one is pending,
  // writes the last sleep and wake times (milliseconds since the Unix epoch;
  // sleep 0 when no sleep was seen) and returns 1; otherwise returns 0 and
  // leaves both untouched.
  virtual int lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) = 0;
};

// The user's input.
class IdleProbe {
 public:
  virtual ~IdleProbe() = default;
  // Seconds since the last keyboard or mouse input of any kind.
  virtual double lv_idleSeconds() = 0;
  // Optional: blocks until the user gives input (the idle time falls below
  // `idle_ms`, which it had when last read), `deadline` passes or
  // lv_interruptWait() is called. Returns 1 on input, 0 at the deadline or
  // on interruption, -1 when this probe cannot wait for input (the caller
  // then keeps asking for the idle time).
  virtual int lv_waitForInput(int64_t /*idle_ms*/,
                              std::chrono::steady_clock::time_point /*deadline*/) {
    return -1;
  }
  // Ends a wait of lv_waitForInput early, from any thread.
  virtual void lv_interruptWait() {}
};

// The application in front.
class AppProbe {
 public:
  virtual ~AppProbe() = default;
  // The frontmost application's display name and identifier, UTF-8, "" when
  // there is none. The text lives in a fixed buffer of the probe and stays
  // valid only until the next call of the same probe; copy it at once.
  virtual const char* lv_activeAppName() = 0;
  virtual const char* lv_activeAppBundle() = 0;
  // 1 when a window covers the main screen, else 0.
  virtual int lv_isFullscreen() = 0;
};

// Everything the tracker asks: a desktop's probes put together (see
// ComposedProbes), or one source that answers all of it (X11).
class Probes : public PowerProbe, public IdleProbe, public AppProbe {};

}  // namespace lumivane::platform
