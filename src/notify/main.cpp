// lumivane-notify: the popup helper. Started by lumivane with
//   lumivane-notify --namespace NAME --daemon --pipe SOCKET
// it connects to the socket and shows the cards it is asked for, until it is
// killed or its parent dies.

#include <signal.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/log.h"
#include "notify/card_surface.h"
#include "notify/cli_arg.h"
#include "notify/main_thread.h"
#include "notify/socket_daemon.h"

#ifdef LUMIVANE_NOTIFY_GTK
#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include "notify/canberra_player.h"
#include "notify/glib_loop.h"
#include "notify/gtk_window_manager.h"
#include "notify/session_watch.h"
#endif

namespace {

using lumivane::notify::CardSurface;
using lumivane::notify::ShowConfig;
using lumivane::notify::SocketDaemon;

// Without a screen no card can be shown: the request gets neither ready nor
// a result, and the main program's delivery time-outs apply.
class NoScreenWindowManager final : public lumivane::notify::WindowManager {
 public:
  void show(const ShowConfig& config, std::function<void()>, std::function<void(int)>) override {
    lumivane::Logf("[notify] no screen: card %s not shown", config.id.c_str());
  }
  void dismiss(const std::string&) override {}
  void dismissAll() override {}
};

int RunWithoutScreen(const std::string& pipe) {
  lumivane::notify::LoopMainThread main_thread;
  auto windows = std::make_shared<NoScreenWindowManager>();
  auto daemon = SocketDaemon::Create({.socketPath = pipe,
                                      .windowManager = windows,
                                      .mainThread = &main_thread,
                                      .timings = {},
                                      .serverUid = std::nullopt});
  daemon->start();
  main_thread.Run();
  return 0;
}

#ifdef LUMIVANE_NOTIFY_GTK
int RunWithScreen(const std::string& pipe, CardSurface surface) {
  lumivane::notify::GlibMainThread main_thread;
  lumivane::notify::GlibTimerSource timers;
  // Before the windows, so it outlives every card that may play.
  lumivane::notify::CanberraPlayer sounds;
  auto windows = std::make_shared<lumivane::notify::GtkWindowManager>(timers, surface);
  windows->setSoundPlayer(&sounds);
  auto daemon = SocketDaemon::Create({.socketPath = pipe,
                                      .windowManager = windows,
                                      .mainThread = &main_thread,
                                      .timings = {},
                                      .serverUid = std::nullopt});
  daemon->start();
  // Locked screen or inactive session: nobody sees the cards, so every one
  // closes with code 2.
  lumivane::notify::SessionWatch away([windows] { windows->dismissAll(); });
  gtk_main();
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // A helper whose main program is gone has nobody to report to. Whoever
  // started us may have left termination signals blocked; the parent-death
  // signal must be able to arrive.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  std::vector<std::string> args(argv, argv + argc);
  auto pipe = lumivane::notify::cliArg(args, "--pipe");
  if (!pipe) {
    std::fputs("lumivane-notify: --pipe <socket-path> is required\n", stderr);
    return 1;
  }

#ifdef LUMIVANE_NOTIFY_GTK
  CardSurface surface = lumivane::notify::ChooseCardSurface(lumivane::notify::ProbeCardDisplay());
  if (surface != CardSurface::kNone) {
    gdk_set_allowed_backends(lumivane::notify::GdkBackendFor(surface));
    g_set_prgname("lumivane-notify");
    g_set_application_name("Lumivane");
    if (gtk_init_check(&argc, &argv)) {
      // The compositor announced the protocol a moment ago; should GTK's
      // library still refuse it, the cards become plain windows.
      if (surface == CardSurface::kLayerShell && !gtk_layer_is_supported())
        surface = CardSurface::kWaylandWindow;
      lumivane::Logf("[notify] cards: %s", lumivane::notify::DescribeCardSurface(surface).c_str());
      return RunWithScreen(*pipe, surface);
    }
    surface = CardSurface::kNone;
  }
  lumivane::Logf("[notify] cards: %s", lumivane::notify::DescribeCardSurface(surface).c_str());
#endif
  return RunWithoutScreen(*pipe);
}
