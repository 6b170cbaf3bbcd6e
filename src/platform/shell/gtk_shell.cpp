/*
 * Runs a fixed-size GTK window whose WebKit view shows the dashboard, serving its files through a
 * custom URI scheme and answering its calls. Run owns the lifetime: it registers the application,
 * turns the main loop until QuitNow, then winds down in a fixed order. GTK and WebKit are used on
 * the GTK thread, so other threads go through Post, which queues a job on the main loop. A page
 * call travels from OnScriptMessage to a worker, where the host runs it, and back through Post to
 * its PendingReply.
 */
#include "platform/shell/gtk_shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/tasks.h"
#include "platform/shell/termination_signals.h"

namespace lumivane::platform {
namespace {

constexpr char kScheme[] = "lumivane";
constexpr char kPageOrigin[] = "lumivane://app/";
// CreateView spells this name out again after the "::" of its signal name; if the two differ, page
// messages reach no handler.
constexpr char kHandlerName[] = "lumivane";
constexpr int kCallWorkers = 4;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Worker threads for the page's operation calls, which may block (database,
// network); the GTK thread only hands them over and later delivers replies.
class CallWorkers {
 public:
  ~CallWorkers() { Stop(); }

  // False once stopping.
  bool Post(std::function<void()> job) {
    std::lock_guard lock(mu_);
    if (stopping_) return false;
    // Threads start with the first job, so a page that makes no calls costs none. Holding mu_
    // keeps two posters from both starting them.
    if (threads_.empty()) {
      for (int i = 0; i < kCallWorkers; ++i) threads_.emplace_back([this] { Loop(); });
    }
    jobs_.push_back(std::move(job));
    cv_.notify_one();
    return true;
  }

