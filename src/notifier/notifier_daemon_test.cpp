#include "notifier/notifier_daemon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <vector>

#include "common/test_support.h"
#include "notifier/testing/fake_helper.h"
#include "notifier/testing/fake_link_clock.h"

namespace lumivane::notifier {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::Eventually;
using lumivane::testing::TempDir;
using testing::FakeHelper;
using testing::FakeLauncher;
using testing::FakeLinkClock;
namespace fs = std::filesystem;

// Fast timings for tests: the retry pauses run in milliseconds, and the
// watchdog stays out of the way unless a test turns it on.
link::LinkTimings FastTimings() {
  link::LinkTimings t;
  t.retry_pause = 10ms;
  t.launch_pause = 40ms;
  t.listen_retry = 40ms;
  t.reconnect = 40ms;
  t.heartbeat = 1h;
  t.hb_timeout = 1h;
  t.watchdog_period = 1h;
  return t;
}

PipeMsg ShowMsg(const std::string& type = "eye") {
  PipeMsg m;
  m.id = link::NewRequestId();
  m.op = "show";
  m.mode = "alert";
  m.type = type;
  m.title = "Eye break";
  return m;
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    helper_path_ = dir_.File("lumivane-notify");
    std::ofstream(helper_path_) << "#!/bin/true\n";
    socket_path_ = dir_.File("test-notify.sock");
  }

  // With a clock the daemon's waits end only when the test moves it.
  std::shared_ptr<NotifierDaemon> StartDaemon(link::LinkTimings timings = FastTimings(),
                                              link::LinkClock* clock = nullptr) {
    NotifierDaemonOptions o;
    o.clock = clock;
    o.socket_path = socket_path_;
    o.helper_path = helper_path_;
    o.timings = timings;
    o.launcher = launcher_;
    if (peer_uid_) o.peer_uid = *peer_uid_;
    return NotifierDaemon::Create(o);
  }

  // Connects a fake helper and waits until the daemon has taken it.
  std::unique_ptr<FakeHelper> ConnectHelper(NotifierDaemon& d) {
    auto h = std::make_unique<FakeHelper>();
    EXPECT_TRUE(h->Connect(socket_path_));
    EXPECT_TRUE(Eventually([&] { return d.Connected(); }));
    return h;
  }

  int BadLines() const {
    int n = 0;
    for (const auto& l : logs_.Lines()) {
      if (l.rfind("[pipe-darwin] bad msg: ", 0) == 0) ++n;
    }
    return n;
  }

  // Moves the fake clock in steps until cond holds (false when it does not
  // within a generous real deadline).
  bool AdvanceUntil(const std::function<bool()>& cond, Duration step) {
    return Eventually([&] {
      if (cond()) return true;
      clock_.Advance(step);
      return cond();
    });
  }

  static std::future<Result<ShowOutcome>> ShowAsync(NotifierDaemon& d, PipeMsg msg,
                                                    Duration ready = 10s, Duration result = 10s,
                                                    std::function<void()> on_ready = nullptr) {
    return std::async(std::launch::async, [&d, msg, ready, result, on_ready] {
      return d.Show(nullptr, ready, result, {on_ready}, msg);
    });
  }

  lumivane::testing::LogCapture logs_;
  TempDir dir_{"lumivane-notifier-test"};
  FakeLinkClock clock_;
  std::string helper_path_;
  std::string socket_path_;
  std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
  std::optional<uid_t> peer_uid_;
};

TEST_F(DaemonTest, ListensOwnerOnlyAndLaunchesTheHelperWithItsArguments) {
  auto d = StartDaemon();
  auto start = launcher_->WaitStart(1);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->binary, helper_path_);
  EXPECT_EQ(start->args, (std::vector<std::string>{"--namespace", "lumivane", "--daemon", "--pipe",
                                                   socket_path_}));
  ASSERT_TRUE(Eventually([&] { return fs::exists(socket_path_); }));
  struct stat st {};
  ASSERT_EQ(stat(socket_path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // While a helper is connected nobody else can connect: the file is gone.
  auto h = ConnectHelper(*d);
  EXPECT_FALSE(fs::exists(socket_path_));
  EXPECT_TRUE(logs_.Contains("[pipe-darwin] lumivane-notify connected"));
}

TEST_F(DaemonTest, ShowDeliversAndReturnsTheHelpersCode) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  std::atomic<int> ready_calls{0};
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg, 10s, 10s, [&] { ++ready_calls; });
  auto got = h->Next();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, msg);
  h->Ready(*msg.id);
  h->Ready(*msg.id);  // a second ready is ignored
  h->Result(*msg.id, 0);
  auto r = fut.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (ShowOutcome{0, NotifyEnd::kAnswered}));
  EXPECT_EQ(ready_calls, 1);
  EXPECT_EQ(d->PendingCount(), 0u);
}

