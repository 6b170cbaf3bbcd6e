// lumivane-window: the dashboard window, started by the main program when
// the window must show. Reads its hand-over from descriptor 3 (see
// platform/shell/window_process.h), loads the dashboard from the main
// program's bridge (a Unix socket of its own), and ends a while after it was hidden, when the
// main program goes, or on SIGTERM.

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "common/log.h"
#include "platform/shell/gtk_shell.h"
#include "platform/shell/termination_signals.h"
#include "window/bridge_client.h"
#include "window/gl_vendors.h"
#include "window/window_host.h"

namespace {

constexpr int kControlFd = 3;

// The first line on the control descriptor, within the deadline.
bool ReadHandOver(int fd, std::string* line, std::string* rest) {
  std::string buf;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    if (auto nl = buf.find('\n'); nl != std::string::npos) {
      *line = buf.substr(0, nl);
      *rest = buf.substr(nl + 1);
      return true;
    }
    if (buf.size() > 64 * 1024) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char chunk[4096];
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buf.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace

int main(int argc, char** /*argv*/) {
  using namespace lumivane;
  // Before any thread starts: see gl_vendors.h.
  const bool gl_vendors_hidden = window::HideGlVendors();
  // Ends with the main program even if it cannot say so (it also ends when
  // the control descriptor closes, which covers a main program that went
  // before this line).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (argc > 1) {
    std::fprintf(stderr,
                 "lumivane-window is started by lumivane, which hands it its settings; "
                 "run lumivane instead.\n");
    return 2;
  }
  std::string line, rest;
  if (!ReadHandOver(kControlFd, &line, &rest)) {
    std::fprintf(stderr, "lumivane-window: no hand-over from lumivane on descriptor 3\n");
    return 2;
  }
  auto hello = nlohmann::json::parse(line, nullptr, false);
  if (!hello.is_object() || !hello.contains("bridge") || !hello["bridge"].is_string() ||
      !hello.contains("token") || !hello["token"].is_string()) {
    std::fprintf(stderr, "lumivane-window: malformed hand-over\n");
    return 2;
  }

  // Every thread started from here on inherits the blocked termination
  // signals; the window waits for them in one place.
  platform::BlockTerminationSignals();

  window::BridgeClient bridge(hello["bridge"].get<std::string>(),
                              hello["token"].get<std::string>());
  bridge.PrefetchAssets();
  const long long linger_ms = hello.value("lingerMs", 10000LL);
  const bool hidden = hello.value("hidden", false);
  window::WindowHost host(bridge, kControlFd,
                          std::chrono::milliseconds(linger_ms > 0 ? linger_ms : 10000), hidden);
  // The main program sends its first commands without waiting for us: they
  // may have come in with the hand-over.
  host.AddEarlyInput(rest);

  platform::GtkShellConfig config;
  config.assets = bridge.Assets();
  config.web_data_dir = hello.value("webDataDir", std::string());
  // The desktop entry's id: docks and window switchers find the entry, its
  // name and its icon through it.
  config.app_id = "app.lumivane.Lumivane";
  if (gl_vendors_hidden) config.on_web_context_made = [] { window::RestoreGlVendors(); };
  auto shell = platform::NewGtkShell(std::move(config));
  platform::WindowOptions options;
  // Started ahead of a likely show (the status-bar menu opened): the page
  // loads unseen, and the process ends after its linger unless shown.
  options.start_hidden = hidden;
  if (auto st = shell->Run(host, options); !st) {
    Logf("Error: %s", st.error().message.c_str());
    return 1;
  }
  return 0;
}
