#include "platform/shell/desktop_shell.h"

#include <gio/gio.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/concurrency.h"
#include "common/log.h"
#include "common/tasks.h"
#include "platform/shell/browser_shell.h"
#include "platform/shell/gdk_lost_display.h"
#include "platform/shell/instance_claim.h"
#include "platform/shell/single_instance_lock.h"
#include "platform/shell/window_process.h"

namespace lumivane::platform {
namespace {

// A fresh folder only this user may enter, for the window's socket: in the
// runtime folder, else in /tmp. Removed (with the socket) when it goes.
class PrivateFolder {
 public:
  static Result<PrivateFolder> Make() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string base = runtime && runtime[0] == '/' ? runtime : "/tmp";
    std::string path = base + "/lumivane-window-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr)
      return Error{"make a private folder in " + base + ": " + std::strerror(errno)};
    return PrivateFolder(std::move(path));
  }
  PrivateFolder(PrivateFolder&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit PrivateFolder(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

class DesktopShell;

// Runs fn on the main context, always later.
void PostToMain(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        RunContained("desktop", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

class DesktopContext final : public ShellContext {
 public:
  explicit DesktopContext(DesktopShell* shell) : shell_(shell) {}
  void EmitEvent(const std::string& name, const std::string& json) override;
  void ShowWindow() override;
  void HideWindow() override;
  void UnminimiseWindow() override;
  void PrepareWindow() override;
  void ExecJS(const std::string& script) override;
  void Quit() override;

 private:
  DesktopShell* shell_;
};

// What the bridge sees: operations go to the application; a page opening its
// event stream is a page load; the bridge ending ends the program.
class BridgeHost final : public ShellHost {
 public:
  BridgeHost(ShellHost& app, ShellContext* desktop_ctx, DesktopShell* shell)
      : app_(app), desktop_ctx_(desktop_ctx), shell_(shell) {}
  void OnStartup(ShellContext* ctx) override { bridge_ctx = ctx; }
  void OnDomReady(ShellContext*) override;
  bool OnBeforeClose(ShellContext*) override { return false; }
  void OnShutdown(ShellContext*) override;
  void OnSecondInstance(ShellContext*) override {}
  bool HasOperation(const std::string& op) const override { return app_.HasOperation(op); }
  Result<std::string> Call(const std::string& op, const std::string& args) override {
    return app_.Call(op, args);
  }
  Status CheckCall(const std::string& op, const std::string& args) override {
    return app_.CheckCall(op, args);
  }

  std::atomic<ShellContext*> bridge_ctx{nullptr};

 private:
  ShellHost& app_;
  ShellContext* desktop_ctx_;
  DesktopShell* shell_;
};

class DesktopShell final : public Shell {
 public:
  explicit DesktopShell(DesktopShellConfig config) : config_(std::move(config)), ctx_(this) {}
  Status Run(ShellHost& host, const WindowOptions& options) override;

  // Main context only.
  void QuitNow();
  void OnActivate();
  void OnWindowClosed();

  ShellContext* BridgeContext() const {
    return bridge_host_ ? bridge_host_->bridge_ctx.load() : nullptr;
  }
  WindowProcess* Window() { return window_.get(); }
  ShellHost* Host() { return host_; }
  DesktopContext* Context() { return &ctx_; }
  bool Running() const { return running_; }

 private:
  DesktopShellConfig config_;
  DesktopContext ctx_;
  ShellHost* host_ = nullptr;
  WindowOptions options_;
  GApplication* app_ = nullptr;
  std::unique_ptr<BridgeHost> bridge_host_;
  std::unique_ptr<WindowProcess> window_;
  bool started_ = false;
  std::atomic<bool> running_{false};
  std::atomic<bool> quitting_{false};
};

void BridgeHost::OnDomReady(ShellContext*) { app_.OnDomReady(desktop_ctx_); }

void BridgeHost::OnShutdown(ShellContext*) {
  // A termination signal reached the bridge, or the program quits.
  PostToMain([shell = shell_] { shell->QuitNow(); });
}

void DesktopContext::EmitEvent(const std::string& name, const std::string& json) {
  if (ShellContext* bridge = shell_->BridgeContext()) bridge->EmitEvent(name, json);
}
void DesktopContext::ShowWindow() {
  PostToMain([shell = shell_] {
    if (shell->Running() && shell->Window()) shell->Window()->Show();
  });
}
void DesktopContext::HideWindow() {
  PostToMain([shell = shell_] {
    if (shell->Window()) shell->Window()->Hide();
  });
}
void DesktopContext::UnminimiseWindow() {
  // Showing already un-minimises and raises the window; a hidden window
  // stays hidden.
}
void DesktopContext::PrepareWindow() {
  PostToMain([shell = shell_] {
    if (shell->Running() && shell->Window()) shell->Window()->Prepare();
  });
}
void DesktopContext::ExecJS(const std::string& script) {
  PostToMain([shell = shell_, script] {
    if (shell->Window()) shell->Window()->Exec(script);
  });
}
void DesktopContext::Quit() {
  PostToMain([shell = shell_] { shell->QuitNow(); });
}

void DesktopShell::QuitNow() {
  if (quitting_.exchange(true)) return;
  if (app_ != nullptr) g_application_quit(app_);
}

void DesktopShell::OnWindowClosed() {
  if (quitting_) return;
  bool keep = true;
  RunContained("before_close", [&] { keep = host_->OnBeforeClose(&ctx_); });
  if (!keep) QuitNow();
}

void DesktopShell::OnActivate() {
  if (started_) {
    RunContained("second_instance", [&] { host_->OnSecondInstance(&ctx_); });
    return;
  }
  started_ = true;
  // Keeps the application running without a window of its own.
  g_application_hold(app_);
  RunContained("startup", [&] { host_->OnStartup(&ctx_); });
  if (quitting_) return;
  running_ = true;
  // The program is up: the status-bar item and the popup helper start now,
  // whether or not a window ever shows.
  RunContained("dom_ready", [&] { host_->OnDomReady(&ctx_); });
  if (!options_.start_hidden && !quitting_) window_->Show();
}

Status DesktopShell::Run(ShellHost& host, const WindowOptions& options) {
  host_ = &host;
  options_ = options;
  // None of our processes draws with OpenGL (the window's page is drawn on
  // the CPU); without this GDK probes GLX at start, which takes a few
  // hundred milliseconds and keeps Mesa and its LLVM (some 25 MB) mapped.
  // The popup helper and the window process inherit it. A user's own
  // setting stands.
  if (g_getenv("GDK_GL") == nullptr) g_setenv("GDK_GL", "disable", TRUE);
  if (!gtk_init_check(nullptr, nullptr)) return Error{"open display: no display available"};
  // GDK ends the process inside Xlib when the X server goes; ours instead
  // marks the display dead and ends through the normal shutdown.
  WatchGdkDisplayForLoss();
  if (g_get_prgname() == nullptr) g_set_prgname("lumivane");
  g_set_application_name(options_.title.c_str());

  const std::string& id = options_.single_instance_id;
  const bool valid_id = g_application_id_is_valid(id.c_str());
  if (!valid_id) Logf("[window] \"%s\" is not a valid application name", id.c_str());
  app_ = g_application_new(valid_id ? id.c_str() : nullptr, G_APPLICATION_DEFAULT_FLAGS);
  g_autoptr(GError) error = nullptr;
  if (!g_application_register(app_, nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_object(&app_);
    return Error{"register application: " + message};
  }
  std::optional<SingleInstanceLock> lock;
  if (!ClaimFirstInstance(app_, id, lock)) {
    g_clear_object(&app_);
    return Ok();
  }

  // The bridge: the dashboard's files and operations, for the window only,
  // on a Unix socket in a folder of our own (no TCP port every local process
  // could reach).
  auto folder = PrivateFolder::Make();
  if (!folder) {
    g_clear_object(&app_);
    return Error{"start the dashboard bridge: " + folder.error().message};
  }
  bridge_host_ = std::make_unique<BridgeHost>(host, &ctx_, this);
  Mailbox<std::pair<std::string, std::string>> announced;  // url, token
  BrowserShellConfig bridge_config;
  bridge_config.unix_socket_dir = folder->path();
  bridge_config.announce = [&announced](const std::string& line) {
    // "Dashboard: unix:PATH/?token=TOKEN"
    const std::string prefix = "Dashboard: ";
    const auto q = line.find("/?token=");
    if (line.rfind(prefix, 0) != 0 || q == std::string::npos) return;
    announced.Put({line.substr(prefix.size(), q - prefix.size()), line.substr(q + 8)});
  };
  auto bridge = NewBrowserShell(std::move(bridge_config));
  Signal bridge_done;
  std::thread bridge_thread([&] {
    if (auto st = bridge->Run(*bridge_host_, options_); !st) {
      Logf("[window] dashboard bridge: %s", st.error().message.c_str());
    }
    bridge_done.Close();
  });
  std::optional<std::pair<std::string, std::string>> address;
  const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  while (!address && !bridge_done.IsClosed() && SteadyClock::now() < deadline) {
    address = announced.Take(SteadyClock::now() + std::chrono::milliseconds(100));
  }
  if (!address) {
    if (ShellContext* b = BridgeContext()) b->Quit();
    bridge_thread.join();
    g_clear_object(&app_);
    return Error{"start the dashboard bridge: it did not start"};
  }

  WindowProcessConfig wc;
  wc.binary = config_.window_binary;
  wc.bridge_url = address->first;
  wc.token = address->second;
  wc.web_data_dir = config_.web_data_dir;
  wc.linger = config_.window_linger;
  wc.on_close = [this] { OnWindowClosed(); };
  window_ = std::make_unique<WindowProcess>(std::move(wc));

  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<DesktopShell*>(self)->OnActivate();
                   }),
                   this);
  // A signal or the bridge ending before the loop runs still ends it.
  if (!bridge_done.WaitFor(std::chrono::milliseconds(0))) g_application_run(app_, 0, nullptr);

  // Wind down: the window first (its calls go to the bridge), then the
  // bridge, then the application.
  quitting_ = true;
  running_ = false;
  window_->Stop();
  if (ShellContext* b = BridgeContext()) b->Quit();
  bridge_thread.join();
  if (started_) RunContained("shutdown", [&] { host_->OnShutdown(&ctx_); });
  // Let posted work (status-bar removal) run before the loop goes away.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  window_.reset();
  g_clear_object(&app_);
  return Ok();
}

}  // namespace

std::unique_ptr<Shell> NewDesktopShell(DesktopShellConfig config) {
  return std::make_unique<DesktopShell>(std::move(config));
}

}  // namespace lumivane::platform