  // Lets the queued calls finish, then ends the threads.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    // Joined without mu_, which the workers need in order to finish. Post cannot add threads at
    // this point because it sees stopping_ first. A second Stop, from the destructor, finds the
    // vector empty and does nothing.
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Being awake with an empty queue means stopping_ is set. Testing the queue rather than
        // the flag lets jobs queued before Stop run first: with three left, the threads take those
        // three and then return.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// A page's call waiting for its answer. Lives on the GTK thread: created
// there, handed through a worker without being touched, answered and
// released there.
class PendingReply {
 public:
  // The reply and the context are needed after the signal handler has returned, so each gets a
  // reference here, which the destructor gives back.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void Resolve(const std::string& json) {
    g_autoptr(JSCValue) value =
        jsc_value_new_from_json(context_, json.empty() ? "null" : json.c_str());
    // Invalid JSON leaves an exception on the page's context. It is cleared so that a later
    // Resolve does not find it and reject a good result.
    if (value == nullptr || jsc_context_get_exception(context_) != nullptr) {
      jsc_context_clear_exception(context_);
      Reject("the operation returned an invalid result");
      return;
    }
    webkit_script_message_reply_return_value(reply_, value);
  }
  void Reject(const std::string& message) {
    webkit_script_message_reply_return_error_message(reply_, message.c_str());
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class GtkShellImpl;

class GtkContext final : public ShellContext {
 public:
  explicit GtkContext(GtkShellImpl* shell) : shell_(shell) {}
  void EmitEvent(const std::string& name, const std::string& json) override;
  void ShowWindow() override;
  void HideWindow() override;
  void UnminimiseWindow() override;
  void ExecJS(const std::string& script) override;
  void Quit() override;

 private:
  GtkShellImpl* shell_;
};

class GtkShellImpl final : public GtkShell {
 public:
  explicit GtkShellImpl(GtkShellConfig config) : config_(std::move(config)), ctx_(this) {}
  ~GtkShellImpl() override = default;

  Status Run(ShellHost& host, const WindowOptions& options) override;
  GtkWindow* WindowForTest() const override { return window_ ? GTK_WINDOW(window_) : nullptr; }
  WebKitWebView* WebViewForTest() const override { return view_; }

  // Runs fn on the GTK thread, always later (never inside the caller).
  // False when the shell does not run.
  bool Post(std::function<void()> fn);

  // GTK thread only.
  void ShowWindowNow();
  void HideWindowNow();
  void UnminimiseNow();
  void RunScript(const std::string& script, bool page_must_be_ready);
  void QuitNow();

 private:
  struct PostedJob {
    GtkShellImpl* shell;
    std::function<void()> fn;
  };

  void OnActivate();
  void BuildWindow();
  void CreateContext();
  void CreateView();
  void ReleaseView();
  void DrainPosts();

  gboolean OnDelete();
  void OnLoadChanged(WebKitLoadEvent event);
  gboolean OnLoadFailed(const char* uri, GError* error);
  gboolean OnDecidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  void OnWebProcessTerminated(WebKitWebProcessTerminationReason reason);
  void OnSchemeRequest(WebKitURISchemeRequest* request);
  gboolean OnScriptMessage(JSCValue* value, WebKitScriptMessageReply* reply);

  GtkShellConfig config_;
  GtkContext ctx_;
  // Borrowed from the caller of Run and used on worker threads as well as the GTK thread, so the
  // host must stay alive until Run returns.
  ShellHost* host_ = nullptr;
  WindowOptions options_;

  // GTK thread state.
  GtkApplication* app_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  // Owned by box_ once packed. Null while no page is held, which is what CreateView and RunScript
  // test.
  WebKitWebView* view_ = nullptr;
  bool started_ = false;
  // Set by QuitNow or when the main loop ends. From then on new page calls are refused and the
  // window is not shown again.
  bool quitting_ = false;
  bool page_loaded_ = false;
  bool load_failed_ = false;

  CallWorkers workers_;

  std::mutex post_mu_;
  bool accepting_ = false;
  // Counts jobs from acceptance until they are deleted, so zero means that none is waiting or
  // running and nothing they captured is left.
  std::atomic<int> pending_posts_{0};
};

// ---- Context: any thread ----

void GtkContext::EmitEvent(const std::string& name, const std::string& json) {
  // Only data crosses into the page: the payload is parsed and written out
  // again, so it cannot carry script.
  auto payload = nlohmann::json::parse(json.empty() ? "null" : json, nullptr, false);
  if (payload.is_discarded()) {
    Logf("[window] event %s dropped: payload is not JSON", name.c_str());
    return;
  }
  using nlohmann::json;
  // The name is not checked beforehand; with replace, invalid UTF-8 in it becomes U+FFFD, where
  // dump would otherwise throw.
  constexpr auto kReplace = json::error_handler_t::replace;
  // Name health:status with payload {"a":1} gives detail:{name:"health:status",data:{"a":1}}. An
  // empty payload arrives as null.
  std::string script = "window.dispatchEvent(new CustomEvent(\"lumivane:event\",{detail:{name:" +
                       json(name).dump(-1, ' ', false, kReplace) +
                       ",data:" + payload.dump(-1, ' ', false, kReplace) + "}}));";
  // Passing true makes RunScript drop the event if the page has not finished loading; it is not
  // kept for later.
  shell_->Post([shell = shell_, script = std::move(script)] { shell->RunScript(script, true); });
}

void GtkContext::ShowWindow() {
  shell_->Post([shell = shell_] { shell->ShowWindowNow(); });
}
void GtkContext::HideWindow() {
  shell_->Post([shell = shell_] { shell->HideWindowNow(); });
}
void GtkContext::UnminimiseWindow() {
  shell_->Post([shell = shell_] { shell->UnminimiseNow(); });
}
void GtkContext::ExecJS(const std::string& script) {
  shell_->Post([shell = shell_, script] { shell->RunScript(script, false); });
}
void GtkContext::Quit() {
  shell_->Post([shell = shell_] { shell->QuitNow(); });
}

// ---- Shell ----

// The icon of every window of the process: the icon theme's (an installed
// program's icon is there), else the one in the install tree beside the
// executable (a tree unpacked where the theme does not look), else none.
void SetWindowIcon(const std::string& name) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), name.c_str())) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  g_autofree char* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (exe == nullptr) return;
  g_autofree char* bin = g_path_get_dirname(exe);
  g_autofree char* file = g_build_filename(bin, "..", "share", "icons", "hicolor", "256x256",
                                           "apps", (name + ".png").c_str(), nullptr);
  if (!g_file_test(file, G_FILE_TEST_EXISTS)) return;
  g_autoptr(GError) error = nullptr;
  if (!gtk_window_set_default_icon_from_file(file, &error))
    Logf("[window] icon %s: %s", file, error ? error->message : "unreadable");
}

