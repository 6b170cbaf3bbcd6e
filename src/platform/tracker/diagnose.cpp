/*
 * Writes a plain-text report of what the tracker can observe in this session. It opens the same
 * kind of probes the tracker uses, then prints one line per subject: session, idle time, frontmost
 * application, sleep and wake, cards, and finally the warnings from the probe plan. Each line
 * starts with its label and is completed by whichever branch applies, so a missing probe shortens
 * a line but does not stop the report. The probes belong to the tracking object, which has to live
 * until the last reading.
 */
#include "platform/tracker/diagnose.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "common/clock.h"
#include "notify/card_surface.h"
#include "platform/tracker/power_watcher.h"
#include "platform/tracker/tracker.h"

namespace lumivane::platform {
namespace {

// Empty and unset variables print alike. The returned string is a temporary, so its c_str() may be
// used within the same fprintf call but not kept.
std::string Shown(const std::string& value) { return value.empty() ? "(unset)" : value; }

double MicrosSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count();
}

}  // namespace

int RunTrackerDiagnosis(std::FILE* out, const SessionEnv& env, const SessionProbeOptions& options) {
  // Works on a copy because the options are const and the plugin name may need filling in. The
  // process id keeps two diagnoses running at once from sharing a script name.
  SessionProbeOptions own = options;
  // The running program's KWin script stays loaded: this one has its own name.
  if (own.kwin_plugin_name.empty())
    own.kwin_plugin_name = "lumivane-diagnose-" + std::to_string(getpid());
  SessionTracking tracking = OpenSessionProbes(env, own);
  const ProbePlan& plan = tracking.plan;

  std::fprintf(out, "Session type:   %s (XDG_SESSION_TYPE=%s, WAYLAND_DISPLAY=%s, DISPLAY=%s)\n",
               SessionTypeName(plan.session), Shown(env.xdg_session_type).c_str(),
               Shown(env.wayland_display).c_str(), Shown(env.display).c_str());
  std::fprintf(out, "Desktop:        %s\n", Shown(env.xdg_current_desktop).c_str());

  // May be null when no probes were opened, hence the check before every reading below.
  Probes* probes = tracking.probes.get();
  std::fprintf(out, "Idle time:      %s", IdleSourceName(plan.idle));
  if (probes && plan.idle != IdleSource::kNone) {
    auto start = SteadyClock::now();
    double idle = probes->lv_idleSeconds();
    double took = MicrosSince(start);
    std::fprintf(out, ": %.1f s since the last input (read in %.0f us)", idle, took);
    // The Wayland idle notification starts counting when it is armed: a
    // probe opened just now cannot know of a pause that began before.
    if (plan.idle == IdleSource::kExtIdleNotify || plan.idle == IdleSource::kKdeIdleProtocol)
      std::fprintf(out, ", counted from this check's start");
  }
  std::fprintf(out, "\n");

  std::fprintf(out, "Frontmost app:  %s", AppSourceName(plan.app));
  // Tested before the probes are read: with the name held by another instance, the line says so
  // and no reading is taken here.
  if (tracking.gnome_shell == GnomeShellStatus::kNameTaken) {
    std::fprintf(out, ": reported to the Lumivane already running");
  } else if (probes && plan.app != AppSource::kNone) {
    // The first look fills caches (desktop entries); the timed one is what
    // each later reading costs.
    (void)probes->lv_activeAppName();
    auto start = SteadyClock::now();
    // Copied into strings at once, so the text printed later does not depend on what the following
    // probe calls do with their buffers.
    std::string name = probes->lv_activeAppName();
    std::string id = probes->lv_activeAppBundle();
    int fullscreen = probes->lv_isFullscreen();
    // Covers three calls together: name, bundle and fullscreen state.
    double took = MicrosSince(start);
    // An application with just one of the two still counts as seen. With neither, the category and
    // fullscreen parts are printed all the same.
    if (name.empty() && id.empty()) {
      std::fprintf(out, ": none seen");
    } else {
      std::fprintf(out, ": \"%s\" (%s)", name.c_str(), id.c_str());
    }
    std::fprintf(out, ", category %s, fullscreen %s (read in %.0f us)",
                 CategoryOf(name, id).c_str(), fullscreen ? "yes" : "no", took);
  }
  std::fprintf(out, "\n");
  if (plan.idle_inhibit_holds) {
    std::fprintf(out, "Fullscreen:     an application keeping the session awake counts (now: %s)\n",
                 probes && probes->lv_isFullscreen() ? "yes" : "no");
  }
  if (tracking.gnome_shell != GnomeShellStatus::kNoShell) {
    std::fprintf(out, "GNOME Shell extension: %s\n",
                 DescribeGnomeExtension(tracking.gnome_shell, FindGnomeExtension(),
                                        ReadGnomeExtensionSettings())
                     .c_str());
  }

  std::fprintf(out, "Sleep and wake: ");
  if (!tracking.probes) {
    std::fprintf(out, "not watched\n");
  } else {
    // The tracker's own watcher starts with the tracker; a second one shows
    // whether logind can be reached.
    PowerWatcher power(options.power_bus_address);
    power.Start();
    // Blocks for up to three seconds, so a desktop without a reachable system bus makes the report
    // pause here.
    bool watching = power.WaitUntilWatching(std::chrono::seconds(3));
    std::fprintf(out, "%s\n",
                 watching ? "logind PrepareForSleep (system bus)"
                          : "no system bus: seen only as gaps in the sampler");
  }

  // Display names given in the options win over the environment's, while the session line above
  // prints the environment's values.
  const notify::CardSurface cards = notify::ChooseCardSurface(notify::ProbeCardDisplay(
      own.wayland_display.empty() ? env.wayland_display : own.wayland_display,
      own.x_display.empty() ? env.display : own.x_display));
  std::fprintf(out, "Cards:          %s\n", notify::DescribeCardSurface(cards).c_str());

  for (const std::string& warning : plan.warnings)
    std::fprintf(out, "Warning: %s\n", warning.c_str());
  std::fflush(out);
  return 0;
}

}  // namespace lumivane::platform
