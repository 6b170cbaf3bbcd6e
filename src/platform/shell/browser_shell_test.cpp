/*
 * Runs the browser shell for real and checks from outside what it answers. Most tests put a
 * FakeHost behind a shell that runs on its own thread, take port and token from the announced
 * line, and then send requests through httplib, raw sockets or forked processes. The host counts
 * its lifecycle calls under a mutex, so a test can wait for a callback made on another thread.
 * Ending a run goes through the host's context: Quit lets Run return, its result passes through a
 * mailbox, and the thread is joined. The host has to outlive the shell that refers to it, so tests
 * declare it first. Tests that need a second local user depend on root and skip that part without
 * it.
 */
#include "platform/shell/browser_shell.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/shell/loopback_peer.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

// Upper bound for waits that normally end much sooner. A passing test does not use it up, so a
// generous value costs time only when something is already wrong.
constexpr auto kDeadline = 20s;

// Stands in for the embedded dashboard. "/" is looked up as "/index.html", and a path outside the
// table gives nullopt, which the page test expects to come out as a 404. The path must arrive
// without its query: "/?token=x" would not be found here.
std::optional<ServedFile> TestAssets(std::string_view path) {
  static const std::map<std::string_view, ServedFile> files = {
      {"/index.html",
       {"text/html; charset=utf-8",
        "<!doctype html><link rel=stylesheet href=./assets/app.css>"
        "<script type=module src=./assets/app.js></script>"}},
      {"/assets/app.js", {"text/javascript", "console.log('hi');"}},
      {"/assets/app.css", {"text/css", "body{margin:0}"}},
      {"/icon.svg", {"image/svg+xml", "<svg xmlns='http://www.w3.org/2000/svg'/>"}},
  };
  auto it = files.find(path == "/" ? "/index.html" : path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

// A host with three operations; it records its lifecycle.
class FakeHost final : public ShellHost {
 public:
  // Stores the context before counting, so whoever sees the startup counted also finds ctx() set.
  void OnStartup(ShellContext* ctx) override {
    ctx_ = ctx;
    Bump(&startups_);
  }
  // Emits before it counts. A test that WaitDomReady has woken therefore knows that the status
  // event for that page has already been handed to the context.
  void OnDomReady(ShellContext* ctx) override {
    // As the application does: a freshly loaded page gets the status at once.
    ctx->EmitEvent("health:status", R"({"score":80})");
    Bump(&dom_ready_);
  }
  bool OnBeforeClose(ShellContext*) override { return true; }
  void OnShutdown(ShellContext*) override { Bump(&shutdowns_); }
  void OnSecondInstance(ShellContext*) override {}

  // Names outside these three are the unknown operations of the call table, answered with 404.
  bool HasOperation(const std::string& op) const override {
    return op == "Echo" || op == "Fail" || op == "GetHealthStatus";
  }
  // Echo hands back the argument text it was given, so a test sees exactly what the bridge passes
  // on; an empty request body, for example, shows up as "[]". Fail produces the 500 answer. Any
  // other name falls through to the health status, so unknown names have to be sorted out by
  // HasOperation beforehand.
  Result<std::string> Call(const std::string& op, const std::string& args_json) override {
    if (op == "Echo") return args_json;
    if (op == "Fail") return Error{"work hours must be between 0 and 23"};
    return std::string(R"({"score":80})");
  }
  // Compares text, not parsed JSON, so it counts on the bridge passing arguments in compact form.
  // The call table pins this down: a body of "[ 7 ]" has to appear in the error as "[7]".
  Status CheckCall(const std::string& op, const std::string& args_json) override {
    if (op == "GetHealthStatus" && args_json != "[]")
      return Error{"GetHealthStatus takes 0 arguments, got " + args_json};
    return Ok();
  }

  // Null until the first OnStartup. Nothing resets it when a run ends, so a non-null value alone
  // does not tell that a shell is running; RunningShell::Stop looks at its thread first.
  ShellContext* ctx() const { return ctx_.load(); }
  bool WaitDomReady(int n) { return WaitCount(&dom_ready_, n); }
  int startups() { return Count(&startups_); }
  int dom_ready() { return Count(&dom_ready_); }
  int shutdowns() { return Count(&shutdowns_); }

 private:
  // The counter is changed under the lock that WaitCount holds while testing it, so no wake-up is
  // lost. The lock is released before notifying, so a woken waiter does not run straight into a
  // held mutex.
  void Bump(int* counter) {
    {
      std::lock_guard lock(mu_);
      ++*counter;
    }
    cv_.notify_all();
  }
  int Count(int* counter) {
    std::lock_guard lock(mu_);
    return *counter;
  }
  // Waits for a total since the host was built, not for n further calls: a host used for several
  // runs keeps adding up. A count that is already high enough returns at once, and false means
  // kDeadline passed.
  bool WaitCount(int* counter, int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] { return *counter >= n; });
  }

  // Atomic because the test thread reads it without taking mu_ while the shell sets it from
  // OnStartup.
  std::atomic<ShellContext*> ctx_{nullptr};
  std::mutex mu_;
  std::condition_variable cv_;
  int startups_ = 0, dom_ready_ = 0, shutdowns_ = 0;
};

// Port 0 means that no valid announcement was read, which is why several tests check the port
// before going on.
struct Announced {
  int port = 0;
  std::string token;
};

std::optional<Announced> ParseAnnouncement(const std::string& line) {
  static const std::regex kLine(R"(^Dashboard: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})$)");
  std::smatch m;
  if (!std::regex_match(line, m, kLine)) return std::nullopt;
  return Announced{std::stoi(m[1]), m[2]};
}