TEST_F(DaemonTest, NoHelperMeansThreeAttemptsThenAnError) {
  auto d = StartDaemon();
  auto r = d->Show(nullptr, 1s, 1s, {}, ShowMsg());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "pipe: no helper connection after 3 attempts");
  // The helper recorded at the first listening cycle still counts as running.
  EXPECT_EQ(launcher_->Starts(), 1u);
  EXPECT_EQ(d->PendingCount(), 0u);
}

TEST_F(DaemonTest, MissingHelperBinaryIsLoggedOnEveryAttemptThatNeedsIt) {
  fs::remove(helper_path_);
  auto d = StartDaemon();
  auto r = d->Show(nullptr, 1s, 1s, {}, ShowMsg());
  ASSERT_FALSE(r);
  EXPECT_EQ(launcher_->Starts(), 0u);
  int not_found = 0;
  for (const auto& l : logs_.Lines()) {
    if (l == "[pipe-darwin] lumivane-notify binary not found") ++not_found;
  }
  EXPECT_GE(not_found, 3);  // the listening cycle and attempts 1 and 2
}

TEST_F(DaemonTest, ReadyMissedOnceThenAnsweredOnTheSecondAttemptWithTheSameId) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg, /*ready=*/200ms, 10s);
  auto first = h->Next();
  ASSERT_TRUE(first);
  // No ready for the first delivery: the same message comes again.
  auto second = h->Next();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(second->id, msg.id);
  h->Ready(*msg.id);
  h->Result(*msg.id, 2);
  auto r = fut.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kAnswered}));
}

TEST_F(DaemonTest, NeverReadyFailsAfterThreeDeliveries) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto r = d->Show(nullptr, 50ms, 10s, {}, ShowMsg());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "pipe: delivery failed after 3 attempts");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(h->Next(1s)) << "delivery " << i + 1;
  EXPECT_FALSE(h->Next(100ms));
}

TEST_F(DaemonTest, ReadyWithoutResultIsDismissedAndEndsWithoutAnAnswer) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg, 10s, /*result=*/100ms);
  ASSERT_TRUE(h->Next());
  h->Ready(*msg.id);
  auto dismiss = h->Next();
  ASSERT_TRUE(dismiss);
  EXPECT_EQ(*dismiss, (PipeMsg{.id = msg.id, .op = "dismiss"}));
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kNoAnswer}));
  // A late result for the forgotten id changes nothing.
  h->Result(*msg.id, 0);
  EXPECT_EQ(d->PendingCount(), 0u);
}

TEST_F(DaemonTest, TwoRequestsAnsweredOutOfOrderGetTheirOwnCodes) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto a = ShowMsg("eye");
  auto b = ShowMsg("sitting");
  auto fa = ShowAsync(*d, a);
  ASSERT_TRUE(h->Next());
  auto fb = ShowAsync(*d, b);
  ASSERT_TRUE(h->Next());
  ASSERT_TRUE(Eventually([&] { return d->PendingCount() == 2; }));
  h->Ready(*a.id);
  h->Ready(*b.id);
  h->Result(*b.id, 2);
  h->Result("unknown-id", 0);
  ASSERT_EQ(fb.wait_for(10s), std::future_status::ready);
  h->Result(*a.id, 0);
  auto ra = fa.get();
  auto rb = fb.get();
  ASSERT_TRUE(ra && rb);
  EXPECT_EQ(*ra, (ShowOutcome{0, NotifyEnd::kAnswered}));
  EXPECT_EQ(*rb, (ShowOutcome{2, NotifyEnd::kAnswered}));
}

