#pragma once

// The frontmost application on GNOME Shell under Wayland. GNOME Shell tells
// no other program which window has the focus; the program's shell extension
// (installed beside it, enabled by the user) does. The probe owns the bus name
// kBusName and serves kObjectPath there; the extension calls Update on that
// name whenever the focused window, its application or its fullscreen state
// changes, and on the extension's Resend. The report holds the application's
// id, the window's class and its fullscreen state — never the title. Calls
// from anyone but the current owner of org.gnome.Shell are refused, so no
// other program can feed the tracker.
//
// Reports arrive on the probe's own bus thread; the lv_ probes only copy the
// last one, so the engine's tick never waits on the bus.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/gnome_shell_extension.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

struct GnomeShellAppProbeOptions {
  // D-Bus address of the session bus; "" for $DBUS_SESSION_BUS_ADDRESS.
  std::string bus_address;
  // The longest each call at Open may take, and the longest Open waits for
  // the extension's first report.
  std::chrono::milliseconds call_timeout{2000};
};

class GnomeShellAppProbe final : public AppProbe {
 public:
  // Where the extension's reports go.
  static constexpr char kBusName[] = "app.lumivane.Lumivane.Tracker";
  static constexpr char kObjectPath[] = "/app/lumivane/FocusedWindow";
  static constexpr char kInterface[] = "app.lumivane.FocusedWindow";
  // The extension's own object on GNOME Shell's connection.
  static constexpr char kExtensionPath[] = "/app/lumivane/ShellExtension";
  static constexpr char kExtensionInterface[] = "app.lumivane.ShellExtension";

  // Serves the report object, takes kBusName and asks the extension for a
  // report, waiting a little for it. Fails with "gnome shell extension:
  // <cause>": GNOME Shell is not on the bus, the extension does not answer
  // (not installed, not enabled or not loaded yet), or another program — the
  // running Lumivane beside a diagnosis — holds kBusName. `status`, when
  // given, says which of these it found (kNoShell also when the bus cannot
  // be reached).
  static Result<std::unique_ptr<GnomeShellAppProbe>> Open(
      const GnomeShellAppProbeOptions& options = {}, GnomeShellStatus* status = nullptr);
  // Gives up kBusName and stops the bus thread.
  ~GnomeShellAppProbe() override;
  GnomeShellAppProbe(const GnomeShellAppProbe&) = delete;
  GnomeShellAppProbe& operator=(const GnomeShellAppProbe&) = delete;

  // The application of the last report: its desktop entry's name (else the
  // window class, else the application id) and the window class (else the
  // application id); "" before the first report or when no window has the
  // focus.
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  // 1 when the focused window is fullscreen.
  int lv_isFullscreen() override;

  // Reports accepted so far (tests).
  uint64_t Reports() const;

 private:
  struct Impl;
  explicit GnomeShellAppProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
