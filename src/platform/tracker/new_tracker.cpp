#include "platform/tracker/new_tracker.h"

#include <cstdlib>

#include "common/log.h"
#include "platform/tracker/tracker.h"
#include "platform/tracker/x11_probes.h"

namespace lumivane::platform {

std::unique_ptr<engine::ActivityTracker> NewActivityTracker() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    Log("[tracker] no display: activity tracking off");
    return std::make_unique<engine::StubTracker>();
  }
  auto probes = X11Probes::Open();
  if (!probes) {
    Logf("[tracker] %s: activity tracking off", probes.error().message.c_str());
    return std::make_unique<engine::StubTracker>();
  }
  return std::make_unique<Tracker>(std::move(probes).value(), std::make_unique<BootSamplerClock>());
}

}  // namespace lumivane::platform