TEST_F(DaemonTest, DisconnectAfterReadyEndsWithoutAnAnswer) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg);
  ASSERT_TRUE(h->Next());
  h->Ready(*msg.id);
  ASSERT_TRUE(Eventually([&] { return fut.wait_for(0ms) != std::future_status::ready; }));
  h->Close();
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kNoAnswer}));
  // The daemon listens again and takes the next helper.
  auto h2 = ConnectHelper(*d);
  EXPECT_TRUE(d->Connected());
}

TEST_F(DaemonTest, DisconnectBeforeReadyRetriesOnTheNextConnection) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg, 10s, 10s);
  ASSERT_TRUE(h->Next());
  h->Close();
  auto h2 = ConnectHelper(*d);
  auto again = h2->Next();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, msg.id);
  h2->Ready(*msg.id);
  h2->Result(*msg.id, 0);
  auto r = fut.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (ShowOutcome{0, NotifyEnd::kAnswered}));
}

TEST_F(DaemonTest, BadLinesAreLoggedAndSkipped) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto fut = ShowAsync(*d, msg);
  ASSERT_TRUE(h->Next());
  h->SendRaw("not json\n{\"id\":7,\"ev\":\"ready\"}\n\n{}\r\n");
  h->SendRaw("{\"id\":\"" + *msg.id + "\",\"ev\":\"result\"}\n");  // no code: not an answer
  h->SendRaw("{\"id\":\"" + *msg.id + "\",\"ev\":\"rea");
  h->SendRaw("dy\"}\r\n{\"id\":\"" + *msg.id + "\",\"ev\":\"result\",\"code\":2,\"x\":1}\n");
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kAnswered}));
  EXPECT_TRUE(logs_.Contains("[pipe-darwin] bad msg: "));
}

TEST_F(DaemonTest, ARequestThatCannotBeEncodedFailsAloneAndTheLinkStays) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto open = ShowMsg("eye");
  auto fut_open = ShowAsync(*d, open);
  ASSERT_TRUE(h->Next());
  h->Ready(*open.id);

  auto huge = ShowMsg("sitting");
  huge.message = std::string(70 * 1024, 'x');
  auto r = d->Show(nullptr, 10s, 10s, {}, huge);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("over the line limit"), std::string::npos) << r.error().message;
  EXPECT_TRUE(d->Connected());

  // The open card still answers over the same connection.
  h->Result(*open.id, 0);
  auto ro = fut_open.get();
  ASSERT_TRUE(ro);
  EXPECT_EQ(*ro, (ShowOutcome{0, NotifyEnd::kAnswered}));
}

TEST_F(DaemonTest, OverlongLineEndsTheConnection) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  h->SendRaw(std::string(70 * 1024, 'a') + "\n");
  EXPECT_TRUE(h->WaitClosedByPeer());
}

TEST_F(DaemonTest, WatchdogKillsASilentHelperAndANewOneStarts) {
  auto t = FastTimings();
  t.hb_timeout = 150ms;
  t.watchdog_period = 50ms;
  auto d = StartDaemon(t, &clock_);
  auto first = launcher_->WaitStart(1);
  ASSERT_TRUE(first);
  auto h = ConnectHelper(*d);
  ASSERT_TRUE(AdvanceUntil([&] { return h->WaitClosedByPeer(0ms); }, 50ms));
  EXPECT_TRUE(first->process->Killed());
  EXPECT_TRUE(logs_.Contains("[pipe-darwin] heartbeat timeout (since="));
  // The next listening cycle starts a fresh helper, which can connect.
  ASSERT_TRUE(launcher_->WaitStart(2));
  auto h2 = ConnectHelper(*d);
  EXPECT_TRUE(d->Connected());
}

TEST_F(DaemonTest, HeartbeatsKeepTheHelperAlive) {
  auto t = FastTimings();
  t.hb_timeout = 600ms;
  t.watchdog_period = 50ms;
  auto d = StartDaemon(t, &clock_);
  auto h = ConnectHelper(*d);
  // With a helper connected the watchdog is the clock's only waiter.
  ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1; }));
  for (int i = 1; i <= 30; ++i) {
    SCOPED_TRACE(i);
    // A line the daemon cannot read after each beat tells when it has read
    // the beat.
    h->Send({.ev = "hb"});
    h->SendRaw("beat read\n");
    ASSERT_TRUE(Eventually([&] { return BadLines() == i; }));
    clock_.Advance(50ms);
    // The watchdog has looked and waits for its next period.
    ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 1; }));
  }
  EXPECT_TRUE(d->Connected());
  EXPECT_FALSE(launcher_->WaitStart(1)->process->Killed());
  EXPECT_FALSE(logs_.Contains("heartbeat timeout"));
}

