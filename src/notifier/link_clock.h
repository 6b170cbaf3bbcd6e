#pragma once

// The clock the main program's end of the popup link waits on. Every pause,
// time-out and heartbeat check of the daemon reads and waits through it, so a
// test can move time by hand instead of sleeping.

#include <poll.h>

#include <chrono>
#include <initializer_list>

#include "common/concurrency.h"

namespace lumivane::link {

class LinkClock {
 public:
  using TimePoint = SteadyClock::time_point;

  virtual ~LinkClock() = default;

  virtual TimePoint Now() const = 0;

  // Blocks until one of the waitables is ready or this clock reaches the
  // deadline. Returns the index of the first ready one (in argument order),
  // or -1 once the deadline has passed.
  virtual int WaitAny(TimePoint deadline, std::initializer_list<Waitable*> items) = 0;

  // poll(2) on fds until one has an event or this clock reaches the deadline.
  // Returns what poll returns: the number of descriptors with events, 0 once
  // the deadline has passed, or -1 with errno set.
  virtual int Poll(pollfd* fds, nfds_t count, TimePoint deadline) = 0;
};

// The monotonic system clock.
class SteadyLinkClock final : public LinkClock {
 public:
  TimePoint Now() const override { return SteadyClock::now(); }
  int WaitAny(TimePoint deadline, std::initializer_list<Waitable*> items) override;
  int Poll(pollfd* fds, nfds_t count, TimePoint deadline) override;

  // The process-wide instance (it holds no state).
  static SteadyLinkClock& Instance();
};

}  // namespace lumivane::link