bool GtkShellImpl::Post(std::function<void()> fn) {
  std::lock_guard lock(post_mu_);
  // The lock spans both this check and the attach. Once Run has cleared accepting_ under the same
  // lock, each accepted job is already counted and attached, so the last DrainPosts cannot miss
  // one.
  if (!accepting_) return false;
  ++pending_posts_;
  g_autoptr(GSource) source = g_idle_source_new();
  // Raised from the idle default, so that redraws, which run at a lower priority than this, cannot
  // hold the jobs back.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<PostedJob*>(data);
        RunContained("window", job->fn);
        return G_SOURCE_REMOVE;
      },
      new PostedJob{this, std::move(fn)},
      [](gpointer data) {
        auto* job = static_cast<PostedJob*>(data);
        GtkShellImpl* shell = job->shell;
        // Deleted before the count drops: a captured PendingReply is thus released on the GTK
        // thread before DrainPosts can see zero.
        delete job;
        --shell->pending_posts_;
      });
  g_source_attach(source, g_main_context_default());
  return true;
}

void GtkShellImpl::DrainPosts() {
  // Posted jobs are idle sources, always ready, so each iteration runs one.
  while (pending_posts_.load() > 0) g_main_context_iteration(nullptr, TRUE);
}

Status GtkShellImpl::Run(ShellHost& host, const WindowOptions& options) {
  host_ = &host;
  options_ = options;
  if (!gtk_init_check(nullptr, nullptr)) return Error{"open display: no display available"};
  static std::once_flag names_set;
  // The program name, class and default icon belong to the process, so the first Run sets them and
  // a later shell's app_id has no effect.
  std::call_once(names_set, [&] {
    if (!config_.app_id.empty()) {
      // GTK names the Wayland app id and the X11 instance after the program,
      // and the X11 class after the program class.
      g_set_prgname(config_.app_id.c_str());
      gdk_set_program_class(config_.app_id.c_str());
      SetWindowIcon(config_.app_id);
    } else if (g_get_prgname() == nullptr) {
      g_set_prgname("lumivane");
    }
    g_set_application_name(options_.title.c_str());
  });

  // A window of its own that claims no name: the main program that starts
  // this window is the one instance.
  app_ = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
  GApplication* gapp = G_APPLICATION(app_);
  g_autoptr(GError) error = nullptr;
  // Registering by hand, before g_application_run would do it, lets a failure go back to the
  // caller as an Error.
  if (!g_application_register(gapp, nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_object(&app_);
    return Error{"register application: " + message};
  }

  std::vector<guint> signal_sources;
  auto signals = TerminationSignals::Open();
  // The fd callbacks below get the address of this local, so their sources have to be removed
  // before Run returns.
  std::pair<GtkShellImpl*, TerminationSignals*> signal_target{this, nullptr};
  if (signals) {
    signal_target.second = &signals.value();
    for (int fd : signals->fds()) {
      signal_sources.push_back(g_unix_fd_add(
          fd, G_IO_IN,
          [](int, GIOCondition, gpointer data) -> gboolean {
            auto* target = static_cast<std::pair<GtkShellImpl*, TerminationSignals*>*>(data);
            if (int sig = target->second->TakePending(); sig != 0) {
              Logf("[window] signal %d: shutting down", sig);
              target->first->QuitNow();
            }
            return G_SOURCE_CONTINUE;
          },
          &signal_target));
    }
  } else {
    Logf("[window] %s", signals.error().message.c_str());
  }

  g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<GtkShellImpl*>(self)->OnActivate();
                   }),
                   this);
  {
    std::lock_guard guard(post_mu_);
    accepting_ = true;
  }
  g_application_run(gapp, 0, nullptr);

  // Wind down: running calls finish and answer, the page goes, the window
  // goes, then the host shuts down.
  quitting_ = true;
  // The workers stop while accepting_ is still true, because each finished call posts its reply.
  // The drain then delivers those replies while the view still exists; releasing the view first
  // would leave the page's calls unanswered. With quitting_ set, calls that arrive during the
  // drain are refused.
  workers_.Stop();
  DrainPosts();
  ReleaseView();
  g_clear_object(&web_context_);
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);
    window_ = nullptr;
    box_ = nullptr;
  }
  {
    std::lock_guard guard(post_mu_);
    accepting_ = false;
  }
  // Picks up jobs posted between the first drain and the closing of accepting_. They find view_
  // and window_ null, so show and script jobs do nothing, but they still have to be run and
  // deleted while the shell exists.
  DrainPosts();
  for (guint source_id : signal_sources) g_source_remove(source_id);
  // Paired with OnStartup, so it is skipped if activation never happened. Posting is closed by
  // now, and window calls the host makes on the context here are dropped.
  if (started_) RunContained("shutdown", [&] { host_->OnShutdown(&ctx_); });
  // Let WebKit finish tearing down the released page.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  g_clear_object(&app_);
  return Ok();
}

