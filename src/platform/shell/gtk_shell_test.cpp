#include "platform/shell/gtk_shell.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/concurrency.h"
#include "platform/shell/instance_claim.h"
#include "platform/shell/single_instance_lock.h"

extern char** environ;

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;

std::optional<ServedFile> PageAssets(std::string_view path) {
  // Shaped like the built dashboard: a module script and a style sheet.
  static const std::map<std::string_view, ServedFile> files = {
      {"/index.html",
       {"text/html; charset=utf-8",
        "<!doctype html><html><head><meta charset=utf-8>"
        "<link rel=stylesheet href=./assets/app.css>"
        "<script type=module crossorigin src=./assets/app.js></script></head>"
        "<body><h1>Lumivane</h1></body></html>"}},
      {"/assets/app.js",
       {"text/javascript",
        "window.__events = [];"
        "window.addEventListener('lumivane:event', e => window.__events.push(e.detail));"
        "window.__moduleLoaded = true;"}},
      {"/assets/app.css", {"text/css", "body { background-color: rgb(1, 2, 3); }"}},
  };
  auto it = files.find(path == "/" ? "/index.html" : path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

class FakeHost final : public ShellHost {
 public:
  explicit FakeHost(bool keep_open) : keep_open_(keep_open) {}

  void OnStartup(ShellContext* ctx) override {
    ctx_ = ctx;
    Bump("startup");
  }
  void OnDomReady(ShellContext*) override { Bump("dom_ready"); }
  bool OnBeforeClose(ShellContext*) override {
    Bump("before_close");
    return keep_open_;
  }
  void OnShutdown(ShellContext*) override { Bump("shutdown"); }
  void OnSecondInstance(ShellContext*) override { Bump("second_instance"); }

  bool HasOperation(const std::string& op) const override {
    return op == "Echo" || op == "Fail" || op == "Nothing";
  }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    {
      std::lock_guard lock(mu_);
      call_threads_.insert(std::this_thread::get_id());
    }
    if (op == "Echo") return args_json;
    if (op == "Fail") return Error{"work hours must be between 0 and 23"};
    return std::string("null");
  }

  ShellContext* ctx() const { return ctx_.load(); }
  bool WaitCount(const std::string& what, int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] { return counts_[what] >= n; });
  }
  int Count(const std::string& what) {
    std::lock_guard lock(mu_);
    return counts_[what];
  }
  std::set<std::thread::id> call_threads() {
    std::lock_guard lock(mu_);
    return call_threads_;
  }

 private:
  void Bump(const std::string& what) {
    {
      std::lock_guard lock(mu_);
      ++counts_[what];
    }
    cv_.notify_all();
  }

  const bool keep_open_;
  std::atomic<ShellContext*> ctx_{nullptr};
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
  std::set<std::thread::id> call_threads_;
};

// Runs fn on the GTK thread (the test's main thread, inside the shell's
// loop) and waits for it.
void OnGtk(std::function<void()> fn) {
  struct Job {
    std::function<void()> fn;
    Signal done;
  };
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  auto* ref = new std::shared_ptr<Job>(job);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* j = static_cast<std::shared_ptr<Job>*>(data);
        (*j)->fn();
        (*j)->done.Close();
        delete j;
        return G_SOURCE_REMOVE;
      },
      ref);
  ASSERT_TRUE(job->done.WaitFor(kDeadline));
}

