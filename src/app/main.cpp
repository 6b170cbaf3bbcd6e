// lumivane: the main program. Wires the parts together and runs the shell.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/app_host.h"
#include "app/debug_detect.h"
#include "app/headless_shell.h"
#include "common/log.h"
#include "lumivane/version.h"
#include "platform/app_paths.h"
#include "platform/tracker/new_tracker.h"

namespace {

constexpr const char kUsage[] =
    "Usage: lumivane [--startup] [--version] [--help]\n"
    "\n"
    "Lumivane AI — a wellness assistant that reminds you to stand up, rest your eyes,\n"
    "breathe and drink water at the right moment.\n"
    "\n"
    "  --startup   start hidden in the status bar (used by launch at login)\n"
    "  --version   print the version and exit\n"
    "  --help      print this help and exit\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& a : args) {
    if (a == "--version") {
      std::printf("%s\n", kVersion);
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  bool start_hidden = false;
  for (const auto& a : args)
    if (a == "--startup") start_hidden = true;

  platform::CaptureExecutablePath(argv[0]);
  // Every thread started from here on inherits the blocked termination
  // signals; the shell waits for them in one place.
  app::BlockTerminationSignals();

  const bool debug = app::isDebugBackendEnabled();
  app::App::Options options;
  options.debug_enabled = debug;
  options.reset_mode = std::strcmp(kBuildResetMode, "true") == 0;
  options.data_dir = platform::CurrentAppDataDir(debug);

  app::App application(SystemClock::Instance(), platform::NewActivityTracker(), options);

  app::AppHost host(application);
  platform::WindowOptions window;
  window.start_hidden = start_hidden;
  window.single_instance_id = debug ? "lumivane.dev.single.instance" : "lumivane.single.instance";

  app::HeadlessShell shell;
  if (auto st = shell.Run(host, window); !st) {
    Logf("Error: %s", st.error().message.c_str());
    return 1;
  }
  return 0;
}
