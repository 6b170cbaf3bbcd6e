/*
 * Forwards waits to the shared WaitAny and to poll(2), turning an absolute deadline into the
 * relative milliseconds poll wants.
 */
#include "notifier/link_clock.h"

#include <algorithm>
#include <climits>

namespace lumivane::link {

int SteadyLinkClock::WaitAny(TimePoint deadline, std::initializer_list<Waitable*> items) {
  return lumivane::WaitAny(deadline, items);
}

int SteadyLinkClock::Poll(pollfd* fds, nfds_t count, TimePoint deadline) {
  // Rounds up, so 0.4 ms left waits 1 ms instead of returning before the deadline.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  // A past deadline gives 0, because poll takes a negative time-out as "wait forever".
  const int timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
  return ::poll(fds, count, timeout_ms);
}

SteadyLinkClock& SteadyLinkClock::Instance() {
  static SteadyLinkClock clock;
  return clock;
}

}  // namespace lumivane::link
