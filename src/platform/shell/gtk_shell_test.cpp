/*
 * Drives a real dashboard window with a fake host and three in-memory files, checking the window,
 * the page, its calls, events and closing. The shell's loop occupies the test's own thread, so
 * each test script runs on a second thread and waits on counters that the host callbacks raise.
 * From there, window and view are reached through idle callbacks, and page state through
 * asynchronous JavaScript whose JSON answer comes back in a mailbox. A script needs the host's
 * startup before it uses the context, and dom_ready before it talks to the page.
 */
#include "platform/shell/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/concurrency.h"
#include "common/test_support.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

// Bounds each single wait, not a whole test. Waits return as soon as their condition holds, so
// only a failing one takes this long.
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
  // "/" and "/index.html" give the same page. Any other path must match a key exactly, leading
  // slash included.
  auto it = files.find(path == "/" ? "/index.html" : path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// Host callbacks arrive on the shell's threads while the script waits on another, so the counts
// and thread ids are touched only under mu_.
class FakeHost final : public ShellHost {
 public:
  // The answer to every close request: true keeps the program running with its window hidden,
  // false lets the run end.
  explicit FakeHost(bool keep_open) : keep_open_(keep_open) {}

  void OnStartup(ShellContext* ctx) override {
    // Stored before the count is raised, so a script that has seen "startup" reach 1 finds a
    // context here, not null.
    ctx_ = ctx;
    Bump("startup");
  }
  void OnDomReady(ShellContext*) override { Bump("dom_ready"); }
  bool OnBeforeClose(ShellContext*) override {
    Bump("before_close");
    return keep_open_;
  }
  void OnShutdown(ShellContext*) override { Bump("shutdown"); }
  void OnSecondInstance(ShellContext*) override {}

  // "Nope" is absent, so a call to it must come back as an unknown operation instead of reaching
  // the "null" result at the end of Call.
  bool HasOperation(const std::string& op) const override {
    return op == "Echo" || op == "Fail" || op == "Nothing";
  }
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    {
      std::lock_guard lock(mu_);
      call_threads_.insert(std::this_thread::get_id());
    }
    // The arguments go back as the JSON text they arrived in, so the page's result shows exactly
    // what the host was handed.
    if (op == "Echo") return args_json;
    if (op == "Fail") return Error{"work hours must be between 0 and 23"};
    return std::string("null");
  }

  ShellContext* ctx() const { return ctx_.load(); }
  // Waits for at least n, counted from the host's creation: a callback that came before the wait
  // still satisfies it. False means the deadline passed.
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
    // Wakes every waiter, since each may be waiting for a different name, and does so after the
    // lock is released so that they can take it at once.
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
  // Must not be used from the GTK thread itself: the wait below would block the very loop that has
  // to run the callback.
  struct Job {
    std::function<void()> fn;
    Signal done;
  };
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  // The idle callback carries one raw pointer, so it gets its own heap-held reference. The job and
  // its signal then outlive a wait that gives up before the callback has run.
  auto* ref = new std::shared_ptr<Job>(job);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* j = static_cast<std::shared_ptr<Job>*>(data);
        (*j)->fn();
        (*j)->done.Close();
        delete j;
        // The callback must run once only, because its reference has just been deleted.
        return G_SOURCE_REMOVE;
      },
      ref);
  ASSERT_TRUE(job->done.WaitFor(kDeadline));
}

// Checks pred on the GTK thread until it holds or the deadline passes.
bool EventuallyOnGtk(std::function<bool()> pred) {
  return lumivane::testing::Eventually(
      [&] {
        // Stays false when the GTK thread did not answer, so that round counts as not yet true.
        bool ok = false;
        OnGtk([&] { ok = pred(); });
        return ok;
      },
      kDeadline);
}

// Runs the body of an async function in the page and returns its result as
// JSON ("error: ..." when it threw, "no page" without a view).
std::string PageCall(GtkShell& shell, const std::string& body) {
  // Shared with the completion callback, which may still put its answer here after the wait below
  // has given up.
  auto result = std::make_shared<Mailbox<std::string>>();
  OnGtk([&] {
    WebKitWebView* view = shell.WebViewForTest();
    if (view == nullptr) {
      result->Put("no page");
      return;
    }
    auto* hold = new std::shared_ptr<Mailbox<std::string>>(result);
    // The body runs as an async function, so it may use await and return, and completion waits for
    // its promise. The null world name selects the page's own script world, where the variables
    // set by app.js are visible.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* box = static_cast<std::shared_ptr<Mailbox<std::string>>*>(data);
          g_autoptr(GError) error = nullptr;
          g_autoptr(JSCValue) value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(source), res, &error);
          if (value == nullptr) {
            (*box)->Put(std::string("error: ") + (error ? error->message : "?"));
          } else {
            // Indent 0 gives JSON on one line without added spaces, which lets tests compare whole
            // strings. A value with no JSON form, such as undefined, yields null here.
            g_autofree char* json = jsc_value_to_json(value, 0);
            (*box)->Put(json ? json : "undefined");
          }
          delete box;
        },
        hold);
  });
  return result->Take(SteadyClock::now() + kDeadline).value_or("timed out");
}

