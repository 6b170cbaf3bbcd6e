/*
 * Works out the session type from environment variables, then turns that type and a set of desktop
 * offers into a plan naming one source for the idle time and one for the front application. Only
 * SessionEnvFromProcess reads the process environment; the other functions depend on their
 * arguments alone and share no state. In a Wayland session the two sources are picked
 * independently, each by the first offer that matches, and the poorer choices add warnings to the
 * plan.
 */
#include "platform/tracker/wayland_session.h"

#include <cstdlib>

namespace lumivane::platform {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  // A std::string must not be built from null, so an unset variable becomes "" and looks the same
  // as one set to nothing.
  return value ? value : "";
}

std::string Lower(std::string s) {
  // Changes ASCII letters only, whatever the locale: 'W' (87) becomes 87 - 65 + 97 = 119, 'w'.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

SessionEnv SessionEnvFromProcess() {
  // The values fill the struct by position and all are strings, so a changed order of its fields
  // would still compile and mix them up.
  return SessionEnv{Env("XDG_SESSION_TYPE"), Env("WAYLAND_DISPLAY"), Env("DISPLAY"),
                    Env("XDG_CURRENT_DESKTOP")};
}

SessionType DetectSessionType(const SessionEnv& env) {
  const std::string type = Lower(env.xdg_session_type);
  // Tested before $DISPLAY, which XWayland usually sets as well: "tty" with
  // WAYLAND_DISPLAY=wayland-0 and DISPLAY=:0 gives kWayland. Either sign is enough, so "Wayland"
  // as the type counts even without a socket name.
  if (type == "wayland" || !env.wayland_display.empty()) return SessionType::kWayland;
  if (!env.display.empty()) return SessionType::kX11;
  // "x11" without $DISPLAY: nothing to open, the stub answers.
  return SessionType::kNone;
}

ProbePlan ChooseProbes(SessionType session, const DesktopOffers& offers) {
  ProbePlan plan;
  plan.session = session;
  switch (session) {
    case SessionType::kNone:
      plan.warnings.push_back("no desktop session: activity tracking is off");
      // Both sources keep their default kNone on this return, as they do below when the X display
      // does not open.
      return plan;
    case SessionType::kX11:
      if (offers.x_display) {
        plan.idle = IdleSource::kXScreenSaver;
        plan.app = AppSource::kX11;
      } else {
        plan.warnings.push_back("the X display does not open: activity tracking is off");
      }
      return plan;
    case SessionType::kWayland:
      break;
  }

  // The order is the preference. With screensaver_idle, ext_idle_notify and x_display all offered,
  // the plan takes kScreenSaver and adds no warning about idle time. XWayland comes last because
  // it misses input to native windows.
  if (offers.mutter_idle_monitor) {
    plan.idle = IdleSource::kMutterIdleMonitor;
  } else if (offers.screensaver_idle) {
    plan.idle = IdleSource::kScreenSaver;
  } else if (offers.ext_idle_notify) {
    plan.idle = IdleSource::kExtIdleNotify;
  } else if (offers.kde_idle_protocol) {
    plan.idle = IdleSource::kKdeIdleProtocol;
  } else if (offers.x_display) {
    plan.idle = IdleSource::kXScreenSaver;
    plan.warnings.push_back(
        "idle time comes from XWayland and counts only input to X windows: typing in a native "
        "Wayland window may look like being away");
  } else {
    plan.warnings.push_back(
        "the desktop gives no idle time: the user is never seen as away, so breaks taken away from "
        "the desk go unnoticed");
  }

  if (offers.kwin_scripting) {
    plan.app = AppSource::kKWinScript;
  } else if (offers.gnome_shell_extension) {
    plan.app = AppSource::kGnomeShellExtension;
  } else if (offers.wlr_foreign_toplevel) {
    plan.app = AppSource::kWlrToplevels;
  } else if (offers.x_display) {
    plan.app = AppSource::kXWayland;
    plan.warnings.push_back(
        "the desktop does not tell which native Wayland window is in front: only X programs are "
        "recognised, others count as no application");
  } else {
    plan.warnings.push_back(
        "the desktop does not tell which application is in front: it counts as no application");
  }
  // Comes on top of the warning from the choice above, because this one has a remedy the user can
  // apply.
  if (offers.gnome_shell && !offers.gnome_shell_extension && !offers.kwin_scripting) {
    plan.warnings.push_back(
        "GNOME Shell tells which window is in front only to Lumivane's shell extension, which "
        "does not answer: `lumivane --diagnose` says how to turn it on");
  }
  // Read from the source just chosen, so this must stay after the application choice. Mutter's
  // idle monitor, GNOME Shell without the extension, an X display and gnome_idle_inhibit together
  // give kMutterIdleMonitor, kXWayland, idle_inhibit_holds and three warnings.
  const bool native_fullscreen_seen = plan.app == AppSource::kKWinScript ||
                                      plan.app == AppSource::kGnomeShellExtension ||
                                      plan.app == AppSource::kWlrToplevels;
  if (!native_fullscreen_seen && offers.gnome_idle_inhibit) {
    plan.idle_inhibit_holds = true;
    plan.warnings.push_back(
        "the desktop does not tell whether a native window is fullscreen: an application keeping "
        "the session awake (a video player, a call) holds reminders as a fullscreen window does");
  }
  return plan;
}

const char* SessionTypeName(SessionType session) {
  switch (session) {
    // No default case, so compilers that check enum switches can point out a new enumerator
    // without a name; the return after the switch covers values outside the enum. The same holds
    // for the two functions below, and the results are string literals that callers must not free.
    case SessionType::kX11:
      return "x11";
    case SessionType::kWayland:
      return "wayland";
    case SessionType::kNone:
      return "none";
  }
  return "none";
}

const char* IdleSourceName(IdleSource source) {
  switch (source) {
    case IdleSource::kMutterIdleMonitor:
      return "GNOME Mutter idle monitor (org.gnome.Mutter.IdleMonitor)";
    case IdleSource::kScreenSaver:
      return "org.freedesktop.ScreenSaver GetSessionIdleTime";
    case IdleSource::kExtIdleNotify:
      return "Wayland idle notification (ext-idle-notify-v1)";
    case IdleSource::kKdeIdleProtocol:
      return "Wayland idle notification (org_kde_kwin_idle)";
    case IdleSource::kXScreenSaver:
      return "X screen saver extension";
    case IdleSource::kNone:
      return "none";
  }
  return "none";
}

const char* AppSourceName(AppSource source) {
  switch (source) {
    case AppSource::kKWinScript:
      return "KWin script (org.kde.KWin)";
    case AppSource::kGnomeShellExtension:
      return "GNOME Shell extension (lumivane-tracker@lumivane.app)";
    case AppSource::kWlrToplevels:
      return "Wayland toplevel list (wlr-foreign-toplevel-management)";
    case AppSource::kX11:
      return "X11 active window";
    case AppSource::kXWayland:
      return "XWayland active window (native Wayland windows: none)";
    case AppSource::kNone:
      return "none";
  }
  return "none";
}

}  // namespace lumivane::platform
