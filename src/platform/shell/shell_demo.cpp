// lumivane_shell_demo: the dashboard window with a trivial host, to try the
// window by hand, to act as a second instance in tests, and to try the memory
// script without the full program.
//
//   lumivane_shell_demo [--startup] [--id NAME] [--web-data DIR]
//
// Closing the window hides it (as the program does with its status-bar
// menu); SIGINT or SIGTERM ends it. The page is the embedded dashboard when
// this build has one, else a small page of its own.

#include <signal.h>

#include <cstring>
#include <string>

#include "common/log.h"
#include "platform/shell/gtk_shell.h"

namespace {

using namespace lumivane;
using namespace lumivane::platform;

constexpr char kDemoPage[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Lumivane</title>
<style>body{font:16px sans-serif;margin:40px;color:#0f172a}</style></head>
<body><h1>Lumivane AI</h1><p id="status">waiting for events…</p><p id="ping"></p>
<script>
window.addEventListener("lumivane:event", e => {
  document.getElementById("status").textContent = e.detail.name + " " + JSON.stringify(e.detail.data);
});
window.webkit.messageHandlers.lumivane.postMessage({op: "Ping", args: []})
  .then(r => { document.getElementById("ping").textContent = "Ping: " + r; });
</script></body></html>)";

class DemoHost final : public ShellHost {
 public:
  void OnStartup(ShellContext*) override { Log("[demo] startup"); }
  void OnDomReady(ShellContext* ctx) override {
    Log("[demo] dom ready");
    ctx->EmitEvent("health:status", R"({"score":80,"sittingMinutes":12})");
  }
  bool OnBeforeClose(ShellContext*) override {
    Log("[demo] close: hiding the window");
    return true;
  }
  void OnShutdown(ShellContext*) override { Log("[demo] shutdown"); }
  void OnSecondInstance(ShellContext* ctx) override {
    Log("[demo] second instance: showing the window");
    ctx->ShowWindow();
    ctx->UnminimiseWindow();
  }
  bool HasOperation(const std::string& op) const override { return op == "Ping" || op == "Echo"; }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    if (op == "Echo") return args_json;
    return std::string("\"pong\"");
  }
};

}  // namespace

int main(int argc, char** argv) {
  WindowOptions options;
  GtkShellConfig config;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--startup") {
      options.start_hidden = true;
    } else if (a == "--id" && i + 1 < argc) {
      options.single_instance_id = argv[++i];
    } else if (a == "--web-data" && i + 1 < argc) {
      config.web_data_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--startup] [--id NAME] [--web-data DIR]\n", argv[0]);
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  AssetLookup embedded = EmbeddedAssets();
  const bool has_dashboard = embedded("/").has_value();
  config.assets = [embedded, has_dashboard](std::string_view path) -> std::optional<ServedFile> {
    if (has_dashboard) return embedded(path);
    if (path == "/" || path == "/index.html") return ServedFile{"text/html", kDemoPage};
    return std::nullopt;
  };
  DemoHost host;
  auto shell = NewGtkShell(std::move(config));
  if (auto st = shell->Run(host, options); !st) {
    Logf("Error: %s", st.error().message.c_str());
    return 1;
  }
  return 0;
}
