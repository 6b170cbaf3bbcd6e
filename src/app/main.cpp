// lumivane: the main program. Wires the parts together and runs the shell.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_host.h"
#include "app/cli.h"
#include "app/command_ops.h"
#include "app/debug_detect.h"
#include "common/log.h"
#include "lumivane/version.h"
#include "platform/app_paths.h"
#include "platform/desktop/call_detector.h"
#include "platform/desktop/camera_watch.h"
#include "platform/desktop/desktop_dnd_watcher.h"
#include "platform/shell/browser_shell.h"
#include "platform/shell/termination_signals.h"
#ifdef LUMIVANE_HAVE_GTK
#include "platform/shell/desktop_shell.h"
#include "platform/shell/instance_claim.h"
#include "platform/tray/ayatana_tray.h"
#endif
#include "notify/card_surface.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/new_tracker.h"
#include "updater/release_settings.h"

namespace {

constexpr const char kUsage[] =
    "Usage: lumivane [--startup] [--browser [--port N]] [--diagnose] [--version] [--help]\n"
    "\n"
    "Lumivane AI — a wellness assistant that reminds you to stand up, rest your eyes,\n"
    "breathe and drink water at the right moment.\n"
    "\n"
    "  --startup    start hidden in the status bar (used by launch at login)\n"
    "  --browser    serve the dashboard on 127.0.0.1 instead of opening a window;\n"
    "               prints the address to open\n"
    "  --port N     the port for --browser (default: the last run's port while it is\n"
    "               free, else any free port)\n"
    "  --diagnose   print what this desktop lets the program see (session type,\n"
    "               idle time, frontmost application) and exit\n"
    "  --version    print the version and exit\n"
    "  --help       print this help and exit\n"
    "\n"
    "Commands for the running program (see lumivane(1)):\n"
    "  lumivane status [--json] [--follow] [--format TEMPLATE]\n"
    "  lumivane dnd 30m|1h|on|off\n"
    "  lumivane break sitting|eye|stress|water\n"
    "  lumivane open\n"
    "  lumivane export [--format csv|json] [--days N]\n";

bool ParsePort(const std::string& text, int* port) {
  if (text.empty() || text.size() > 5) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 65535) return false;
  *port = v;
  return true;
}

bool EnvSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// A desktop to show a window, a status-bar item and cards on: a Wayland
// compositor or an X server (GTK picks Wayland when both are there).
bool HasDisplay() { return EnvSet("WAYLAND_DISPLAY") || EnvSet("DISPLAY"); }

// The desktop shell (status-bar item, window program) when the program is
// built with it.
std::unique_ptr<lumivane::platform::Shell> NewWindowShell(const std::string& web_data_dir) {
#ifdef LUMIVANE_HAVE_GTK
  lumivane::platform::DesktopShellConfig config;
  config.web_data_dir = web_data_dir;
  // For tests: a shorter stay of the hidden window's process.
  if (const char* ms = std::getenv("LUMIVANE_WINDOW_LINGER_MS"); ms && *ms) {
    config.window_linger = std::chrono::milliseconds(std::max(100L, std::atol(ms)));
  }
  return lumivane::platform::NewDesktopShell(std::move(config));
#else
  (void)web_data_dir;
  return nullptr;
#endif
}

std::shared_ptr<lumivane::platform::TrayIndicator> NewTray(bool debug) {
#ifdef LUMIVANE_HAVE_GTK
  lumivane::platform::AyatanaTrayConfig config;
  config.id = debug ? "lumivane-dev" : "lumivane";
  return lumivane::platform::NewAyatanaTray(std::move(config));
#else
  (void)debug;
  return nullptr;
#endif
}

// What the desktop tells the program while it runs: its own do-not-disturb
// and calls (a microphone or a camera in use by another program), both
// holding reminders. Each part that cannot start is logged and left out.
class DesktopWatches {
 public:
  explicit DesktopWatches(lumivane::app::App& application) : app_(application) {
    using namespace lumivane;
    dnd_ = platform::DesktopDndWatcher::Start([this](bool on) {
      Logf("[desktop] the desktop's do-not-disturb is %s", on ? "on" : "off");
      app_.healthService().desktopSignals().SetDesktopDnd(on);
    });
    if (!dnd_)
      Logf("[desktop] the desktop's do-not-disturb is not followed: %s",
           dnd_.error().message.c_str());
    microphone_ = platform::CallDetector::Start([this](bool on) { Report(&microphone_on_, on); });
    if (!microphone_)
      Logf("[desktop] calls are not detected: %s", microphone_.error().message.c_str());
    camera_ = platform::CameraWatch::Start([this](bool on) { Report(&camera_on_, on); });
    if (!camera_) Logf("[desktop] cameras are not followed: %s", camera_.error().message.c_str());
  }