// Runs a browser shell on its own thread for the life of the object.
class RunningShell {
 public:
  // Returns once the address has been announced, so port() and token() are ready for use right
  // after construction. Without a port_file each run takes a free port. The short keep-alive makes
  // idle streams write often, which EventReader needs in order to stop soon.
  explicit RunningShell(FakeHost& host, std::chrono::milliseconds keep_alive = 100ms,
                        std::string port_file = "")
      : host_(host) {
    BrowserShellConfig config;
    config.port_file = std::move(port_file);
    config.assets = TestAssets;
    config.keep_alive = keep_alive;
    // The address first, then a notice when there is one (the mailboxes hold
    // one line each).
    config.announce = [this](const std::string& line) {
      (announced_once_.exchange(true) ? more_ : line_).Put(line);
    };
    shell_ = NewBrowserShell(std::move(config));
    // Run blocks until the shell ends, hence the thread. Putting the result into the mailbox is
    // its last step, so the join that follows a successful Take has hardly anything left to wait
    // for.
    thread_ = std::thread([this] {
      auto st = shell_->Run(host_, WindowOptions{});
      status_.Put(st ? std::string() : st.error().message);
    });
    auto line = line_.Take(SteadyClock::now() + kDeadline);
    if (!line) {
      // Fatal assertions need a function that returns void and cannot be used in a constructor.
      // The failure is recorded instead, and the object stays usable with port 0 and an empty
      // token.
      ADD_FAILURE() << "no announcement";
      return;
    }
    line_text_ = *line;
    // A second line, when there is one, follows at once.
    if (auto more = more_.Take(SteadyClock::now() + 200ms)) notice_ = *more;
    auto a = ParseAnnouncement(*line);
    if (!a) {
      ADD_FAILURE() << "bad announcement: " << *line;
      return;
    }
    announced_ = *a;
  }
  ~RunningShell() { Stop(); }

  // Quits through the context and returns Run's error text ("" for none).
  std::string Stop() {
    // Can be called again: once the thread is joined no second Quit is sent and WaitEnded returns
    // the kept result, so the destructor does nothing more after an explicit Stop. The context is
    // still null when the run failed before OnStartup.
    if (thread_.joinable() && host_.ctx() != nullptr) host_.ctx()->Quit();
    return WaitEnded();
  }
  // Waits for Run to return by itself.
  std::string WaitEnded() {
    // The mailbox gives its result out once, so later callers get the copy in stopped_.
    if (!thread_.joinable()) return stopped_;
    auto st = status_.Take(SteadyClock::now() + kDeadline);
    thread_.join();
    stopped_ = st.value_or("Run did not return");
    return stopped_;
  }

  int port() const { return announced_.port; }
  const std::string& token() const { return announced_.token; }
  const std::string& line() const { return line_text_; }
  // The line after the address ("" when there was none).
  const std::string& notice() const { return notice_; }
  // Builds a new client, and so a new connection, for each caller. httplib fills in the Host
  // header from this address and port, which is the form the bridge accepts. The timeouts are
  // given in seconds and microseconds.
  httplib::Client Client() const {
    httplib::Client cli("127.0.0.1", port());
    cli.set_read_timeout(20, 0);
    cli.set_connection_timeout(10, 0);
    return cli;
  }

 private:
  // Only a reference: the host has to be declared before the RunningShell, so that it is destroyed
  // after the run has ended.
  FakeHost& host_;
  // The run thread works with this and with the mailboxes below. It is started in the constructor
  // body, when all members exist, and joined in the destructor body, before the first of them is
  // destroyed.
  std::unique_ptr<Shell> shell_;
  std::thread thread_;
  // Tells the first line from later ones: exchange returns the old value, so the first call sees
  // false and goes to line_, and following calls see true and go to more_.
  std::atomic<bool> announced_once_{false};
  Mailbox<std::string> line_;
  Mailbox<std::string> more_;
  Mailbox<std::string> status_;
  Announced announced_;
  std::string line_text_;
  std::string notice_;
  std::string stopped_;
};

// Reads an event stream on its own thread and keeps what arrived.
class EventReader {
 public:
  // The request runs from construction on. A caller that must know the stream is open waits for
  // OnDomReady on the host or for text to arrive.
  EventReader(int port, std::string path) {
    thread_ = std::thread([this, port, path = std::move(path)] {
      httplib::Client cli("127.0.0.1", port);
      cli.set_read_timeout(30, 0);
      auto res = cli.Get(path.c_str(), [this](const char* data, size_t n) {
        {
          std::lock_guard lock(mu_);
          text_.append(data, n);
        }
        cv_.notify_all();
        // Returning false makes httplib give up the request. The flag is looked at only when bytes
        // arrive, so a reader of a quiet stream ends with the next keep-alive comment, about 100
        // ms later at RunningShell's default, or when the server ends the stream.
        return !stop_.load();
      });
      std::lock_guard lock(mu_);
      ended_ = true;
      // -1 stands for a request that ended in an httplib error, which keeps it apart from every
      // HTTP status and from the 0 that WaitEnded returns on a timeout.
      status_ = res ? res->status : -1;
      if (res) text_ += res->body;
      cv_.notify_all();
    });
  }
  ~EventReader() {
    stop_ = true;
    thread_.join();
  }
  // Searches everything received so far. A needle split over two chunks is found, and one that
  // arrived before the call matches at once; nothing is consumed, so asking twice for the same
  // text does not prove that it came twice.
  bool WaitFor(const std::string& needle) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kDeadline, [&] { return text_.find(needle) != std::string::npos; });
  }
  // Waits for the stream to end; returns the response status.
  int WaitEnded() {
    // 0 means the stream was still open at the deadline.
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, kDeadline, [&] { return ended_; });
    return ended_ ? status_ : 0;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
  bool ended_ = false;
  int status_ = 0;
};