void GtkShellImpl::OnActivate() {
  if (started_) return;
  started_ = true;
  BuildWindow();
  RunContained("startup", [&] { host_->OnStartup(&ctx_); });
  // Quit() called in OnStartup is only posted and is not seen here. This catches a quit handled
  // while the host itself turned the main loop.
  if (quitting_) return;
  if (options_.start_hidden) {
    // The page loads although the window is not shown, so OnDomReady can still come and events can
    // reach the page.
    CreateView();
  } else {
    ShowWindowNow();
  }
}

void GtkShellImpl::BuildWindow() {
  // Because it belongs to app_, the window keeps g_application_run from returning even while it is
  // hidden.
  window_ = gtk_application_window_new(app_);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, options_.title.c_str());
  gtk_window_set_default_size(window, options_.width, options_.height);
  gtk_window_set_resizable(window, FALSE);
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = options_.width;
  geometry.min_height = geometry.max_height = options_.height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  const unsigned char* bg = options_.background;
  std::string css = StrFormat("window { background-color: rgba(%d, %d, %d, %.3f); }", bg[0], bg[1],
                              bg[2], bg[3] / 255.0);
  g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_),
                                 GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // The box keeps the window's size while the page is released.
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_size_request(box_, options_.width, options_.height);
  gtk_container_add(GTK_CONTAINER(window_), box_);
  gtk_widget_show(box_);

  g_signal_connect(window_, "delete-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     return static_cast<GtkShellImpl*>(self)->OnDelete();
                   }),
                   this);
}

void GtkShellImpl::CreateContext() {
  std::string dir = config_.web_data_dir;
  if (dir.empty()) dir = std::string(g_get_user_data_dir()) + "/Lumivane/webview";
  const std::string cache_dir = dir + "/cache";
  // Directories made here are open to their owner alone; existing ones keep their mode.
  g_mkdir_with_parents(dir.c_str(), 0700);

  // One context for the whole run: its network process owns the page's
  // storage and writes it in batches, so it stays while views come and go
  // (ending it with the view lost the last writes). Each view gets its own
  // web process, which ends with the view.
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  if (config_.on_web_context_made) config_.on_web_context_made();
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Registered before CreateView makes a view, since the first load already asks for this scheme.
  // The handler gets a bare pointer to the shell, so the shell must outlive the context, which Run
  // releases.
  webkit_web_context_register_uri_scheme(
      web_context_, kScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        static_cast<GtkShellImpl*>(self)->OnSchemeRequest(request);
      },
      this, nullptr);
  // Secure: the page gets a secure context (storage, crypto). CORS-enabled:
  // module scripts and their imports load from the scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

void GtkShellImpl::CreateView() {
  // ShowWindowNow calls this each time, so an existing view is kept together with the state of its
  // page.
  if (view_ != nullptr) return;
  if (web_context_ == nullptr) CreateContext();
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::lumivane",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer self) -> gboolean {
                     return static_cast<GtkShellImpl*>(self)->OnScriptMessage(value, reply);
                   }),
                   this);
  // The dashboard is a few flat panels: drawn on the CPU it shows sooner
  // (no GL set-up, no first composited frame) and the window process never
  // loads the GL stack, which GDK is told not to probe.
  g_autoptr(WebKitSettings) settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                   "user-content-manager", content, "settings", settings, nullptr));

  const unsigned char* bg = options_.background;
  // Bytes from 0 to 255 become fractions from 0 to 1: 51 gives 0.2 and 255 gives 1.0.
  GdkRGBA rgba{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
  webkit_web_view_set_background_color(view_, &rgba);

  g_signal_connect(view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     static_cast<GtkShellImpl*>(self)->OnLoadChanged(event);
                   }),
                   this);
  g_signal_connect(view_, "load-failed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                  gpointer self) -> gboolean {
                     return static_cast<GtkShellImpl*>(self)->OnLoadFailed(uri, error);
                   }),
                   this);
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) -> gboolean {
                     return static_cast<GtkShellImpl*>(self)->OnDecidePolicy(decision, type);
                   }),
                   this);
  g_signal_connect(
      view_, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
        static_cast<GtkShellImpl*>(self)->OnWebProcessTerminated(reason);
      }),
      this);

  // The box takes over the new view's floating reference, so view_ needs no unref of its own;
  // ReleaseView only destroys the widget.
  gtk_box_pack_start(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_widget_show(GTK_WIDGET(view_));
  page_loaded_ = false;
  load_failed_ = false;
  webkit_web_view_load_uri(view_, kPageOrigin);
}