// Checks pred on the GTK thread until it holds or the deadline passes.
bool EventuallyOnGtk(std::function<bool()> pred) {
  const auto deadline = SteadyClock::now() + kDeadline;
  while (SteadyClock::now() < deadline) {
    bool ok = false;
    OnGtk([&] { ok = pred(); });
    if (ok) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Runs the body of an async function in the page and returns its result as
// JSON ("error: ..." when it threw, "no page" without a view).
std::string PageCall(GtkShell& shell, const std::string& body) {
  auto result = std::make_shared<Mailbox<std::string>>();
  OnGtk([&] {
    WebKitWebView* view = shell.WebViewForTest();
    if (view == nullptr) {
      result->Put("no page");
      return;
    }
    auto* hold = new std::shared_ptr<Mailbox<std::string>>(result);
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* box = static_cast<std::shared_ptr<Mailbox<std::string>>*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          if (value == nullptr) {
            (*box)->Put(std::string("error: ") + (error ? error->message : "?"));
            g_clear_error(&error);
          } else {
            char* json = jsc_value_to_json(value, 0);
            (*box)->Put(json ? json : "undefined");
            g_free(json);
            g_object_unref(value);
          }
          delete box;
        },
        hold);
  });
  return result->Take(SteadyClock::now() + kDeadline).value_or("timed out");
}

int WebProcessesOfThisProgram() {
  int count = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) continue;
    // pid (comm) state ppid ...
    auto close = line.rfind(')');
    auto open = line.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::string comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && comm.rfind("WebKitWebProces", 0) == 0) ++count;
  }
  return count;
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
      GTEST_SKIP() << "needs an X display (run under scripts/with-display.sh)";
    }
    char tmpl[] = "/tmp/lumivane-gtk-shell-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    static int serial = 0;
    options_.single_instance_id =
        "lumivane.test.p" + std::to_string(::getpid()) + "n" + std::to_string(++serial);
    GtkShellConfig config;
    config.assets = PageAssets;
    config.web_data_dir = dir_ + "/webview";
    shell_ = NewGtkShell(std::move(config));
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Runs the shell on this thread while `script` drives it from another; the
  // script's end quits the shell.
  void RunWith(FakeHost& host, std::function<void()> script) {
    std::thread driver([&] {
      struct QuitAtEnd {
        FakeHost& host;
        ~QuitAtEnd() {
          if (host.ctx() != nullptr) host.ctx()->Quit();
        }
      } quit{host};
      if (!host.WaitCount("startup", 1)) {
        ADD_FAILURE() << "no startup";
        return;
      }
      script();
    });
    auto st = shell_->Run(host, options_);
    driver.join();
    EXPECT_TRUE(st) << (st ? "" : st.error().message);
  }

  std::string dir_;
  WindowOptions options_;
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(GtkShellTest, WindowPageCallsEventsAndHiding) {
  FakeHost host(/*keep_open=*/true);
  const auto gtk_thread = std::this_thread::get_id();
  RunWith(host, [&] {
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    GtkShell& shell = *shell_;

    // The window: title, fixed size, shown.
    ASSERT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.WindowForTest())); }));
    OnGtk([&] {
      GtkWindow* window = shell.WindowForTest();
      EXPECT_STREQ(gtk_window_get_title(window), "Lumivane AI");
      EXPECT_FALSE(gtk_window_get_resizable(window));
    });
    EXPECT_TRUE(EventuallyOnGtk([&] {
      int w = 0, h = 0;
      gtk_window_get_size(shell.WindowForTest(), &w, &h);
      return w == 900 && h == 600;
    }));

    // The page loaded from the scheme with its module script and style sheet.
    EXPECT_EQ(PageCall(shell, R"js(
        for (let i = 0; i < 400 && window.__moduleLoaded !== true; i++)
          await new Promise(r => setTimeout(r, 25));
        return [window.__moduleLoaded === true, getComputedStyle(document.body).backgroundColor,
                location.href];)js"),
              R"js([true,"rgb(1, 2, 3)","lumivane://app/"])js");

    // Calls through the message handler.
    const std::string post = "window.webkit.messageHandlers.lumivane.postMessage";
    auto settle = [&](const std::string& call) {
      return PageCall(
          shell, "try { return {ok: await " + call + "}; } catch (e) { return {err: e.message}; }");
    };
    struct Case {
      std::string call, want;
    };
    const Case cases[] = {
        {post + R"(({op: "Echo", args: [1, "x", {a: null}]}))", R"({"ok":[1,"x",{"a":null}]})"},
        {post + R"(({op: "Echo"}))", R"({"ok":[]})"},
        {post + R"(({op: "Nothing", args: []}))", R"({"ok":null})"},
        {post + R"(({op: "Fail", args: [25]}))",
         R"({"err":"work hours must be between 0 and 23"})"},
        {post + R"(({op: "Nope", args: []}))", R"({"err":"unknown operation: Nope"})"},
        {post + R"(("GetSettings"))", R"({"err":"malformed call: expected {op, args}"})"},
        {post + R"(({op: "Echo", args: 5}))", R"({"err":"malformed call: args must be an array"})"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.call);
      EXPECT_EQ(settle(c.call), c.want);
    }
    auto threads = host.call_threads();
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(gtk_thread), 0u) << "an operation ran on the GTK thread";

    // Events from another thread reach the page; a payload that is not JSON
    // never does.
    host.ctx()->EmitEvent("update:progress", "});window.__injected=true;({");
    host.ctx()->EmitEvent("update:progress", R"({"percent":42})");
    EXPECT_EQ(PageCall(shell, R"(
        for (let i = 0; i < 400; i++) {
          if (window.__events.length > 0)
            return [window.__events.map(e => [e.name, e.data]), window.__injected === true];
          await new Promise(r => setTimeout(r, 25));
        }
        return "no event";)"),
              R"js([[["update:progress",{"percent":42}]],false])js");

    // The page's storage outlives a hidden period.
    EXPECT_EQ(PageCall(shell, "localStorage.setItem('lumivane_test', 'kept'); return true;"),
              "true");

    // Closing hides (the host says so) and releases the page and its process.
    OnGtk([&] { gtk_window_close(shell.WindowForTest()); });
    ASSERT_TRUE(host.WaitCount("before_close", 1));
    EXPECT_TRUE(EventuallyOnGtk([&] {
      return !gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest())) &&
             shell.WebViewForTest() == nullptr;
    }));
    const auto deadline = SteadyClock::now() + kDeadline;
    while (WebProcessesOfThisProgram() > 0 && SteadyClock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ(WebProcessesOfThisProgram(), 0);
    EXPECT_EQ(host.Count("shutdown"), 0);

    // Shown again: a new page loads, OnDomReady runs again, storage is back.
    host.ctx()->ShowWindow();
    ASSERT_TRUE(host.WaitCount("dom_ready", 2));
    EXPECT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest())); }));
    EXPECT_EQ(PageCall(shell, "return localStorage.getItem('lumivane_test');"), R"("kept")");
  });
  EXPECT_EQ(host.Count("startup"), 1);
  EXPECT_EQ(host.Count("shutdown"), 1);
}