TEST_F(DaemonTest, AHelperThatKeepsDyingIsStartedLessAndLessOften) {
  launcher_->die_at_once = true;
  auto t = FastTimings();
  t.launch_pause = 20ms;  // the daemon also looks for a dead helper this often
  t.launch_backoff_max = 160ms;
  auto d = StartDaemon(t, &clock_);
  // Listening, the daemon waits for a connection and the watchdog for its
  // period: two waiters on the clock. Each step ends the listening wait once.
  auto step = [&] {
    if (!Eventually([&] { return clock_.Waiters() == 2; })) return false;
    clock_.Advance(20ms);
    return true;
  };
  ASSERT_TRUE(Eventually([&] { return launcher_->Starts() >= 4 || !step(); }));
  ASSERT_TRUE(launcher_->WaitStart(4));
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(step());
  ASSERT_TRUE(Eventually([&] { return clock_.Waiters() == 2; }));
  // Every 20 ms would be 50 starts; backing off 20, 40, 80, 160 ms... a dozen.
  EXPECT_LE(launcher_->Starts(), 12u);
  EXPECT_TRUE(
      logs_.Contains("[pipe-darwin] lumivane-notify keeps ending soon after it starts; "
                     "next start in"));
}

TEST_F(DaemonTest, WatchdogKillWhileWaitingForTheResultEndsWithoutAnAnswer) {
  auto t = FastTimings();
  t.hb_timeout = 100ms;  // 200 ms while a request waits
  t.watchdog_period = 50ms;
  auto d = StartDaemon(t, &clock_);
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  std::atomic<bool> on_screen{false};
  auto fut = ShowAsync(*d, msg, 10s, 10s, [&] { on_screen = true; });
  ASSERT_TRUE(h->Next());
  h->Ready(*msg.id);
  ASSERT_TRUE(Eventually([&] { return on_screen.load(); }));
  ASSERT_TRUE(AdvanceUntil([&] { return fut.wait_for(0ms) == std::future_status::ready; }, 50ms));
  auto r = fut.get();
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kNoAnswer}));
  EXPECT_TRUE(logs_.Contains("[pipe-darwin] heartbeat timeout (since="));
}

TEST_F(DaemonTest, AHelperThatDiesIsStartedAgain) {
  auto d = StartDaemon();
  auto first = launcher_->WaitStart(1);
  ASSERT_TRUE(first);
  auto h = ConnectHelper(*d);
  first->process->Kill();  // the process ends...
  h->Close();              // ...and with it its connection
  ASSERT_TRUE(launcher_->WaitStart(2));
  auto h2 = ConnectHelper(*d);
  EXPECT_TRUE(d->Connected());
}

TEST_F(DaemonTest, SendDismissWithoutAConnectionSaysNotConnected) {
  auto d = StartDaemon();
  auto st = d->sendDismiss("abc");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "not connected");
}

TEST_F(DaemonTest, StopEndsWaitingRequestsAndKillsTheHelper) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto handle = d->NotifyHandle(10s, 10s, msg);
  ASSERT_TRUE(h->Next());
  h->Ready(*msg.id);
  ASSERT_TRUE(handle.Ready->Take(std::chrono::steady_clock::now() + 10s));
  d->Stop();
  auto exit = handle.Exit->Take(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (ShowOutcome{-1, NotifyEnd::kUndelivered}));
  EXPECT_TRUE(launcher_->WaitStart(1)->process->Killed());
  EXPECT_TRUE(h->WaitClosedByPeer());
  EXPECT_TRUE(logs_.Contains("[pipe-darwin] Show(eye) err: pipe: daemon stopped"));
  auto after = d->Show(nullptr, 1s, 1s, {}, ShowMsg());
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, "pipe: daemon stopped");
}

