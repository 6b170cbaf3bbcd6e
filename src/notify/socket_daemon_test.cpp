/*
 * Drives a real SocketDaemon over a Unix socket, with a TestServer as the main program and a fake
 * window manager in place of the screen. A show travels from the server through the daemon's I/O
 * thread and the main-thread loop to the fake, which stores the card's callbacks; the test then
 * fires them and reads the events at the server. Three threads are therefore at work besides the
 * server's own doings, and tests wait for conditions instead of assuming timing.
 */
#include "notify/socket_daemon.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "common/test_support.h"
#include "notify/testing/test_server.h"

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;
using link::PipeMsg;
using testing::TestServer;

// Records what the socket client asks of the windows; the test plays the user.
class FakeWindowManager final : public WindowManager {
 public:
  // Keeps the callbacks with the configuration, so a test can report ready or a result long after
  // show() has returned, even over a later connection.
  struct Card {
    ShowConfig config;
    std::function<void()> onReady;
    std::function<void(int)> onResult;
  };
  void show(const ShowConfig& config, std::function<void()> onReady,
            std::function<void(int)> onResult) override {
    // show() and dismiss() run on the main-thread runner while the test thread waits, so both
    // lists are guarded by mu_.
    std::lock_guard lock(mu_);
    cards_.push_back({config, std::move(onReady), std::move(onResult)});
    cv_.notify_all();
  }
  void dismiss(const std::string& id) override {
    std::lock_guard lock(mu_);
    dismissed_.push_back(id);
    cv_.notify_all();
  }
  void dismissAll() override {}

  // Waits for the n-th card counted from 1, in order of arrival. Dismissing does not remove a
  // card, so earlier numbers stay valid. The result is a copy, since the vector may reallocate
  // once the lock is released.
  std::optional<Card> WaitCard(size_t n, std::chrono::milliseconds t = 10s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, t, [&] { return cards_.size() >= n; })) return std::nullopt;
    return cards_[n - 1];
  }
  bool WaitDismissed(const std::string& id, std::chrono::milliseconds t = 10s) {
    std::unique_lock lock(mu_);
    // The predicate is tested before waiting, so a dismissal that came earlier counts too.
    return cv_.wait_for(lock, t, [&] {
      return std::find(dismissed_.begin(), dismissed_.end(), id) != dismissed_.end();
    });
  }
  size_t Cards() {
    std::lock_guard lock(mu_);
    return cards_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Card> cards_;
  std::vector<std::string> dismissed_;
};

class SocketDaemonTest : public ::testing::Test {
 protected:
  // The server is created but does not listen yet; each test calls Listen() itself, which lets it
  // decide when the client can connect.
  void SetUp() override {
    path_ = dir_ + "/n.sock";
    server_ = std::make_unique<TestServer>(path_);
    main_thread_runner_ = std::thread([this] { main_.Run(); });
  }
  void TearDown() override {
    // The client goes first: its destructor joins the I/O thread, which posts to main_ through a
    // raw pointer. Only then may the loop quit and its thread be joined.
    client_.reset();
    main_.Quit();
    main_thread_runner_.join();
    server_.reset();
  }

  void StartClient(link::LinkTimings timings, std::optional<uid_t> server_uid = std::nullopt) {
    client_ = SocketDaemon::Create({.socketPath = path_,
                                    .windowManager = windows_,
                                    .mainThread = &main_,
                                    .timings = timings,
                                    .serverUid = server_uid});
    client_->start();
  }

  // Retries come quickly, and the one-hour heartbeat keeps "hb" lines out of the events that tests
  // compare one by one.
  static link::LinkTimings Fast() {
    link::LinkTimings t;
    t.reconnect = 30ms;
    t.heartbeat = 1h;
    return t;
  }

  // The order of these members matters: dir_ is built from tmp_, so tmp_ must be declared before
  // it.
  lumivane::testing::TempDir tmp_{"lumivane-notify-test"};
  const std::string dir_ = tmp_.str();
  std::string path_;
  std::unique_ptr<TestServer> server_;
  std::shared_ptr<FakeWindowManager> windows_ = std::make_shared<FakeWindowManager>();
  LoopMainThread main_;
  std::thread main_thread_runner_;
  std::shared_ptr<SocketDaemon> client_;
};

TEST_F(SocketDaemonTest, ConnectsOnceTheServerListensAndAnswersPing) {
  StartClient(Fast());
  // Nobody listens yet: the client keeps retrying.
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  server_->Send({.op = "ping"});
  auto pong = server_->Next();
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, (PipeMsg{.ev = "pong"}));
}

