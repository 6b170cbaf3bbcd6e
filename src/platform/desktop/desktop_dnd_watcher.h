#pragma once

// Follows the desktop's own do-not-disturb wherever the session keeps it:
//   - the notification server's `Inhibited` property
//     (org.freedesktop.Notifications; KDE Plasma and others),
//   - dunst's `paused` property (org.dunstproject.cmd0 on the same object),
//   - Xfce's notification daemon (xfconf channel xfce4-notifyd,
//     /do-not-disturb),
//   - GNOME's org.gnome.desktop.notifications show-banners (off = on).
// Each source is followed by its change signal or setting monitor, never
// by polling; a server that leaves the bus counts as off. Do-not-disturb is
// on while any source says so.

#include <functional>
#include <memory>

#include "common/result.h"

namespace lumivane::platform {

class DesktopDndWatcher {
 public:
  // on_change(on) runs on the watcher's own thread: once with the first
  // combined state, then at each change of it.
  using OnChange = std::function<void(bool on)>;

  // Starts following every source the session has and returns once the
  // first state is known (and reported). Error: no session bus ("connect
  // to the session bus: ..."); the caller then runs on without the watcher.
  static Result<std::unique_ptr<DesktopDndWatcher>> Start(OnChange on_change);
  ~DesktopDndWatcher();
  DesktopDndWatcher(const DesktopDndWatcher&) = delete;
  DesktopDndWatcher& operator=(const DesktopDndWatcher&) = delete;

  bool Active() const;

  struct State;

 private:
  explicit DesktopDndWatcher(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace lumivane::platform
