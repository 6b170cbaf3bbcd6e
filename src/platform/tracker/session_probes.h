#pragma once

// The tracker's probes for the session the program runs in: finds out what
// the desktop offers, chooses (see wayland_session.h), logs the choice once
// and puts the chosen idle and application sources together with logind's
// sleep and wake signal.

#include <memory>
#include <string>

#include "platform/tracker/gnome_shell_extension.h"
#include "platform/tracker/probes.h"
#include "platform/tracker/wayland_session.h"

namespace lumivane::platform {

class PowerWatcher;

// Idle time from one probe, the frontmost application and fullscreen from
// another (or none), sleep and wake from a PowerWatcher of its own. Both
// sources may be the same object.
class ComposedProbes final : public Probes {
 public:
  // idle may be null: no idle time (0). app may be null: no application, no
  // fullscreen window.
  ComposedProbes(std::shared_ptr<IdleProbe> idle, std::shared_ptr<AppProbe> app,
                 std::unique_ptr<PowerWatcher> power);
  ~ComposedProbes() override;

  void lv_init_power_notifications() override;
  int lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) override;
  double lv_idleSeconds() override;
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  int lv_isFullscreen() override;
  // Waiting for input is the idle probe's.
  int lv_waitForInput(int64_t idle_ms, std::chrono::steady_clock::time_point deadline) override;
  void lv_interruptWait() override;

 private:
  std::shared_ptr<IdleProbe> idle_;
  std::shared_ptr<AppProbe> app_;
  std::unique_ptr<PowerWatcher> power_;
};

struct SessionProbeOptions {
  // D-Bus address of the desktop's session bus; "" for $DBUS_SESSION_BUS_ADDRESS.
  std::string session_bus_address;
  // D-Bus address for logind's sleep signal; "" for the system bus.
  std::string power_bus_address;
  // X display; "" for $DISPLAY.
  std::string x_display;
  // Folder for KWin's script; "" for $XDG_RUNTIME_DIR (else /tmp).
  std::string kwin_script_parent;
  // Name of KWin's script; "" for the program's own.
  std::string kwin_plugin_name;
  // Wayland display for the compositor's own protocols; "" for $WAYLAND_DISPLAY.
  std::string wayland_display;
};

struct SessionTracking {
  ProbePlan plan;
  // What asking the program's GNOME Shell extension found (Wayland only).
  GnomeShellStatus gnome_shell = GnomeShellStatus::kNoShell;
  // Null when nothing answers: the tracker is then the stub.
  std::unique_ptr<Probes> probes;
};

// Detects the session from env, asks the desktop what it offers, chooses and
// opens the probes. Logs the choice and its warnings once, with the tag
// "[tracker]". Calls the session bus at most a few times, each with a short
// timeout; never called on the engine's tick.
SessionTracking OpenSessionProbes(const SessionEnv& env, const SessionProbeOptions& options = {});

}  // namespace lumivane::platform