TEST_F(SocketDaemonTest, ShowGoesToTheWindowsAndItsEventsComeBack) {
  StartClient(Fast());
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  server_->Send({.id = "c1", .op = "show", .mode = "alert", .type = "Sitting", .title = "Up!"});
  auto card = windows_->WaitCard(1);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->config.id, "c1");
  EXPECT_EQ(card->config.mode, NotifyMode::kAlert);
  EXPECT_EQ(card->config.notifyType, "sitting");
  EXPECT_EQ(card->config.title, "Up!");
  // Posted rather than called here, so the callback runs on the main thread, where the daemon runs
  // its window jobs.
  main_.Post(card->onReady);
  auto ready = server_->Next();
  ASSERT_TRUE(ready);
  EXPECT_EQ(*ready, (PipeMsg{.id = "c1", .ev = "ready"}));
  main_.Post([cb = card->onResult] { cb(0); });
  auto result = server_->Next();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (PipeMsg{.id = "c1", .ev = "result", .code = 0}));
}

TEST_F(SocketDaemonTest, SplitsTheStreamAndIgnoresWhatItCannotUse) {
  StartClient(Fast());
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  // No id: ignored. Unknown op, bad JSON, blank lines: ignored.
  server_->SendRaw("{\"op\":\"show\"}\n{\"op\":\"reboot\",\"id\":\"z\"}\nnot json\n\n \t \n");
  // The second line has a number as its id and must not open a card either; the count at the end
  // proves it.
  server_->SendRaw("{\"op\":\"dismiss\"}\n{\"id\":5,\"op\":\"show\"}\n");
  // One show over three reads, then two in one read, one with a CR.
  server_->SendRaw("{\"id\":\"a\",");
  std::this_thread::sleep_for(20ms);
  server_->SendRaw("\"op\":\"sh");
  std::this_thread::sleep_for(20ms);
  server_->SendRaw("ow\"}\n");
  // Leading spaces and a CR before the newline must not spoil the message.
  server_->SendRaw("  {\"id\":\"b\",\"op\":\"show\"}\r\n{\"id\":\"a\",\"op\":\"dismiss\"}\n");
  auto a = windows_->WaitCard(1);
  auto b = windows_->WaitCard(2);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->config.id, "a");
  EXPECT_EQ(b->config.id, "b");
  EXPECT_TRUE(windows_->WaitDismissed("a"));
  // Lines are dispatched in order, so the pong shows that all those sent before it have been
  // handled before the cards are counted.
  server_->Send({.op = "ping"});
  ASSERT_TRUE(server_->Next());
  EXPECT_EQ(windows_->Cards(), 2u);
}

TEST_F(SocketDaemonTest, HeartbeatsAtAFixedRate) {
  auto t = Fast();
  t.heartbeat = 100ms;
  StartClient(t);
  // Taken before the client can connect, so it bounds the beats from below.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  for (int i = 0; i < 3; ++i) {
    auto hb = server_->Next(5s);
    ASSERT_TRUE(hb);
    EXPECT_EQ(*hb, (PipeMsg{.ev = "hb"}));
  }
  // Three beats take at least three periods: none comes early.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

TEST_F(SocketDaemonTest, ReconnectsAfterTheServerRestartsAndOpenCardsReportThere) {
  StartClient(Fast());
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  server_->Send({.id = "k", .op = "show"});
  auto card = windows_->WaitCard(1);
  ASSERT_TRUE(card);

  // The main program goes away and comes back.
  server_->Drop();
  server_->StopListening();
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  // The helper takes the new connection as its own once it has checked the
  // peer; the server may accept a moment before that.
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return client_->Connected(); }, 5s));
  // The card opened before reports on the new connection.
  main_.Post([cb = card->onResult] { cb(2); });
  auto result = server_->NextEvent();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (PipeMsg{.id = "k", .ev = "result", .code = 2}));
  server_->Send({.op = "ping"});
  EXPECT_EQ(server_->NextEvent()->ev, "pong");
}

TEST_F(SocketDaemonTest, ResultsWithoutAConnectionAreDropped) {
  StartClient(Fast());
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  server_->Send({.id = "k", .op = "show"});
  auto card = windows_->WaitCard(1);
  ASSERT_TRUE(card);
  server_->Drop();
  // Without this the client would be back within about 30 ms, and the wait below could miss the
  // gap.
  server_->StopListening();
  // Until the client has noticed the drop, a result could still be written to the old socket.
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return !client_->Connected(); }, 5s));
  main_.Post([cb = card->onResult] { cb(0); });  // nowhere to go; must not crash
  ASSERT_TRUE(server_->Listen());
  ASSERT_TRUE(server_->Accept());
  server_->Send({.op = "ping"});
  auto next = server_->NextEvent();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->ev, "pong");  // the lost result is not replayed
}

TEST_F(SocketDaemonTest, RefusesAServerOfAnotherUser) {
  // Any uid other than our own will do: the server runs as the test's user, so the peer check
  // fails.
  StartClient(Fast(), getuid() + 4242);
  ASSERT_TRUE(server_->Listen());
  // Accepting still works, because the client can check its peer only after the connection is
  // made.
  ASSERT_TRUE(server_->Accept());
  // The client hangs up at once and keeps trying.
  EXPECT_TRUE(server_->WaitClosed());
  // A refused descriptor is never stored in fd_, so the client did not count as connected at any
  // point.
  EXPECT_FALSE(client_->Connected());
}

}  // namespace
}  // namespace lumivane::notify