TEST_F(GtkShellTest, StartsHiddenAndARefusedCloseEndsTheRun) {
  FakeHost host(/*keep_open=*/false);
  options_.start_hidden = true;
  RunWith(host, [&] {
    GtkShell& shell = *shell_;
    // The page loads once while hidden (the host learns the page is ready),
    // then is released.
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    EXPECT_TRUE(EventuallyOnGtk([&] { return shell.WebViewForTest() == nullptr; }));
    OnGtk([&] { EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest()))); });

    host.ctx()->ShowWindow();
    ASSERT_TRUE(host.WaitCount("dom_ready", 2));
    OnGtk([&] { gtk_window_close(shell.WindowForTest()); });
    // The host refused: the run ends by itself (the driver's Quit is late).
    EXPECT_TRUE(host.WaitCount("shutdown", 1));
  });
  EXPECT_EQ(host.Count("before_close"), 1);
  EXPECT_EQ(host.Count("shutdown"), 1);
}

TEST_F(GtkShellTest, AKeptHiddenPageShowsWithoutLoadingAgain) {
  GtkShellConfig config;
  config.assets = PageAssets;
  config.web_data_dir = dir_ + "/webview";
  config.release_hidden_page = false;
  shell_ = NewGtkShell(std::move(config));
  FakeHost host(/*keep_open=*/true);
  options_.start_hidden = true;
  RunWith(host, [&] {
    GtkShell& shell = *shell_;
    // Loaded unseen, and still there well past the time a released page
    // would have gone.
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    std::this_thread::sleep_for(4s);
    OnGtk([&] {
      EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest())));
      EXPECT_NE(shell.WebViewForTest(), nullptr);
    });

    // Shown, hidden, shown: the same page all along.
    host.ctx()->ShowWindow();
    ASSERT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.WindowForTest())); }));
    OnGtk([&] { gtk_window_close(shell.WindowForTest()); });
    ASSERT_TRUE(host.WaitCount("before_close", 1));
    std::this_thread::sleep_for(4s);
    OnGtk([&] { EXPECT_NE(shell.WebViewForTest(), nullptr); });
    host.ctx()->ShowWindow();
    ASSERT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.WindowForTest())); }));
    EXPECT_EQ(host.Count("dom_ready"), 1);
  });
}

