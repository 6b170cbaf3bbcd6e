#pragma once

#include <memory>

#include "engine/activity_tracker.h"

namespace lumivane::platform {

// The activity tracker for this desktop: in an X11 session the X11 probes;
// in a Wayland session the desktop's own idle time and frontmost application
// where it gives them (see session_probes.h); otherwise the stub that reports
// no input, no application, no fullscreen window and no wake events.
// Not started.
std::unique_ptr<engine::ActivityTracker> NewActivityTracker();

}  // namespace lumivane::platform
