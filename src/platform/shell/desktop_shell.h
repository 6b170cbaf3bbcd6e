#pragma once

// The main program's shell on a desktop. No web engine lives here:
//
// - One instance per identifier (the application name on the session bus; a
//   lock file without a bus). A second launch makes the first call
//   OnSecondInstance and exits.
// - The dashboard and its operations are served by the loopback bridge (the
//   browser-mode server, started inside this process without printing its
//   address); OnDomReady runs once when the program is up (the status-bar
//   item and the popup helper start whether or not a window ever shows) and
//   again whenever a page opens its event stream.
// - The window is the separate program lumivane-window (WindowProcess),
//   started when the window must show and ending a while after it hides; it
//   gets the bridge's address and token through an inherited descriptor.
//   Started hidden, no window process runs at all.
// - Runs a GLib main loop on the calling thread (the status-bar item needs
//   it); ends on Quit or a termination signal (which the caller must have
//   blocked in every thread), then ends the window and calls OnShutdown.

#include <chrono>
#include <memory>
#include <string>

#include "platform/shell/shell_host.h"

namespace lumivane::platform {

struct DesktopShellConfig {
  // Where the page's own storage lives (the window process keeps it there).
  std::string web_data_dir;
  // The window program; empty: lumivane-window beside this executable.
  std::string window_binary;
  // How long a hidden window's process stays before it ends.
  std::chrono::milliseconds window_linger{10000};
};

std::unique_ptr<Shell> NewDesktopShell(DesktopShellConfig config);

}  // namespace lumivane::platform