TEST_F(DaemonTest, HandleReportsReadyThenTheCode) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto handle = d->NotifyHandle(10s, 10s, msg);
  ASSERT_TRUE(h->Next());
  EXPECT_FALSE(handle.Ready->Ready());
  h->Ready(*msg.id);
  EXPECT_TRUE(handle.Ready->Take(std::chrono::steady_clock::now() + 10s));
  h->Result(*msg.id, 0);
  auto exit = handle.Exit->Take(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (ShowOutcome{0, NotifyEnd::kAnswered}));
  // Killing a finished request only sends a dismiss the helper ignores.
  handle.Kill();
  auto dismiss = h->Next();
  ASSERT_TRUE(dismiss);
  EXPECT_EQ(dismiss->op, "dismiss");
}

TEST_F(DaemonTest, KillWithdrawsTheRequestAndDismissesTheCard) {
  auto d = StartDaemon();
  auto h = ConnectHelper(*d);
  auto msg = ShowMsg();
  auto handle = d->NotifyHandle(10s, 10s, msg);
  ASSERT_TRUE(h->Next());
  h->Ready(*msg.id);
  ASSERT_TRUE(handle.Ready->Take(std::chrono::steady_clock::now() + 10s));
  handle.Kill();
  auto exit = handle.Exit->Take(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (ShowOutcome{-1, NotifyEnd::kUndelivered}));
  auto dismiss = h->Next();
  ASSERT_TRUE(dismiss);
  EXPECT_EQ(*dismiss, (PipeMsg{.id = msg.id, .op = "dismiss"}));
  EXPECT_TRUE(logs_.Contains("pipe: show cancelled"));
}

TEST_F(DaemonTest, PeerOfAnotherUserIsRefused) {
  peer_uid_ = getuid() + 4242;  // we expect someone else: our own peer is a stranger
  auto d = StartDaemon();
  FakeHelper h;
  ASSERT_TRUE(h.Connect(socket_path_));
  EXPECT_TRUE(h.WaitClosedByPeer());
  EXPECT_FALSE(d->Connected());
  EXPECT_TRUE(Eventually([&] { return logs_.Contains("[pipe-darwin] refused connection: "); }));
}

// A process that really runs as another user is refused even when the
// socket file's mode would let it in.
TEST_F(DaemonTest, ProcessOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  chmod(dir_.str().c_str(), 0755);
  auto d = StartDaemon();
  ASSERT_TRUE(Eventually([&] { return fs::exists(socket_path_); }));
  ASSERT_EQ(chmod(socket_path_.c_str(), 0666), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Connect as "nobody" and report how the connection ended: 0 = closed
    // by the daemon, other values = could not test.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    unsigned len = 0;
    if (!link::MakeUnixAddress(socket_path_, &addr, &len)) _exit(11);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) _exit(12);
    char c;
    ssize_t n = recv(fd, &c, 1, 0);
    _exit(n == 0 ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Eventually([&] { return logs_.Contains("peer runs as user 65534"); }));
  // Our own helper is still welcome afterwards.
  auto h = ConnectHelper(*d);
  EXPECT_TRUE(d->Connected());
}

TEST(Namespace, NormalisesToSocketNames) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"lumivane", "lumivane"},
      {"lumivane-dev", "lumivane_dev"},
      {"  Lumi.Vane_X ", "lumi_vane_x"},
      {"a/b c!é", "abc"},
      {"", "lumivane"},
      {" !!! ", "lumivane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalizeNotifierNamespace(c.in), c.want);
  }
  EXPECT_EQ(NotifierSocketPath("lumivane", nullptr, 1000),
            "/tmp/lumivane-1000/lumivane-notify.sock");
  EXPECT_EQ(NotifierSocketPath("lumivane-dev", "", 1000),
            "/tmp/lumivane-1000/lumivane_dev-notify.sock");
  EXPECT_EQ(NotifierSocketPath("lumivane-dev", "relative", 0),
            "/tmp/lumivane-0/lumivane_dev-notify.sock");
  EXPECT_EQ(NotifierSocketPath("lumivane", "/run/user/1000/"),
            "/run/user/1000/lumivane-notify.sock");
  EXPECT_EQ(NotifierSocketPath("lumivane-dev", "/run/user/1000"),
            "/run/user/1000/lumivane_dev-notify.sock");
}