TEST(BrowserShell, AnnouncesOneLineOnStandardOutput) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // Empties stdio's buffer while descriptor 1 is still the old output. Text the test runner left
  // there would otherwise land in the pipe and be counted as the shell's.
  std::fflush(stdout);
  // Keeps the real standard output open under another number, so that it can be put back after the
  // run.
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(pipe_fds[1], STDOUT_FILENO);
  ::close(pipe_fds[1]);

  FakeHost host;
  BrowserShellConfig config;
  config.assets = TestAssets;
  auto shell = NewBrowserShell(std::move(config));
  Mailbox<bool> done;
  std::thread runner([&] {
    EXPECT_TRUE(shell->Run(host, WindowOptions{}));
    done.Put(true);
  });

  // The line must arrive while the shell runs: it is flushed, not buffered.
  std::string out;
  pollfd pfd{pipe_fds[0], POLLIN, 0};
  // Stops at the first newline. If the line is held back in a buffer, poll gives up after 20
  // seconds and the checks on the text fail further down.
  while (out.find('\n') == std::string::npos && ::poll(&pfd, 1, 20000) > 0) {
    char buf[256];
    ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ASSERT_NE(host.ctx(), nullptr);
  host.ctx()->Quit();
  ASSERT_TRUE(done.Take(SteadyClock::now() + kDeadline));
  runner.join();
  // The pipe is still standard output here, so anything the shell left in stdio's buffer goes into
  // the pipe and is seen by the check below instead of slipping out to the restored output.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);

  // Nothing else went to standard output after the line.
  char rest[64];
  pfd.revents = 0;
  // Does not wait. With the write ends closed, an empty pipe polls as hung up and read returns 0;
  // a positive count means stray output after the first line.
  ssize_t extra = ::poll(&pfd, 1, 0) > 0 ? ::read(pipe_fds[0], rest, sizeof rest) : 0;
  ::close(pipe_fds[0]);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n');
  // A second line that came in the same read as the first is caught here, one that came later by
  // the check on extra.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_TRUE(ParseAnnouncement(out.substr(0, out.size() - 1))) << out;
  EXPECT_LE(extra, 0);
}

TEST(BrowserShell, LifecycleAndFreshTokenEveryRun) {
  FakeHost host;
  std::string first_token;
  {
    RunningShell shell(host);
    ASSERT_NE(shell.port(), 0);
    EXPECT_EQ(host.startups(), 1);
    EXPECT_EQ(host.shutdowns(), 0);
    first_token = shell.token();
    // Stops by hand so that the shutdown count can be read while the object still exists:
    // OnShutdown has run by the time Run returns.
    EXPECT_EQ(shell.Stop(), "");
    EXPECT_EQ(host.shutdowns(), 1);
  }
  RunningShell again(host);
  // A token has 32 hex digits, 128 bits, so two random ones being equal by chance can be ruled out
  // in practice.
  EXPECT_NE(again.token(), first_token);
}

TEST(BrowserShell, AnswersCallsByTheBridgeRules) {
  FakeHost host;
  RunningShell shell(host);
  const std::string port = std::to_string(shell.port());
  const std::string bearer = "Bearer " + shell.token();

  struct Case {
    std::string name, path;
    httplib::Headers headers;
    std::string body;
    int want_status;
    std::string want_body;  // exact, when not empty
  };
  const Case cases[] = {
      {"result",
       "/api/call/Echo",
       {{"Authorization", bearer}},
       R"([1,"x",{"a":null}])",
       200,
       R"([1,"x",{"a":null}])"},
      {"no arguments",
       "/api/call/GetHealthStatus",
       {{"Authorization", bearer}},
       "[]",
       200,
       R"({"score":80})"},
      {"empty body is no arguments", "/api/call/Echo", {{"Authorization", bearer}}, "", 200, "[]"},
      {"operation error",
       "/api/call/Fail",
       {{"Authorization", bearer}},
       "[25]",
       500,
       R"({"error":"work hours must be between 0 and 23"})"},
      {"unknown operation",
       "/api/call/DeleteEverything",
       {{"Authorization", bearer}},
       "[]",
       404,
       ""},
      {"arguments the host refuses",
       "/api/call/GetHealthStatus",
       {{"Authorization", bearer}},
       "[ 7 ]",
       400,
       R"({"error":"GetHealthStatus takes 0 arguments, got [7]"})"},
      {"malformed body", "/api/call/Echo", {{"Authorization", bearer}}, "[1,", 400, ""},
      {"body not an array", "/api/call/Echo", {{"Authorization", bearer}}, R"({"a":1})", 400, ""},
      {"no token", "/api/call/Echo", {}, "[]", 401, ""},
      {"wrong token",
       "/api/call/Echo",
       {{"Authorization", "Bearer " + std::string(32, '0')}},
       "[]",
       401,
       ""},
      {"token without scheme", "/api/call/Echo", {{"Authorization", shell.token()}}, "[]", 401, ""},
      {"unknown operation needs the token first", "/api/call/DeleteEverything", {}, "[]", 401, ""},
      {"foreign host",
       "/api/call/Echo",
       {{"Authorization", bearer}, {"Host", "evil.example:" + port}},
       "[]",
       403,
       ""},
      {"loopback host on another port",
       "/api/call/Echo",
       {{"Authorization", bearer}, {"Host", "127.0.0.1:1"}},
       "[]",
       403,
       ""},
      {"localhost host",
       "/api/call/Echo",
       {{"Authorization", bearer}, {"Host", "localhost:" + port}},
       "[]",
       200,
       "[]"},
      {"foreign origin",
       "/api/call/Echo",
       {{"Authorization", bearer}, {"Origin", "http://evil.example"}},
       "[]",
       403,
       ""},
      {"own origin",
       "/api/call/Echo",
       {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:" + port}},
       "[]",
       200,
       "[]"},
  };
  auto cli = shell.Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = cli.Post(c.path.c_str(), c.headers, c.body, "application/json");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.want_status) << res->body;
    // An empty want_body means the text is left open, not that the body must be empty.
    if (!c.want_body.empty()) {
      EXPECT_EQ(res->body, c.want_body);
    }
    if (c.want_status == 200 || c.want_status == 500) {
      EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    }
    if (c.want_status == 400 || c.want_status == 404 || c.want_status == 401) {
      // Parsing with exceptions off turns invalid text into a discarded value, for which
      // is_object() is false. For an object without "error" the lookup inserts null, which is not
      // a string, so both cases fail the check without throwing.
      auto body = nlohmann::json::parse(res->body, nullptr, false);
      EXPECT_TRUE(body.is_object() && body["error"].is_string()) << res->body;
    }
  }
}

