#pragma once

// Which desktop session the program runs in, and which probes answer the
// tracker's questions there. Pure logic: the environment and what the
// desktop offers come in as values, so the choice is tested as a table.
//
// Under Wayland an X display (XWayland) usually exists too, but it sees only
// the input and windows of X programs: its idle time grows while the user
// types in a native Wayland window. So a Wayland session asks the compositor
// first, in this order: GNOME's Mutter idle monitor, then the ScreenSaver
// interface of KDE Plasma, then the Wayland idle protocols of wlroots
// compositors (sway and others); only when none answers does it fall back to
// XWayland, with a warning.

#include <string>
#include <vector>

namespace lumivane::platform {

enum class SessionType { kX11, kWayland, kNone };

// The environment variables that tell the session apart.
struct SessionEnv {
  std::string xdg_session_type;     // $XDG_SESSION_TYPE
  std::string wayland_display;      // $WAYLAND_DISPLAY
  std::string display;              // $DISPLAY
  std::string xdg_current_desktop;  // $XDG_CURRENT_DESKTOP, for the report only
};

SessionEnv SessionEnvFromProcess();

// Wayland when $XDG_SESSION_TYPE says "wayland" or $WAYLAND_DISPLAY is set;
// else X11 when $DISPLAY is set (or $XDG_SESSION_TYPE says "x11"); else none.
SessionType DetectSessionType(const SessionEnv& env);

// Where the idle time comes from.
enum class IdleSource {
  kMutterIdleMonitor,  // org.gnome.Mutter.IdleMonitor on the session bus
  kScreenSaver,        // org.freedesktop.ScreenSaver GetSessionIdleTime (KDE)
  kExtIdleNotify,      // the ext-idle-notify-v1 Wayland protocol
  kKdeIdleProtocol,    // the org_kde_kwin_idle Wayland protocol (wlroots 0.15)
  kXScreenSaver,       // the X display's screen saver extension
  kNone,               // no idle time: reads as 0 (never away)
};

// Where the frontmost application comes from.
enum class AppSource {
  kKWinScript,           // a KWin script reports the active window over D-Bus
  kGnomeShellExtension,  // the program's GNOME Shell extension reports the focused window
  kWlrToplevels,         // the activated toplevel of wlr-foreign-toplevel-management
  kX11,                  // the X display's active window
  kXWayland,             // XWayland's active window; none when a native window is in front
  kNone,                 // not exposed: no application, category "other"
};

// What the desktop offers, found out at start.
struct DesktopOffers {
  bool mutter_idle_monitor = false;
  bool screensaver_idle = false;  // GetSessionIdleTime answers with a number
  bool kwin_scripting = false;
  bool ext_idle_notify = false;    // the compositor's idle notification answers
  bool kde_idle_protocol = false;  // (only one of the two is opened)
  bool wlr_foreign_toplevel = false;
  bool x_display = false;              // an X display opens (XWayland under Wayland)
  bool gnome_shell = false;            // org.gnome.Shell is on the session bus
  bool gnome_shell_extension = false;  // the program's shell extension reports to it
  bool gnome_idle_inhibit = false;     // gnome-session's InhibitedActions answers
};

struct ProbePlan {
  SessionType session = SessionType::kNone;
  IdleSource idle = IdleSource::kNone;
  AppSource app = AppSource::kNone;
  // The application source does not tell whether a native window is
  // fullscreen: an application inhibiting idle (gnome-session) holds
  // reminders instead.
  bool idle_inhibit_holds = false;
  // Plain sentences for the log and the diagnosis: what will be wrong.
  std::vector<std::string> warnings;
};

ProbePlan ChooseProbes(SessionType session, const DesktopOffers& offers);

// Short names for the log and the diagnosis.
const char* SessionTypeName(SessionType session);
const char* IdleSourceName(IdleSource source);
const char* AppSourceName(AppSource source);

}  // namespace lumivane::platform
