#include "platform/tracker/x11_lost_display.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "common/log.h"

namespace lumivane::platform {
namespace {

std::atomic<bool> g_lost{false};

int OnIOError(Display* display) {
  if (!g_lost.exchange(true)) {
    const char* name = display ? DisplayString(display) : nullptr;
    Logf("[x11] lost the connection to the X display %s; saving the day and ending",
         name ? name : "");
    // The thread waiting for termination signals runs the normal shutdown.
    ::kill(::getpid(), SIGTERM);
  }
  return 0;  // Xlib then calls the display's exit handler
}

void KeepRunning(Display*, void*) {
  // Returning marks the display dead instead of exiting the process.
}

}  // namespace

bool DisplayWasLost() { return g_lost.load(); }

void WatchForLostDisplay(_XDisplay* display) {
  XSetIOErrorHandler(OnIOError);
  if (display) XSetIOErrorExitHandler(display, KeepRunning, nullptr);
}

}  // namespace lumivane::platform
