#include "common/clock.h"

#include <time.h>

namespace lumivane {

Duration SystemClock::SinceBoot() const {
  timespec ts{};
  // CLOCK_BOOTTIME exists on every Linux this program runs on; should it
  // ever fail, the monotonic clock (which only misses suspend) stands in.
  if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::duration_cast<Duration>(std::chrono::seconds(ts.tv_sec) +
                                              std::chrono::nanoseconds(ts.tv_nsec));
}

const SystemClock& SystemClock::Instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace lumivane
