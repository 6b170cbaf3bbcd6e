#pragma once

#include <memory>

#include "engine/activity_tracker.h"

namespace lumivane::platform {

// The activity tracker for this desktop: the X11 probes when a display
// answers ($DISPLAY set and the connection opens), otherwise the stub that
// reports no input, no application, no fullscreen window and no wake events.
// Not started.
std::unique_ptr<engine::ActivityTracker> NewActivityTracker();

}  // namespace lumivane::platform
