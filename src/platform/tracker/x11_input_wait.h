#pragma once

// Waiting for the user's next input on an X11 display without polling: an
// alarm on the X server's IDLETIME counter (SYNC extension) that fires when
// the idle time falls, i.e. on any keyboard or pointer input. The sampler
// rests on it while the user is away instead of asking for the idle time
// twice a second.
//
// The waiter keeps a Display connection of its own (the probes' connection
// is shared with other threads under a lock; this one is only read by the
// thread that waits) and an eventfd that ends a wait early.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace lumivane::platform {

class X11InputWait {
 public:
  enum class Outcome { kInput, kDeadline, kInterrupted, kFailed };

  // Fails when the display does not answer or has no SYNC extension with an
  // IDLETIME counter.
  static Result<std::unique_ptr<X11InputWait>> Open(const std::string& display);
  ~X11InputWait();
  X11InputWait(const X11InputWait&) = delete;
  X11InputWait& operator=(const X11InputWait&) = delete;

  // Blocks until the idle time falls below `idle_ms` (the user gave input
  // since the idle time was that), `deadline` passes, or Interrupt() is
  // called. Input that came before the call returns kInput at once. One
  // thread waits at a time.
  Outcome Wait(int64_t idle_ms, std::chrono::steady_clock::time_point deadline);
  // Ends the current wait, or the next one if none runs. Any thread.
  void Interrupt();

 private:
  struct Impl;
  explicit X11InputWait(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
