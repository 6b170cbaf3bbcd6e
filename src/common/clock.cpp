#include "common/clock.h"

namespace lumivane {

const SystemClock& SystemClock::Instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace lumivane