TEST(BrowserShell, ServesTheDashboardWithItsTypes) {
  FakeHost host;
  RunningShell shell(host);
  struct Case {
    std::string path;
    int want_status;
    std::string want_type;
  };
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8"},
      {"/?token=" + shell.token(), 200, "text/html; charset=utf-8"},
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/assets/app.js", 200, "text/javascript"},
      {"/assets/app.css", 200, "text/css"},
      {"/icon.svg", 200, "image/svg+xml"},
      {"/assets/missing.js", 404, ""},
      {"/api/nothing", 404, ""},
  };
  auto cli = shell.Client();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = cli.Get(c.path.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.want_status);
    // Must come before the body check, which dereferences what TestAssets returns; for a missing
    // path that is nullopt.
    if (c.want_status != 200) continue;
    EXPECT_EQ(res->get_header_value("Content-Type"), c.want_type);
    // Cuts the query off before the lookup: "/?token=..." becomes "/". Without a '?' find gives
    // npos, and substr then keeps the whole path.
    EXPECT_EQ(res->body, std::string(TestAssets(c.path.substr(0, c.path.find('?')))->data));
  }
  // Even a page needs the right Host.
  auto res = cli.Get("/", {{"Host", "evil.example:" + std::to_string(shell.port())}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST(BrowserShell, EventStreamsCarryEmittedEventsToEveryPage) {
  FakeHost host;
  RunningShell shell(host);
  const std::string path = "/api/events?token=" + shell.token();

  EventReader first(shell.port(), path);
  // Waits before the second stream opens, so that a count of 2 later can only mean the second page
  // has arrived.
  ASSERT_TRUE(host.WaitDomReady(1));
  // The status the host emits on page load reaches that page.
  ASSERT_TRUE(first.WaitFor("event: health:status\ndata: {\"score\":80}\n\n")) << first.text();

  EventReader second(shell.port(), path);
  ASSERT_TRUE(host.WaitDomReady(2));
  ASSERT_TRUE(second.WaitFor("event: health:status\n"));

  // Sent only after both pages have been counted, so both streams are due to get it. The event
  // data is JSON text already, which is why an event without a payload passes "null".
  host.ctx()->EmitEvent("update:progress", R"({"percent":42})");
  host.ctx()->EmitEvent("sync:device_paired", "null");
  for (EventReader* r : {&first, &second}) {
    EXPECT_TRUE(r->WaitFor("event: update:progress\ndata: {\"percent\":42}\n\n")) << r->text();
    EXPECT_TRUE(r->WaitFor("event: sync:device_paired\ndata: null\n\n")) << r->text();
  }
  // An idle stream gets keep-alive comments.
  EXPECT_TRUE(first.WaitFor(": keep-alive\n\n"));

  // Quitting ends the open streams and then the run.
  EXPECT_EQ(shell.Stop(), "");
  // 200 also shows that httplib saw the response finish: a request that broke off with an error
  // would read -1.
  EXPECT_EQ(first.WaitEnded(), 200);
  EXPECT_EQ(second.WaitEnded(), 200);
  EXPECT_EQ(host.shutdowns(), 1);
}

TEST(BrowserShell, EventStreamNeedsTheToken) {
  FakeHost host;
  RunningShell shell(host);
  struct Case {
    std::string path;
    int want;
  };
  // The second row has a token of the right length and alphabet, so it is turned down for its
  // value and not for its form.
  const Case cases[] = {
      {"/api/events", 401},
      {"/api/events?token=" + std::string(32, 'a'), 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EventReader reader(shell.port(), c.path);
    EXPECT_EQ(reader.WaitEnded(), c.want);
  }
  auto cli = shell.Client();
  auto res =
      cli.Get(("/api/events?token=" + shell.token()).c_str(), {{"Origin", "http://evil.example"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  // None of the three refused requests may reach OnDomReady, or the host would take them for
  // loaded pages.
  EXPECT_EQ(host.dom_ready(), 0);
}

TEST(BrowserShell, TerminationSignalEndsTheRun) {
  // As the program does: block the signals before any thread starts, so the
  // shell takes them from its descriptor.
  sigset_t set, old;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // New threads inherit the mask, so the shell's threads block these signals too. With one thread
  // left unblocked, the signal could be delivered there and its default action would end the whole
  // test program.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &set, &old), 0);
  {
    FakeHost host;
    RunningShell shell(host);
    ASSERT_NE(shell.port(), 0);
    // Sent to the process, not to a thread, as a service manager or a shell's kill would do. It
    // stays pending until the shell picks it up.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(shell.WaitEnded(), "");
    EXPECT_EQ(host.shutdowns(), 1);
  }
  // Puts the mask back for later tests. The run has taken the signal by now; a SIGTERM still
  // pending would be delivered as soon as it is unblocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The address stays the same from run to run, so what the browser keeps for
// the page survives a restart; a taken port moves the run and says so.
TEST(BrowserShell, KeepsThePortOfTheLastRunWhileItIsFree) {
  lumivane::testing::TempDir tmp("lv-port");
  const std::string file = tmp.File("browser-port");
  FakeHost host;
  int first = 0;
  {
    RunningShell shell(host, 100ms, file);
    first = shell.port();
    ASSERT_GT(first, 0);
    EXPECT_EQ(shell.notice(), "");
  }
  {
    RunningShell again(host, 100ms, file);
    EXPECT_EQ(again.port(), first);
    EXPECT_EQ(again.notice(), "");
  }
  // Takes the remembered port between two runs and holds it to the end of the test, so the last
  // run cannot go back to it either.
  httplib::Server blocker;
  ASSERT_TRUE(blocker.bind_to_port("127.0.0.1", first));
  int moved = 0;
  {
    RunningShell elsewhere(host, 100ms, file);
    moved = elsewhere.port();
    EXPECT_NE(moved, first);
    EXPECT_EQ(elsewhere.notice(), "Port " + std::to_string(first) +
                                      " of the last run is in use, so the dashboard has a new "
                                      "address: the browser starts over with its theme and the "
                                      "announcements it has seen.");
  }
  // The run before has ended and freed its port while the first one is still taken. Getting the
  // moved port without a new search shows that the port file was rewritten.
  RunningShell next(host, 100ms, file);
  EXPECT_EQ(next.port(), moved) << "the new address is the one kept from then on";
}

TEST(BrowserShell, BusyPortIsAnError) {
  httplib::Server blocker;
  int port = blocker.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  FakeHost host;
  // Asks for one fixed port. Unlike a port remembered in a file, it is not replaced by a free one
  // when taken, so Run fails. It returns before serving, which is why it can be called here
  // without a thread.
  auto shell = NewBrowserShell(port);
  auto st = shell->Run(host, WindowOptions{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "listen on 127.0.0.1:" + std::to_string(port) + ": port in use or not allowed");
  EXPECT_EQ(host.startups(), 0);
}

}  // namespace
}  // namespace lumivane::platform

namespace lumivane::platform {
namespace {

// A raw loopback connection, for requests no well-behaved client sends.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves fd_ at -1, which ok() reports and the destructor skips.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // True only when the kernel took all bytes in one call. MSG_NOSIGNAL turns writing to a
  // connection the server has closed into an error return; without it SIGPIPE would end the test
  // program.
  bool Send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // What the server sent until it closed or the time ran out.
  std::string Read(std::chrono::milliseconds limit, size_t enough = SIZE_MAX) {
    // Also returns once `enough` bytes are there, and may return more, since one recv takes up to
    // 4096. Callers that only want the status pass 12, the length of "HTTP/1.1 200".
    std::string out;
    const auto deadline = SteadyClock::now() + limit;
    char buf[4096];
    while (out.size() < enough) {
      // Worked out anew each round, so a server that sends a little at a time cannot stretch the
      // wait beyond the limit.
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        // Set for an orderly close and for a reset alike, but not when the time runs out. The
        // dribbling test relies on this difference.
        closed_ = true;
        break;
      }
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool closed_ = false;
};

// Builds a complete request head with a Host the bridge accepts. Each header line in `extra` must
// end in its own "\r\n", because the final one here is the blank line that closes the head.
std::string Head(const std::string& request_line, int port, const std::string& extra = "") {
  return request_line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra + "\r\n";
}

// One call through the bridge, as the dashboard makes it; true when it
// answered 200 within the limit.
bool CallAnswers(const RunningShell& shell, std::chrono::milliseconds limit) {
  auto cli = shell.Client();
  const auto start = SteadyClock::now();
  auto res = cli.Post("/api/call/GetHealthStatus", {{"Authorization", "Bearer " + shell.token()}},
                      "[]", "application/json");
  // The limit is compared after the answer has come and does not cut a slow call short; that is
  // left to the client's timeouts. Every call uses a new connection, so it also shows that the
  // server still accepts them.
  return res && res->status == 200 && SteadyClock::now() - start < limit;
}

TEST(BrowserShellAbuse, DeeplyNestedBodyIsRefusedBeforeParsing) {
  FakeHost host;
  RunningShell shell(host);
  auto cli = shell.Client();
  // 80000 opening and as many closing brackets form valid JSON of 160000 bytes, so the refusal is
  // about depth and not about syntax.
  const std::string body = std::string(80000, '[') + std::string(80000, ']');
  auto res = cli.Post("/api/call/Echo", {{"Authorization", "Bearer " + shell.token()}}, body,
                      "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body, R"({"error":"the request body is nested too deeply"})");
  // Nesting that real arguments use still passes.
  const std::string fine = std::string(60, '[') + std::string(60, ']');
  auto ok = cli.Post("/api/call/Echo", {{"Authorization", "Bearer " + shell.token()}}, fine,
                     "application/json");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

// Refused on the request head: the server answers while the client is still
// sending, without reading the body into memory.
TEST(BrowserShellAbuse, ChunkedOrHugeBodiesAreRefusedOnTheHead) {
  FakeHost host;
  RunningShell shell(host);
  const int port = shell.port();
  struct Case {
    const char* name;
    std::string head;
    const char* want_status;
  };
  // The expected codes show the order of the checks on the head: chunked encoding is refused with
  // 400 with or without the token, while the size limit comes after the token, giving 401 without
  // it and 413 with it. 67108864 is 64 * 1024 * 1024.
  const Case cases[] = {
      {"chunked without a token",
       Head("POST /api/call/Echo HTTP/1.1", port, "Transfer-Encoding: chunked\r\n"), " 400 "},
      {"chunked with the token",
       Head("POST /api/call/Echo HTTP/1.1", port,
            "Authorization: Bearer " + shell.token() + "\r\nTransfer-Encoding: chunked\r\n"),
       " 400 "},
      {"64 MB without a token",
       Head("POST /api/call/Echo HTTP/1.1", port, "Content-Length: 67108864\r\n"), " 401 "},
      {"64 MB with the token",
       Head("POST /api/call/Echo HTTP/1.1", port,
            "Authorization: Bearer " + shell.token() + "\r\nContent-Length: 67108864\r\n"),
       " 413 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection conn(port);
    ASSERT_TRUE(conn.ok());
    // The body is left unfinished on purpose. A chunk size of 4000 is hexadecimal, 16384 bytes,
    // but only 4096 follow, and the 64 MB are not sent either, so a server that waited for the
    // body could not answer.
    ASSERT_TRUE(conn.Send(c.head + "4000\r\n" + std::string(4096, 'x')));
    const std::string reply = conn.Read(10s, 12);
    ASSERT_GE(reply.size(), 12u) << reply;
    EXPECT_EQ(reply.substr(8, 5), c.want_status) << reply;
  }
  EXPECT_TRUE(CallAnswers(shell, 5s));
}

// Thirty local connections that send a byte now and then never finish a
// request: each is cut off at the head deadline, and meanwhile the
// dashboard's calls are answered at once.
TEST(BrowserShellAbuse, DribblingConnectionsDoNotHoldUpCalls) {
  FakeHost host;
  RunningShell shell(host);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 30; ++i) {
    slow.push_back(std::make_unique<RawConnection>(shell.port()));
    ASSERT_TRUE(slow.back()->ok());
    // Starts a request line that never ends: "P", then one "O" a second. Each connection keeps
    // showing activity, so only a deadline for the whole head cuts it off, not a timeout on
    // silence.
    ASSERT_TRUE(slow.back()->Send("P"));
  }
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    while (!stop) {
      // The result is ignored, since sends fail once the server has closed a connection. The main
      // thread may be in Read on the same object meanwhile; Send changes no member, so the two do
      // not disturb each other.
      for (auto& c : slow) c->Send("O");
      std::this_thread::sleep_for(1s);
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(CallAnswers(shell, 2s)) << "call " << i;
  // Each slow connection is closed by the server once its head is late.
  for (auto& c : slow) {
    // All thirty were opened at nearly the same time and become late together, so the first Read
    // takes most of the wait and the others return soon after.
    c->Read(15s);
    EXPECT_TRUE(c->closed());
  }
  stop = true;
  dribble.join();
}

// A page that goes away gives its event stream's slot back at once, not at
// the next keep-alive: after eight pages closed, a new one gets live events.
TEST(BrowserShellAbuse, ClosedEventStreamsFreeTheirSlotsAtOnce) {
  FakeHost host;
  // Far longer than the ten seconds allowed below, so the server cannot owe its discovery of the
  // closed pages to a failed keep-alive write.
  RunningShell shell(host, /*keep_alive=*/120s);
  const std::string head =
      Head("GET /api/events?token=" + shell.token() + " HTTP/1.1", shell.port());
  {
    std::vector<std::unique_ptr<RawConnection>> pages;
    for (int i = 0; i < 8; ++i) {
      pages.push_back(std::make_unique<RawConnection>(shell.port()));
      ASSERT_TRUE(pages.back()->Send(head));
      // Reading the status before the next page is opened makes sure this slot is taken. Only then
      // is it certain that the ninth request meets eight open streams.
      ASSERT_EQ(pages.back()->Read(10s, 12).substr(0, 12), "HTTP/1.1 200") << i;
    }
    RawConnection ninth(shell.port());
    ASSERT_TRUE(ninth.Send(head));
    EXPECT_EQ(ninth.Read(10s, 12).substr(0, 12), "HTTP/1.1 503");
  }  // the eight pages close
  std::unique_ptr<RawConnection> page;
  const bool opened = lumivane::testing::Eventually(
      [&] {
        // Replaces the page of the previous try, whose connection closes with it, so refused tries
        // do not pile up. Several may be needed, as the server notices the closed pages a moment
        // after the test closes them.
        page = std::make_unique<RawConnection>(shell.port());
        return page->Send(head) && page->Read(2s, 12).substr(0, 12) == "HTTP/1.1 200";
      },
      10s);
  ASSERT_TRUE(opened);
  ASSERT_NE(host.ctx(), nullptr);
  host.ctx()->EmitEvent("update:progress", R"({"percent":40})");
  std::string got;
  EXPECT_TRUE(lumivane::testing::Eventually(
      [&] {
        // Adds up what arrives, since the event can be split over several reads.
        got += page->Read(100ms);
        return got.find("data: {\"percent\":40}") != std::string::npos;
      },
      10s))
      << got;
}

TEST(BrowserShellAbuse, EventStreamsAndConnectionsAreCapped) {
  FakeHost host;
  RunningShell shell(host);
  std::vector<std::unique_ptr<RawConnection>> streams;
  // Sends all the requests before any answer is read, so that they compete for the slots instead
  // of coming one by one.
  for (int i = 0; i < 200; ++i) {
    auto c = std::make_unique<RawConnection>(shell.port());
    ASSERT_TRUE(c->ok()) << i;
    c->Send(Head("GET /api/events?token=" + shell.token() + " HTTP/1.1", shell.port()));
    streams.push_back(std::move(c));
  }
  int open = 0, refused = 0;
  for (auto& c : streams) {
    const std::string reply = c->Read(10s, 12);
    if (reply.rfind("HTTP/1.1 200", 0) == 0)
      ++open;
    else if (reply.rfind("HTTP/1.1 503", 0) == 0)
      ++refused;
  }
  EXPECT_LE(open, 8);
  EXPECT_GE(open, 1);
  // Every connection must get one of the two answers. One that was dropped silently or answered
  // otherwise is in neither count and makes the sum fall short of 200.
  EXPECT_EQ(open + refused, 200);
  // The accepted streams are still open at this point, so they must not use up what ordinary calls
  // need.
  EXPECT_TRUE(CallAnswers(shell, 2s));
}

}  // namespace
}  // namespace lumivane::platform

namespace lumivane::platform {
namespace {

// An unprivileged user for the other local user of these tests; switching to
// it needs root.
constexpr uid_t kOtherUid = 65534;

// The tests check this before they fork, because BecomeUser can only switch to another user with
// root's rights.
bool CanActAsAnotherUser() { return ::geteuid() == 0; }

// In a forked child: becomes `uid` (when it is not already ours). Only system
// calls from here on: the parent has threads.
void BecomeUser(uid_t uid) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Staying the same user needs no privilege, so the cases for the owner's own user also run
  // without root.
  if (uid == ::geteuid()) return;
  // The user id changes last: once root is given up, the groups can no longer be changed. The exit
  // code 3 tells this failure from those of the callers.
  if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
}

// With SOCK_NONBLOCK in `flags` the connect may still be under way when this returns, which
// EINPROGRESS reports and which counts as success. Makes system calls only, so a forked child can
// use it.
int OpenLoopback(int port, int flags) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | flags, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A process of user `uid` that keeps `count` connections to the port open,
// each having sent the first byte of a request, and opens a new one for
// every connection the server closes, until the object goes.
class ConnectionHolder {
 public:
  // Size of the arrays in Hold; the count passed to the constructor must not exceed it.
  static constexpr int kMax = 400;

  // Two pipes link parent and child: over `ready` the child reports that its connections are open,
  // and closing `stop` tells it to end. If a pipe cannot be made, ok() stays false.
  ConnectionHolder(int port, int count, uid_t uid) {
    int ready[2], stop[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(stop, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(stop[1]);
      BecomeUser(uid);
      // Does not return, so the child cannot run on into the parent's part of the constructor or
      // into the rest of the test.
      Hold(port, count, ready[1], stop[0]);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_fd_ = stop[1];
    char c = 0;
    // Blocks until the child has opened all its connections. If the child dies first, the last
    // write end closes with it and read returns 0, which leaves ok() false.
    ok_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~ConnectionHolder() {
    // Nothing is written to the pipe; closing its write end is the message, and the child sees it
    // as a hang-up. This has to come before waitpid, which would otherwise wait for a child that
    // goes on holding.
    if (stop_fd_ >= 0) ::close(stop_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }

 private:
  [[noreturn]] static void Hold(int port, int count, int ready_fd, int stop_fd) {
    // Fixed arrays on the stack, because after a fork from a program with threads another thread
    // may have held the allocator's lock.
    int fds[kMax];
    pollfd polls[kMax + 1];
    auto open_one = [port](int* fd) {
      *fd = OpenLoopback(port, SOCK_NONBLOCK);
      if (*fd >= 0) (void)::send(*fd, "G", 1, MSG_NOSIGNAL);
    };
    for (int i = 0; i < count; ++i) open_one(&fds[i]);
    if (::write(ready_fd, "r", 1) != 1) ::_exit(6);
    for (;;) {
      // A connection that could not be opened is -1 here. poll skips negative descriptors and
      // reports no events for them, so such entries do no harm and are tried again below, at the
      // latest after the 100 ms timeout.
      for (int i = 0; i < count; ++i) polls[i] = {fds[i], POLLIN, 0};
      polls[count] = {stop_fd, POLLIN, 0};
      if (::poll(polls, static_cast<nfds_t>(count + 1), 100) < 0 && errno != EINTR) ::_exit(4);
      if (polls[count].revents != 0) ::_exit(0);
      for (int i = 0; i < count; ++i) {
        // Leaves quiet connections alone. What gets past this line is either an entry that is -1
        // or a connection with data, a close or an error.
        if (fds[i] >= 0 && polls[i].revents == 0) continue;
        char buf[512];
        if (fds[i] >= 0 && (polls[i].revents & POLLIN) && ::recv(fds[i], buf, sizeof buf, 0) > 0)
          continue;  // a reply; the close follows
        if (fds[i] >= 0) ::close(fds[i]);
        open_one(&fds[i]);
      }
    }
  }

  pid_t pid_ = -1;
  int stop_fd_ = -1;
  bool ok_ = false;
};

// Both ways of telling who owns the other end of a loopback connection name
// the user whose process connected.
TEST(LoopbackPeer, NamesTheUserOfTheConnectingProcess) {
  if (!CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as a second user";
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // The address was bound with port 0, so the kernel chose one; this reads it back for the child
  // to connect to.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);

  // Looks up root and the other user in turn, so a lookup that always named the calling user would
  // fail the first round.
  for (uid_t uid : {kOtherUid, ::geteuid()}) {
    int done[2];
    ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(done[1]);
      BecomeUser(uid);
      const int fd = OpenLoopback(port, 0);
      char c;
      // Keeps the connection open while the parent looks up its owner. read returns 0 when the
      // parent closes its write end; the child has closed its own copy above, or that end would
      // never be seen.
      if (::read(done[0], &c, 1) < 0) ::_exit(6);  // until the parent has looked
      ::_exit(fd >= 0 ? 0 : 5);
    }
    ::close(done[0]);
    const int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(conn, 0);
    for (PeerLookup how : {PeerLookup::kSockDiag, PeerLookup::kProcTable, PeerLookup::kAny}) {
      SCOPED_TRACE(static_cast<int>(how));
      const auto got = LoopbackPeerUid(conn, how);
      ASSERT_TRUE(got.has_value()) << "uid " << uid;
      EXPECT_EQ(*got, uid);
    }
    ::close(done[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A non-zero code tells which step failed in the child: 3 switching the user, 5 connecting, 6
    // waiting on the pipe.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(conn);
  }
  ::close(listener);
}

// Another user's connection is closed before a byte of it is read: no page,
// no answer at all.
TEST(BrowserShellAbuse, AnotherUsersConnectionIsClosedUnanswered) {
  if (!CanActAsAnotherUser()) GTEST_SKIP() << "needs root to act as a second user";
  FakeHost host;
  RunningShell shell(host);
  // Built before the fork, so the child only has to send bytes that exist already and needs no
  // memory of its own.
  const std::string head = Head("GET / HTTP/1.1", shell.port());
  int reply[2];
  ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(reply[0]);
    BecomeUser(kOtherUid);
    const int fd = OpenLoopback(shell.port(), 0);
    if (fd < 0) ::_exit(5);
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    char buf[256];
    ssize_t n;
    // Passes on whatever the server answers, so that the parent can check it. The loop ends when
    // the server closes the connection or resets it.
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
      if (::write(reply[1], buf, static_cast<size_t>(n)) != n) ::_exit(6);
    ::_exit(0);
  }
  ::close(reply[1]);
  std::string got;
  char buf[256];
  ssize_t n;
  while ((n = ::read(reply[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(reply[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Means something only together with the exit code: 0 shows that the child did connect, so the
  // empty text is the server's silence and not a failed connection.
  EXPECT_EQ(got, "");
  // The owner's own page still loads.
  auto res = shell.Client().Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

// 300 connections that never finish a request, reopened as soon as the
// server cuts them: from another user they are refused at once, from the
// owner's user they cannot crowd out the calls; either way the dashboard's
// calls are answered.
TEST(BrowserShellAbuse, HeldConnectionsDoNotStarveTheDashboard) {
  for (uid_t uid : {kOtherUid, ::geteuid()}) {
    // Without root only the round for the owner's own user is run, so the test still checks
    // something.
    if (uid == kOtherUid && !CanActAsAnotherUser()) continue;
    SCOPED_TRACE(uid == kOtherUid ? "another user" : "the same user");
    FakeHost host;
    RunningShell shell(host);
    // Declared after the shell and so destroyed first: the child is gone before the shell stops.
    ConnectionHolder holder(shell.port(), 300, uid);
    ASSERT_TRUE(holder.ok());
    int answered = 0;
    for (int i = 0; i < 40; ++i) answered += CallAnswers(shell, 5s) ? 1 : 0;
    // Two of the 40 calls may fail or take longer than five seconds, since all of them compete
    // with 300 connections being reopened.
    EXPECT_GE(answered, 38);
  }
}

// For the desktop window the bridge serves on a Unix socket in a private
// folder: the announcement names it, calls need the token, a process of
// another user is refused even when the file modes would let it in, and the
// socket is gone when the run ends.
TEST(BrowserShell, ServesTheWindowOnAPrivateUnixSocket) {
  lumivane::testing::TempDir dir("lv-bridge");
  FakeHost host;
  BrowserShellConfig config;
  config.assets = TestAssets;
  config.unix_socket_dir = dir.str();
  Mailbox<std::string> line;
  // The mailbox is captured by reference, so it has to exist until the run thread has been joined
  // at the end of the test.
  config.announce = [&line](const std::string& l) { line.Put(l); };
  auto shell = NewBrowserShell(std::move(config));
  std::thread run([&] { (void)shell->Run(host, WindowOptions{}); });
  auto announced = line.Take(SteadyClock::now() + kDeadline);
  ASSERT_TRUE(announced);
  const std::string path = dir.str() + "/bridge.sock";
  std::smatch m;
  ASSERT_TRUE(std::regex_match(*announced, m,
                               std::regex(R"(^Dashboard: unix:(.+)/\?token=([0-9a-f]{32})$)")))
      << *announced;
  EXPECT_EQ(m[1].str(), path);
  const std::string token = m[2];
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps only the permission bits; st_mode also holds the file type, which here says socket.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With AF_UNIX httplib takes the host text as the path of the socket, and the port plays no part
  // in connecting.
  httplib::Client cli(path, 80);
  cli.set_address_family(AF_UNIX);
  auto res =
      cli.Post("/api/call/Echo", {{"Authorization", "Bearer " + token}}, "[1]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "[1]");
  res = cli.Post("/api/call/Echo", "[1]", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);

  if (CanActAsAnotherUser()) {
    // Opened up by hand: the server still asks the kernel who connects.
    ::chmod(dir.str().c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    // A page needs no token, and the Host is not looked at on this socket, so only the connecting
    // user can be the reason for getting no answer.
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The structure was zeroed, so the path stays terminated as long as it is shorter than
    // sun_path, 108 bytes on Linux. Filled in before the fork, like the request head.
    std::memcpy(addr.sun_path, path.data(), path.size());
    int reply[2];
    ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(reply[0]);
      BecomeUser(kOtherUid);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(5);
      (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      char buf[256];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
        if (::write(reply[1], buf, static_cast<size_t>(n)) != n) ::_exit(6);
      ::_exit(0);
    }
    ::close(reply[1]);
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(reply[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    ::close(reply[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, "");
  }

  ASSERT_NE(host.ctx(), nullptr);
  host.ctx()->Quit();
  run.join();
  // access fails when the path no longer exists, so a result of 0 would mean the ended run had
  // left its socket file.
  EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket stays behind";
}

}  // namespace
}  // namespace lumivane::platform