TEST_F(GtkShellTest, SecondLaunchActivatesTheFirst) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0')
    GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  FakeHost host(/*keep_open=*/true);
  RunWith(host, [&] {
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    std::string id = options_.single_instance_id;
    const char* argv[] = {LUMIVANE_SHELL_DEMO, "--id", id.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, LUMIVANE_SHELL_DEMO, nullptr, nullptr, const_cast<char**>(argv),
                          environ),
              0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(host.WaitCount("second_instance", 1));
  });
  EXPECT_EQ(host.Count("second_instance"), 1);
  EXPECT_EQ(host.Count("startup"), 1);
}

TEST_F(GtkShellTest, APlainLaunchAsksTheRunningInstanceToShowWithoutBecomingOne) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || *bus == '\0')
    GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  EXPECT_FALSE(AskRunningInstanceToShow(options_.single_instance_id + ".nobody"))
      << "no instance runs by that name";
  FakeHost host(/*keep_open=*/true);
  RunWith(host, [&] {
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    EXPECT_TRUE(AskRunningInstanceToShow(options_.single_instance_id));
    EXPECT_TRUE(host.WaitCount("second_instance", 1));
  });
  EXPECT_EQ(host.Count("second_instance"), 1);
  EXPECT_EQ(host.Count("startup"), 1);
}

TEST_F(GtkShellTest, WithoutASessionBusALockFileGuardsTheInstance) {
  // This process holds the lock as the running instance would; a launch
  // without a session bus then finds it and ends without a window.
  const std::string runtime = dir_ + "/runtime";
  std::filesystem::create_directories(runtime);
  const std::string id = options_.single_instance_id;
  auto lock = SingleInstanceLock::TryAcquire(id, runtime);
  ASSERT_TRUE(lock && lock->has_value());

  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    if (kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || kv.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      continue;
    env_strings.push_back(kv);
  }
  env_strings.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/no-bus");
  env_strings.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> envp;
  for (auto& kv : env_strings) envp.push_back(kv.data());
  envp.push_back(nullptr);

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {LUMIVANE_SHELL_DEMO, "--id", id.c_str(), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, LUMIVANE_SHELL_DEMO, &actions, nullptr, const_cast<char**>(argv),
                        envp.data()),
            0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Should the guard fail, the child would run on: end it after the deadline.
  Signal reaped;
  std::thread watchdog([&] {
    if (!reaped.WaitFor(kDeadline)) ::kill(child, SIGKILL);
  });
  std::string log;
  char buf[512];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) log.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  reaped.Close();
  watchdog.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(log.find("[window] another instance is already running"), std::string::npos) << log;
  EXPECT_EQ(log.find("[demo] startup"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumivane::platform
