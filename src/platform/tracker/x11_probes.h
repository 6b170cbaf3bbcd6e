#pragma once

// The tracker's probes on an X11 desktop:
// - idle time from the XScreenSaver extension;
// - the frontmost window from _NET_ACTIVE_WINDOW (XGetInputFocus when no
//   window manager publishes it);
// - its identifier: the class part of WM_CLASS (e.g. "Code", "firefox",
//   "libreoffice-calc"; the instance part when the class is empty, the
//   process name when the window has no WM_CLASS at all). The class is what
//   desktop entries name in StartupWMClass and stays the same across an
//   application's windows, where the instance may be a generic "Navigator"
//   or "libreoffice";
// - its display name: the application's name, never the window title (which
//   carries document names and page titles): the Name= of the matching
//   desktop entry, else the class part of WM_CLASS, else the process name of
//   _NET_WM_PID;
// - fullscreen: the active window has _NET_WM_STATE_FULLSCREEN, or an
//   ordinary mapped top-level window is at least the screen's size less one
//   pixel in both directions;
// - sleep and wake from logind (see PowerWatcher);
// - waiting for the next input without polling (see X11InputWait).
//
// The probes use a Display connection of their own, one call at a time under
// a lock, so the sampler thread and the engine's thread may both call them.
// X errors on that connection (a window closing between two requests) are
// counted and ignored by a hook of that connection; the process-wide X error
// handler is left alone.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

struct X11ProbeOptions {
  // X display name; "" uses $DISPLAY.
  std::string display;
  // D-Bus address for the sleep/wake signal; "" watches the system bus.
  std::string power_bus_address;
  // The display is a Wayland session's XWayland, which sees X programs only.
  // An X input focus of None (or no active X window) then means a native
  // Wayland window is in front: no application and no fullscreen window are
  // reported, never an X window that was in front before.
  bool xwayland = false;
};

class X11Probes final : public Probes {
 public:
  // Fails with "open display: ..." when no display answers.
  static Result<std::unique_ptr<X11Probes>> Open(const X11ProbeOptions& options = {});
  ~X11Probes() override;
  X11Probes(const X11Probes&) = delete;
  X11Probes& operator=(const X11Probes&) = delete;

  void lv_init_power_notifications() override;
  int lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) override;
  double lv_idleSeconds() override;
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  int lv_isFullscreen() override;
  // On the X server's IDLETIME alarm, through a connection of its own
  // opened at the first wait; -1 for good once that fails.
  int lv_waitForInput(int64_t idle_ms, std::chrono::steady_clock::time_point deadline) override;
  void lv_interruptWait() override;

  // False when the X server has no screen saver extension: the idle time
  // then reads as 0.
  bool HasIdleTime() const;

  // Waits until the sleep/wake subscription is in place (tests); false when
  // there is no bus or the timeout passed.
  bool WaitUntilPowerWatching(int timeout_ms);
  // X errors ignored so far (on the connections of all X11Probes).
  unsigned long IgnoredXErrors() const;

 private:
  struct Impl;
  explicit X11Probes(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// One monitor of the X screen, in root-window coordinates.
struct MonitorRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

// The size the fullscreen test compares with: the monitor holding centre
// (the active window's centre), else the primary monitor, else the first;
// screen when there are no monitors.
std::pair<int, int> MonitorSizeAt(const std::vector<MonitorRect>& monitors,
                                  std::optional<std::pair<int, int>> centre,
                                  std::pair<int, int> screen);

// Copies text into a fixed buffer of `size` bytes: at most size - 1 bytes,
// cut at a UTF-8 character boundary, always zero-terminated.
void CopyToBuffer(const std::string& text, char* buffer, size_t size);

}  // namespace lumivane::platform