 private:
  // A call while either part says so; held as a meeting.
  void Report(bool* part, bool on) {
    std::lock_guard lock(mu_);
    *part = on;
    const bool in_call = microphone_on_ || camera_on_;
    if (in_call == in_call_) return;
    in_call_ = in_call;
    lumivane::Logf("[desktop] in a call: %s", in_call ? "yes" : "no");
    app_.healthService().desktopSignals().SetInCall(in_call);
  }

  lumivane::app::App& app_;
  std::mutex mu_;
  bool microphone_on_ = false, camera_on_ = false, in_call_ = false;
  // Declared last: stopped first, before the state their threads report to.
  lumivane::Result<std::unique_ptr<lumivane::platform::DesktopDndWatcher>> dnd_{
      lumivane::Error{"not started"}};
  lumivane::Result<std::unique_ptr<lumivane::platform::CallDetector>> microphone_{
      lumivane::Error{"not started"}};
  lumivane::Result<std::unique_ptr<lumivane::platform::CameraWatch>> camera_{
      lumivane::Error{"not started"}};
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  std::vector<std::string> args(argv + 1, argv + argc);
  // A command for the running program: nothing of the program is built.
  if (app::IsCommandLine(args)) {
    platform::CaptureExecutablePath(argv[0]);
    return app::RunCommandLine(args, app::CommandBusName(app::isDebugBackendEnabled()), stdout,
                               stderr);
  }
  for (const auto& a : args) {
    if (a == "--version") {
      std::printf("%s\n", updater::ProgramVersion());
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--diagnose")
      return platform::RunTrackerDiagnosis(stdout, platform::SessionEnvFromProcess());
  }
  bool start_hidden = false, browser = false;
  int port = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--startup") start_hidden = true;
    if (args[i] == "--browser") browser = true;
    if (args[i] == "--port") {
      if (i + 1 >= args.size() || !ParsePort(args[i + 1], &port)) {
        std::fprintf(stderr, "lumivane: --port needs a number from 0 to 65535\n\n%s", kUsage);
        return 2;
      }
      ++i;
    }
  }

  platform::CaptureExecutablePath(argv[0]);
  // Every thread started from here on (the session bus's included) inherits
  // the blocked termination signals; the shell waits for them in one place.
  platform::BlockTerminationSignals();
  const bool debug = app::isDebugBackendEnabled();
  const char* instance_id = debug ? "lumivane.dev.single.instance" : "lumivane.single.instance";
#ifdef LUMIVANE_HAVE_GTK
  // A plain launch while the program runs shows its window: asked first,
  // before this process builds anything, the window shows sooner.
  if (args.empty() && HasDisplay() && platform::AskRunningInstanceToShow(instance_id)) return 0;
#endif

  updater::RememberLaunchArguments(args);

  app::App::Options options;
  options.debug_enabled = debug;
  options.reset_mode = std::strcmp(kBuildResetMode, "true") == 0;
  options.data_dir = platform::CurrentAppDataDir(debug);
  options.start_notifier = true;
  // The cloud key is read once, here, before any thread or child exists, and
  // taken out of the environment so no child can inherit it.
  if (const char* key = std::getenv("FIREBASE_SERVICE_ACCOUNT")) {
    options.service_account_json = key;
    unsetenv("FIREBASE_SERVICE_ACCOUNT");
  }
  std::unique_ptr<platform::Shell> shell;
  if (!browser && HasDisplay()) {
    shell = NewWindowShell(platform::CurrentAppDataDir(debug) + "/webview");
    if (shell) options.tray = NewTray(debug);
    // The popup helper decides the same way; its own output goes nowhere.
    if (shell)
      Logf("[notify] cards: %s",
           notify::DescribeCardSurface(notify::ChooseCardSurface(notify::ProbeCardDisplay()))
               .c_str());
  }
  // Without a desktop the dashboard is served to a browser: the address
  // goes to standard output as with --browser.
  if (!shell) {
    if (!browser)
      Logf("%s: serving the dashboard in browser mode",
           HasDisplay() ? "built without the desktop shell"
                        : "no display (neither WAYLAND_DISPLAY nor DISPLAY)");
    platform::BrowserShellConfig config;
    config.port = port;
    // The same address every run keeps what the browser stores for the page.
    if (platform::EnsurePrivateDir(options.data_dir))
      config.port_file = options.data_dir + "/browser-port";
    shell = platform::NewBrowserShell(std::move(config));
  }

  app::App application(SystemClock::Instance(), platform::NewActivityTracker(), options);

  DesktopWatches watches(application);

  app::AppHost host(application);
  // The command line's way in, in every mode; stopped before host and
  // application go.
  auto command_bus =
      app::CommandBusLink::Start(application, host.api(), app::CommandBusName(debug));
  platform::WindowOptions window;
  window.start_hidden = start_hidden;
  window.single_instance_id = instance_id;

  if (auto st = shell->Run(host, window); !st) {
    Logf("Error: %s", st.error().message.c_str());
    return 1;
  }
  return 0;
}