void GtkShellImpl::ReleaseView() {
  if (view_ == nullptr) return;
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  // Both the content manager and the view hold bare pointers to this shell. Disconnecting before
  // the view is destroyed keeps signals raised during teardown from calling back in.
  g_signal_handlers_disconnect_by_data(content, this);
  webkit_user_content_manager_unregister_script_message_handler(content, kHandlerName);
  g_signal_handlers_disconnect_by_data(view_, this);
  gtk_widget_destroy(GTK_WIDGET(view_));
  view_ = nullptr;
  page_loaded_ = false;
}

void GtkShellImpl::ShowWindowNow() {
  // The quitting_ test matters during the drain in Run: a show job still in the queue would
  // otherwise load a page again.
  if (window_ == nullptr || quitting_) return;
  CreateView();
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkShellImpl::HideWindowNow() {
  if (window_ == nullptr) return;
  // Hides the widget alone. The view and its page stay, so the next show needs no new load unless
  // the page's process ended meanwhile.
  gtk_widget_hide(window_);
}

void GtkShellImpl::UnminimiseNow() {
  if (window_ == nullptr || !gtk_widget_get_visible(window_)) return;
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_window_present(GTK_WINDOW(window_));
}

void GtkShellImpl::RunScript(const std::string& script, bool page_must_be_ready) {
  if (view_ == nullptr || (page_must_be_ready && !page_loaded_)) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShellImpl::QuitNow() {
  if (quitting_) return;
  quitting_ = true;
  // Makes g_application_run return and leaves the teardown to Run, so this can be called from
  // inside a window callback without destroying anything under it.
  if (app_ != nullptr) g_application_quit(G_APPLICATION(app_));
}

gboolean GtkShellImpl::OnDelete() {
  if (quitting_) return TRUE;
  // Starts true so that an OnBeforeClose that fails hides the window instead of ending the
  // program.
  bool keep_open = true;
  RunContained("before_close", [&] { keep_open = host_->OnBeforeClose(&ctx_); });
  if (keep_open) {
    HideWindowNow();
  } else {
    QuitNow();
  }
  // TRUE stops GTK's default handler, which would destroy the window. A hidden window must be able
  // to come back, and on quitting Run destroys it.
  return TRUE;
}

void GtkShellImpl::OnLoadChanged(WebKitLoadEvent event) {
  if (event == WEBKIT_LOAD_STARTED) {
    page_loaded_ = false;
    load_failed_ = false;
    return;
  }
  // WebKit reports FINISHED after a failed load too, so the flag set in OnLoadFailed keeps a
  // failed page from being announced as ready.
  if (event != WEBKIT_LOAD_FINISHED || load_failed_) return;
  page_loaded_ = true;
  RunContained("dom_ready", [&] { host_->OnDomReady(&ctx_); });
}

gboolean GtkShellImpl::OnLoadFailed(const char* uri, GError* error) {
  load_failed_ = true;
  Logf("[window] loading %s failed: %s", uri ? uri : "?", error ? error->message : "unknown error");
  return TRUE;  // no error page: it would count as a loaded dashboard
}

gboolean GtkShellImpl::OnDecidePolicy(WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = uri_c ? uri_c : "";
  // A dashboard link that asks for a new window fails this test even under kPageOrigin. Its scheme
  // is not in the list below either, so nothing opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (StartsWith(uri, kPageOrigin) || uri == "about:blank")) {
    return FALSE;  // the dashboard itself
  }
  // Everything else leaves the window: web links open in the user's browser,
  // other addresses nowhere.
  webkit_policy_decision_ignore(decision);
  if (StartsWith(uri, "https://") || StartsWith(uri, "http://") || StartsWith(uri, "mailto:")) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      Logf("[window] open %s: %s", uri.c_str(), error ? error->message : "failed");
    }
  }
  return TRUE;
}