class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty DISPLAY counts as none. Skipping here also skips the test body, so shell_ is not
    // used while null.
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == '\0') {
      GTEST_SKIP() << "needs an X display (run under scripts/with-display.sh)";
    }
    GtkShellConfig config;
    config.assets = PageAssets;
    // A fresh folder for each test keeps stored page data from leaking between tests or into the
    // user's own.
    config.web_data_dir = dir_.File("webview");
    shell_ = NewGtkShell(std::move(config));
  }

  // Runs the shell on this thread while `script` drives it from another; the
  // script's end quits the shell.
  void RunWith(FakeHost& host, std::function<void()> script) {
    std::thread driver([&] {
      // Quits on every way out of the script, including the early return of a failed ASSERT.
      // Otherwise Run would go on blocking the test thread. The context is null if startup never
      // came.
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
    // The driver uses the host and script by reference, so it must end before this returns and
    // before the test reads the final counts.
    driver.join();
    EXPECT_TRUE(st) << (st ? "" : st.error().message);
  }

  // Declared before shell_ and so destroyed after it: the folder outlasts the shell that stores
  // its data there.
  lumivane::testing::TempDir dir_{"lumivane-gtk-shell"};
  WindowOptions options_;
  std::unique_ptr<GtkShell> shell_;
};

TEST_F(GtkShellTest, WindowPageAndCalls) {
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
      // The options are untouched in this test, so this title and the 900 by 600 below are the
      // defaults of WindowOptions.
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
    // Turns either outcome into a value that can be compared: a resolved call gives {"ok": ...}, a
    // rejected one {"err": ...} with the error's text.
    auto settle = [&](const std::string& call) {
      return PageCall(
          shell, "try { return {ok: await " + call + "}; } catch (e) { return {err: e.message}; }");
    };
    struct Case {
      std::string call, want;
    };
    // Missing args reach the host as an empty array, while args of another type are rejected. A
    // bare string is no call at all.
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
    // Without this, the next check would also pass if no operation had run.
    EXPECT_FALSE(threads.empty());
    EXPECT_EQ(threads.count(gtk_thread), 0u) << "an operation ran on the GTK thread";
  });
  EXPECT_EQ(host.Count("startup"), 1);
  EXPECT_EQ(host.Count("shutdown"), 1);
}

TEST_F(GtkShellTest, EventsReachThePageAndClosingHides) {
  FakeHost host(/*keep_open=*/true);
  RunWith(host, [&] {
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    GtkShell& shell = *shell_;
    // app.js sets this flag last, after adding its event listener, so an event sent from here on
    // finds someone listening.
    ASSERT_EQ(PageCall(shell, R"js(
        for (let i = 0; i < 400 && window.__moduleLoaded !== true; i++)
          await new Promise(r => setTimeout(r, 25));
        return window.__moduleLoaded === true;)js"),
              "true");

    // Events from another thread reach the page; a payload that is not JSON
    // never does.
    host.ctx()->EmitEvent("update:progress", "});window.__injected=true;({");
    // Sent after the malformed payload: when this one arrives as the only entry, the earlier one
    // was dropped. The page polls for up to 400 times 25 ms, about 10 seconds, well within the
    // deadline.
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

    // Closing hides (the host says so); the page stays.
    OnGtk([&] { gtk_window_close(shell.WindowForTest()); });
    ASSERT_TRUE(host.WaitCount("before_close", 1));
    // Polled because the count rises inside the host's callback, before the shell has its answer
    // and can hide the window.
    EXPECT_TRUE(EventuallyOnGtk(
        [&] { return !gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest())); }));
    OnGtk([&] { EXPECT_NE(shell.WebViewForTest(), nullptr); });
    EXPECT_EQ(host.Count("shutdown"), 0);

    // Shown again: the same page, its storage still there.
    host.ctx()->ShowWindow();
    EXPECT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest())); }));
    EXPECT_EQ(PageCall(shell, "return localStorage.getItem('lumivane_test');"), R"("kept")");
    // Local storage alone would survive a reload. A count still at 1 shows that the page was not
    // loaded a second time.
    EXPECT_EQ(host.Count("dom_ready"), 1);
  });
  EXPECT_EQ(host.Count("startup"), 1);
  EXPECT_EQ(host.Count("shutdown"), 1);
}

TEST_F(GtkShellTest, StartsHiddenAndARefusedCloseEndsTheRun) {
  FakeHost host(/*keep_open=*/false);
  // Must be set before RunWith, which hands the options to Run.
  options_.start_hidden = true;
  RunWith(host, [&] {
    GtkShell& shell = *shell_;
    // The page loads once while hidden (the host learns the page is ready).
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
    OnGtk([&] { EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(shell.WindowForTest()))); });

    host.ctx()->ShowWindow();
    ASSERT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.WindowForTest())); }));
    // The script then waits for shutdown before it returns, so the refused close, not the Quit at
    // the script's end, is what ended the run.
    OnGtk([&] { gtk_window_close(shell.WindowForTest()); });
    // The host refused: the run ends by itself (the driver's Quit is late).
    EXPECT_TRUE(host.WaitCount("shutdown", 1));
  });
  EXPECT_EQ(host.Count("before_close"), 1);
  EXPECT_EQ(host.Count("shutdown"), 1);
}

TEST_F(GtkShellTest, AKeptHiddenPageShowsWithoutLoadingAgain) {
  FakeHost host(/*keep_open=*/true);
  options_.start_hidden = true;
  RunWith(host, [&] {
    GtkShell& shell = *shell_;
    // Loaded unseen, and still there.
    ASSERT_TRUE(host.WaitCount("dom_ready", 1));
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
    // Runs on the same thread as the close handling, so it looks at the view after the host was
    // asked.
    OnGtk([&] { EXPECT_NE(shell.WebViewForTest(), nullptr); });
    host.ctx()->ShowWindow();
    ASSERT_TRUE(
        EventuallyOnGtk([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell.WindowForTest())); }));
    // One load covers the hidden start and both showings.
    EXPECT_EQ(host.Count("dom_ready"), 1);
  });
}

}  // namespace
}  // namespace lumivane::platform
