#include "platform/tracker/session_probes.h"

#include <utility>

#include "common/log.h"
#include "platform/tracker/dbus_idle_probe.h"
#include "platform/tracker/gnome_idle_inhibit.h"
#include "platform/tracker/gnome_shell_app_probe.h"
#include "platform/tracker/kwin_app_probe.h"
#include "platform/tracker/power_watcher.h"
#include "platform/tracker/wayland_idle_probe.h"
#include "platform/tracker/wlr_toplevel_probe.h"
#include "platform/tracker/x11_probes.h"

namespace lumivane::platform {

ComposedProbes::ComposedProbes(std::shared_ptr<IdleProbe> idle, std::shared_ptr<AppProbe> app,
                               std::unique_ptr<PowerWatcher> power)
    : idle_(std::move(idle)), app_(std::move(app)), power_(std::move(power)) {}

ComposedProbes::~ComposedProbes() = default;

void ComposedProbes::lv_init_power_notifications() {
  if (power_) power_->Start();
}

int ComposedProbes::lv_consume_wake_event(int64_t* sleep_ms, int64_t* wake_ms) {
  return power_ ? power_->ConsumeWakeEvent(sleep_ms, wake_ms) : 0;
}

double ComposedProbes::lv_idleSeconds() { return idle_ ? idle_->lv_idleSeconds() : 0; }

const char* ComposedProbes::lv_activeAppName() { return app_ ? app_->lv_activeAppName() : ""; }

const char* ComposedProbes::lv_activeAppBundle() { return app_ ? app_->lv_activeAppBundle() : ""; }

int ComposedProbes::lv_isFullscreen() { return app_ ? app_->lv_isFullscreen() : 0; }

int ComposedProbes::lv_waitForInput(int64_t idle_ms,
                                    std::chrono::steady_clock::time_point deadline) {
  return idle_ ? idle_->lv_waitForInput(idle_ms, deadline) : -1;
}

void ComposedProbes::lv_interruptWait() {
  if (idle_) idle_->lv_interruptWait();
}

namespace {

// The Wayland desktop's D-Bus services and protocols that answer, each
// opened once; what answered goes into offers.
struct WaylandCandidates {
  std::shared_ptr<IdleProbe> dbus_idle;
  std::shared_ptr<AppProbe> kwin;
  std::shared_ptr<AppProbe> gnome_shell;
  std::shared_ptr<WaylandIdleProbe> wayland_idle;
  std::shared_ptr<WlrToplevelProbe> wlr_toplevels;
  std::shared_ptr<GnomeIdleInhibit> idle_inhibit;
};

WaylandCandidates OpenWaylandCandidates(SessionType session, const SessionProbeOptions& options,
                                        DesktopOffers* offers,
                                        GnomeShellStatus* gnome_shell_status) {
  WaylandCandidates c;
  if (session == SessionType::kWayland) {
    DbusIdleOptions idle_options;
    idle_options.bus_address = options.session_bus_address;
    // The first desktop that answers wins; the others are not asked.
    if (auto mutter = DbusIdleProbe::Open(DbusIdleDesktop::kMutter, idle_options)) {
      c.dbus_idle = std::move(mutter).value();
      offers->mutter_idle_monitor = true;
    } else if (auto kde = DbusIdleProbe::Open(DbusIdleDesktop::kScreenSaver, idle_options)) {
      c.dbus_idle = std::move(kde).value();
      offers->screensaver_idle = true;
    }
  }
  if (session == SessionType::kWayland) {
    KWinAppProbeOptions kwin_options;
    kwin_options.bus_address = options.session_bus_address;
    kwin_options.script_parent = options.kwin_script_parent;
    kwin_options.plugin_name = options.kwin_plugin_name;
    if (auto opened = KWinAppProbe::Open(kwin_options)) {
      c.kwin = std::move(opened).value();
      offers->kwin_scripting = true;
    }
  }

  // GNOME Shell tells the focused window only to the program's extension.
  if (session == SessionType::kWayland && !c.kwin) {
    GnomeShellAppProbeOptions shell_options;
    shell_options.bus_address = options.session_bus_address;
    if (auto opened = GnomeShellAppProbe::Open(shell_options, gnome_shell_status))
      c.gnome_shell = std::move(opened).value();
    offers->gnome_shell = *gnome_shell_status != GnomeShellStatus::kNoShell;
    // With the name taken (a diagnosis beside the running program) the
    // extension still answers: the plan is the running program's.
    offers->gnome_shell_extension = *gnome_shell_status == GnomeShellStatus::kReporting ||
                                    *gnome_shell_status == GnomeShellStatus::kNameTaken;
  }

  // A compositor without those D-Bus services (sway and other wlroots
  // compositors) may speak the Wayland protocols for them.
  if (session == SessionType::kWayland && !c.dbus_idle) {
    WaylandIdleOptions idle_options;
    idle_options.display = options.wayland_display;
    if (auto opened = WaylandIdleProbe::Open(idle_options)) {
      c.wayland_idle = std::move(opened).value();
      (c.wayland_idle->protocol() == WaylandIdleProtocol::kExtIdleNotify
           ? offers->ext_idle_notify
           : offers->kde_idle_protocol) = true;
    }
  }
  if (session == SessionType::kWayland && !c.kwin && !offers->gnome_shell_extension) {
    WlrToplevelOptions toplevel_options;
    toplevel_options.display = options.wayland_display;
    if (auto opened = WlrToplevelProbe::Open(toplevel_options)) {
      c.wlr_toplevels = std::move(opened).value();
      offers->wlr_foreign_toplevel = true;
    }
  }

  // Where nothing tells whether a native window is fullscreen, GNOME's idle
  // inhibitors stand in for it.
  if (session == SessionType::kWayland && !c.kwin && !offers->gnome_shell_extension &&
      !c.wlr_toplevels) {
    GnomeIdleInhibitOptions inhibit_options;
    inhibit_options.bus_address = options.session_bus_address;
    if (auto opened = GnomeIdleInhibit::Open(inhibit_options)) {
      c.idle_inhibit = std::move(opened).value();
      offers->gnome_idle_inhibit = true;
    }
  }

  return c;
}

}  // namespace

SessionTracking OpenSessionProbes(const SessionEnv& env, const SessionProbeOptions& options) {
  const SessionType session = DetectSessionType(env);
  DesktopOffers offers;

  X11ProbeOptions x11_options;
  x11_options.display = options.x_display;
  x11_options.power_bus_address = options.power_bus_address;
  x11_options.xwayland = session == SessionType::kWayland;
  std::unique_ptr<X11Probes> x11;
  std::string x11_error;
  if (session != SessionType::kNone) {
    auto opened = X11Probes::Open(x11_options);
    if (opened) {
      x11 = std::move(opened).value();
      offers.x_display = true;
    } else {
      x11_error = opened.error().message;
    }
  }

  SessionTracking out;
  WaylandCandidates candidates = OpenWaylandCandidates(session, options, &offers, &out.gnome_shell);
  auto& [dbus_idle, kwin, gnome_shell, wayland_idle, wlr_toplevels, idle_inhibit] = candidates;

  out.plan = ChooseProbes(session, offers);
  // Only when the X display is where the idle time comes from: under Wayland
  // the compositor's idle time usually stands in for XWayland's.
  if (out.plan.idle == IdleSource::kXScreenSaver && x11 && !x11->HasIdleTime())
    out.plan.warnings.push_back("the X server has no screen saver extension: idle time reads as 0");
  const ProbePlan& plan = out.plan;

  Logf("[tracker] session %s; idle time: %s; frontmost application: %s",
       SessionTypeName(plan.session), IdleSourceName(plan.idle), AppSourceName(plan.app));
  if (!x11_error.empty() && session == SessionType::kX11) Logf("[tracker] %s", x11_error.c_str());
  for (const std::string& warning : plan.warnings) Logf("[tracker] warning: %s", warning.c_str());

  if (plan.session == SessionType::kX11) {
    // Today's X11 probes as they are, with their own sleep and wake watcher.
    out.probes = std::move(x11);
    return out;
  }
  if (plan.session == SessionType::kNone) return out;

  std::shared_ptr<X11Probes> xwayland(std::move(x11));
  std::shared_ptr<IdleProbe> idle;
  switch (plan.idle) {
    case IdleSource::kMutterIdleMonitor:
    case IdleSource::kScreenSaver:
      idle = dbus_idle;
      break;
    case IdleSource::kExtIdleNotify:
    case IdleSource::kKdeIdleProtocol:
      idle = wayland_idle;
      break;
    case IdleSource::kXScreenSaver:
      idle = xwayland;
      break;
    case IdleSource::kNone:
      break;
  }
  std::shared_ptr<AppProbe> app;
  switch (plan.app) {
    case AppSource::kX11:
    case AppSource::kXWayland:
      app = xwayland;
      break;
    case AppSource::kKWinScript:
      app = kwin;
      break;
    case AppSource::kGnomeShellExtension:
      app = gnome_shell;
      break;
    case AppSource::kWlrToplevels:
      app = wlr_toplevels;
      break;
    case AppSource::kNone:
      break;
  }
  if (plan.idle_inhibit_holds)
    app = std::make_shared<IdleInhibitHoldsLikeFullscreen>(std::move(app), idle_inhibit);
  out.probes = std::make_unique<ComposedProbes>(
      std::move(idle), std::move(app), std::make_unique<PowerWatcher>(options.power_bus_address));
  return out;
}

}  // namespace lumivane::platform