void GtkShellImpl::OnWebProcessTerminated(WebKitWebProcessTerminationReason reason) {
  Logf("[window] the page's process ended (%s)",
       reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                            : "terminated");
  // A crashed page comes back when the window is up; a hidden one stays
  // released until shown.
  Post([this] {
    // The view may have been released between the signal and this job. Running later also keeps
    // ReleaseView from destroying the view inside its own signal.
    if (view_ == nullptr) return;
    if (window_ != nullptr && gtk_widget_get_visible(window_)) {
      webkit_web_view_reload(view_);
    } else {
      ReleaseView();
    }
  });
}

void GtkShellImpl::OnSchemeRequest(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedFile> file;
  // Another host under the scheme is answered as not found without asking the lookup, and so is
  // each request when no lookup is configured.
  if (uri != nullptr && StartsWith(uri, kPageOrigin) && config_.assets)
    file = config_.assets(path && *path ? path : "/");
  if (!file) {
    g_autoptr(GError) error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "?");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // The stream borrows the bytes, and WebKit may read them after this method has returned, so the
  // lookup must hand out memory that outlives the request.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(
      file->data.data(), static_cast<gssize>(file->data.size()), nullptr);
  g_autoptr(WebKitURISchemeResponse) response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->data.size()));
  // The content type is set without parameters: "text/html; charset=utf-8" becomes "text/html". A
  // type without a semicolon is kept whole, since substr clamps npos.
  std::string mime(file->mime.substr(0, file->mime.find(';')));
  while (!mime.empty() && mime.back() == ' ') mime.pop_back();
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

gboolean GtkShellImpl::OnScriptMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto reject = [reply](const std::string& message) {
    webkit_script_message_reply_return_error_message(reply, message.c_str());
    return TRUE;
  };
  // A value with no JSON form, such as undefined, gives null here; the empty text then fails to
  // parse and is rejected as malformed.
  g_autofree char* text = jsc_value_to_json(value, 0);
  auto message = nlohmann::json::parse(text ? text : "", nullptr, false);
  if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
    return reject("malformed call: expected {op, args}");
  }
  const std::string op = message["op"];
  // {"op":"x"} and {"op":"x","args":null} both run with [], {"op":"x","args":[1]} runs with [1],
  // and {"op":"x","args":{}} is refused.
  nlohmann::json args = message.value("args", nlohmann::json::array());
  if (args.is_null()) args = nlohmann::json::array();
  if (!args.is_array()) return reject("malformed call: args must be an array");
  if (quitting_) return reject("the application is shutting down");
  if (!host_->HasOperation(op)) return reject("unknown operation: " + op);

  auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
  // std::function needs a copyable closure, so the reply is held by a shared_ptr, and the lambda
  // is mutable so that it can move that pointer on. The host's Call runs off the GTK thread, with
  // up to kCallWorkers calls at once.
  bool queued =
      workers_.Post([this, op, args = args.dump(),
                     pending = std::shared_ptr<PendingReply>(std::move(pending))]() mutable {
        std::optional<Result<std::string>> result;
        bool ok = RunContained("call " + op, [&] { result.emplace(host_->Call(op, args)); });
        std::string text_out;
        bool resolved = false;
        // Two kinds of failure are kept apart: a run that broke off gives a general text, while an
        // operation's own error passes its message to the page.
        if (!ok || !result) {
          text_out = "internal error in " + op;
        } else if (!result->has_value()) {
          text_out = result->error().message;
        } else {
          text_out = result->value();
          resolved = true;
        }
        // The reply moves to the GTK thread; nothing of it stays here.
        Post([pending = std::move(pending), resolved, text_out = std::move(text_out)] {
          if (resolved) {
            pending->Resolve(text_out);
          } else {
            pending->Reject(text_out);
          }
        });
      });
  if (!queued) return reject("the application is shutting down");
  return TRUE;
}

}  // namespace

std::unique_ptr<GtkShell> NewGtkShell(GtkShellConfig config) {
  return std::make_unique<GtkShellImpl>(std::move(config));
}

}  // namespace lumivane::platform
