#pragma once

namespace lumivane::platform {

// Watches GDK's X display (after gtk_init) the way the tracker's own is
// watched: a lost X server ends the program through its normal shutdown
// instead of inside Xlib. Nothing without an X11 display.
void WatchGdkDisplayForLoss();

}  // namespace lumivane::platform