// Without a runtime folder the socket lives in a /tmp folder of its own that
// another user cannot have prepared.
TEST(PrivateSocketDir, CreatedPrivateAndRefusedWhenNotOurs) {
  TempDir dir;
  const std::string fresh = dir.File("fresh");
  ASSERT_TRUE(link::EnsurePrivateSocketDir(fresh));
  struct stat st {};
  ASSERT_EQ(::lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(link::EnsurePrivateSocketDir(fresh)) << "an existing private folder is fine";

  const std::string open = dir.File("open");
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  const std::string link = dir.File("link");
  fs::create_directory_symlink(fresh, link);
  const std::string file = dir.File("file");
  std::ofstream(file) << "x";
  for (const auto& bad : {open, link, file}) {
    SCOPED_TRACE(bad);
    auto st2 = link::EnsurePrivateSocketDir(bad);
    ASSERT_FALSE(st2);
    EXPECT_NE(st2.error().message.find("refusing to put the socket there"), std::string::npos);
  }
  // A private folder of another user.
  EXPECT_FALSE(link::EnsurePrivateSocketDir(fresh, getuid() + 1));
}

// A folder in the way of the socket's usual one (open to others, another
// user's, not a folder) does not cut the link: the socket gets a fresh
// private folder beside it, with a name no one can guess, and the reason is
// told.
TEST(PrivateSocketDir, AFolderInTheWayGivesAFreshPrivateOne) {
  TempDir dir;
  std::string refused = "stale";
  const std::string ours = dir.File("lumivane-0");
  auto got = link::PrivateSocketDirOrFresh(ours, &refused);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, ours);
  EXPECT_EQ(refused, "");

  const std::string open = dir.File("open");
  fs::create_directory(open);
  ::chmod(open.c_str(), 0777);
  const std::string file = dir.File("file");
  std::ofstream(file) << "x";
  std::vector<std::string> in_the_way = {open, file};
  if (::geteuid() == 0) {
    const std::string theirs = dir.File("theirs");
    fs::create_directory(theirs);
    ::chmod(theirs.c_str(), 0700);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    in_the_way.push_back(theirs);
  }
  std::vector<std::string> made;
  for (const auto& bad : in_the_way) {
    SCOPED_TRACE(bad);
    got = link::PrivateSocketDirOrFresh(bad, &refused);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->rfind(bad + "-", 0), 0u) << *got;
    EXPECT_EQ(got->size(), bad.size() + 7);
    struct stat st {};
    ASSERT_EQ(::lstat(got->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_NE(refused.find("refusing to put the socket there"), std::string::npos) << refused;
    made.push_back(*got);
  }
  // Each time a new one.
  got = link::PrivateSocketDirOrFresh(open, &refused);
  ASSERT_TRUE(got);
  EXPECT_NE(*got, made[0]);
}

TEST(BinaryPath, NextToTheExecutableThenTheBuildFolder) {
  TempDir dir;
  const std::string app = dir.File("app");
  const std::string work = dir.File("work");
  fs::create_directories(app);
  fs::create_directories(work + "/build/bin");
  // Nothing there yet.
  EXPECT_EQ(getNotifyBinaryPath(app + "/lumivane", work), "");
  // An empty file does not count.
  std::ofstream(work + "/build/bin/lumivane-notify").close();
  EXPECT_EQ(getNotifyBinaryPath(app + "/lumivane", work), "");
  std::ofstream(work + "/build/bin/lumivane-notify") << "x";
  EXPECT_EQ(getNotifyBinaryPath(app + "/lumivane", work), work + "/build/bin/lumivane-notify");
  std::ofstream(app + "/lumivane-notify") << "x";
  EXPECT_EQ(getNotifyBinaryPath(app + "/lumivane", work), app + "/lumivane-notify");
  // Relative executable paths are resolved against the working directory.
  EXPECT_EQ(getNotifyBinaryPath("./app/lumivane", dir.str()), app + "/lumivane-notify");
  EXPECT_EQ(getNotifyBinaryPath("app/lumivane", dir.str()), app + "/lumivane-notify");
}

TEST(FormatSeconds, ReadsLikeADuration) {
  EXPECT_EQ(FormatSeconds(0), "0s");
  EXPECT_EQ(FormatSeconds(31), "31s");
  EXPECT_EQ(FormatSeconds(65), "1m5s");
  EXPECT_EQ(FormatSeconds(3603), "1h0m3s");
}

}  // namespace
}  // namespace lumivane::notifier
