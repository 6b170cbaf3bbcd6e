#include "platform/tracker/new_tracker.h"

#include "platform/tracker/session_probes.h"
#include "platform/tracker/tracker.h"

namespace lumivane::platform {

std::unique_ptr<engine::ActivityTracker> NewActivityTracker() {
  // Chooses and logs the probes of this session (X11, or the Wayland
  // desktop's own), or says why tracking is off.
  SessionTracking tracking = OpenSessionProbes(SessionEnvFromProcess());
  if (!tracking.probes) return std::make_unique<engine::StubTracker>();
  return std::make_unique<Tracker>(std::move(tracking.probes),
                                   std::make_unique<BootSamplerClock>());
}

}  // namespace lumivane::platform
