#pragma once

// A lost X server (logged out, crashed, a remote session dropped) must not
// end the program from inside Xlib, which exits on the spot and skips the
// final save of the day. Watched displays are marked dead instead (every
// later call on them does nothing) and the program is asked to end the
// usual way, with SIGTERM, so the shutdown saves the session.

struct _XDisplay;

namespace lumivane::platform {

// Installs the process-wide I/O error handler (again, in case a toolkit
// replaced it) and a non-exiting exit handler for this display. Call for
// every display connection the main program keeps.
void WatchForLostDisplay(_XDisplay* display);

// True once a watched display was lost; its connection must not be used or
// closed any more.
bool DisplayWasLost();

}  // namespace lumivane::platform
