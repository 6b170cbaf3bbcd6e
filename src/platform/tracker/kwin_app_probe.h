#pragma once

// The frontmost application on KDE Plasma (Wayland or X11 alike), from KWin.
// KWin tells no other program which window is active, but it runs scripts:
// the probe loads a small script through org.kde.kwin.Scripting that calls
// back over the session bus whenever the active window or its fullscreen
// state changes, with the window's resource class and name and its desktop
// file name — never its caption, which carries document names and page
// titles. Calls from anyone but the current owner of org.kde.KWin are
// refused, so no other program can pose as the window manager.
//
// The callbacks arrive on a thread of the probe; the lv_ probes only copy the
// last report, so the engine's tick never waits on the bus.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

struct KWinAppProbeOptions {
  // D-Bus address of the session bus; "" for $DBUS_SESSION_BUS_ADDRESS.
  std::string bus_address;
  // Folder for the script file; "" for $XDG_RUNTIME_DIR, else /tmp. A
  // private folder (0700) is made inside it.
  std::string script_parent;
  std::chrono::milliseconds call_timeout{2000};
  // The script's name in KWin; "" for kPluginName. A script left under this
  // name by an earlier run is unloaded first, so a second probe in the same
  // session (the diagnosis beside the running program) takes a name of its
  // own.
  std::string plugin_name;
};

class KWinAppProbe final : public AppProbe {
 public:
  // The program's script name in KWin.
  static constexpr char kPluginName[] = "lumivane-active-window";
  // Where the script's calls arrive.
  static constexpr char kObjectPath[] = "/app/lumivane/ActiveWindow";
  static constexpr char kInterface[] = "app.lumivane.ActiveWindow";

  // Exports the callback, writes and loads the script and starts it. Fails
  // with "kwin script: <cause>" when KWin is not on the bus or refuses.
  static Result<std::unique_ptr<KWinAppProbe>> Open(const KWinAppProbeOptions& options = {});
  // Unloads the script, removes its file and stops the thread.
  ~KWinAppProbe() override;
  KWinAppProbe(const KWinAppProbe&) = delete;
  KWinAppProbe& operator=(const KWinAppProbe&) = delete;

  // The application of the last report: its desktop entry's name (else the
  // resource class) and its resource class (else the desktop file name);
  // "" before the first report or when no window is active.
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  int lv_isFullscreen() override;

  // Reports accepted so far, and the probe's name on the bus (tests).
  uint64_t Reports() const;
  std::string BusName() const;

 private:
  struct Impl;
  explicit KWinAppProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The script KWin runs: reports to `bus_name` at kObjectPath. Plasma 6 names
// the active window activeWindow/windowActivated, Plasma 5
// activeClient/clientActivated; the script uses whichever exists.
std::string KWinActiveWindowScript(const std::string& bus_name);

}  // namespace lumivane::platform
