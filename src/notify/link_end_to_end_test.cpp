// Both ends of the popup link in one process: the main program's daemon and
// the helper's socket client, each the real implementation, over a real
// socket. Only the windows are stood in for.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/test_support.h"
#include "notifier/notifier_daemon.h"
#include "notify/cli_arg.h"
#include "notify/socket_daemon.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using link::PipeMsg;
using notifier::NotifyEnd;
using notifier::ShowOutcome;

// Cards that the test's "user" answers: each card is on screen at once and
// closes with the code the test chose for its id.
class ScriptedWindows final : public notify::WindowManager {
 public:
  // Both callbacks run while mu_ is held, so one that called back into this object on the same
  // thread would deadlock. Answers are looked up by title because the fixture's Show gives each
  // request a fresh id.
  void show(const notify::ShowConfig& c, std::function<void()> onReady,
            std::function<void(int)> onResult) override {
    std::lock_guard lock(mu_);
    onReady();
    if (auto it = answers_.find(c.title); it != answers_.end()) {
      onResult(it->second);
    } else {
      // Without a scripted answer the callback is kept, and the card stays open until dismiss
      // reports for it.
      open_[c.id] = std::move(onResult);
    }
  }
  void dismiss(const std::string& id) override {
    std::lock_guard lock(mu_);
    // An id that is not open, such as a card already answered in show, is neither reported nor
    // counted, so Dismissed() counts only cards closed here.
    if (auto it = open_.find(id); it != open_.end()) {
      it->second(2);
      open_.erase(it);
      ++dismissed_;
    }
  }
  void dismissAll() override {}

  void Answer(const std::string& title, int code) {
    std::lock_guard lock(mu_);
    answers_[title] = code;
  }
  int Dismissed() {
    std::lock_guard lock(mu_);
    return dismissed_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int> answers_;
  std::map<std::string, std::function<void(int)>> open_;
  int dismissed_ = 0;
};

// "Starts" the helper by running its socket client in this process, with
// the command line the daemon built.
class InProcessHelperLauncher final : public notifier::ProcessLauncher {
 public:
  InProcessHelperLauncher(std::shared_ptr<notify::WindowManager> windows, notify::MainThread* main)
      : windows_(std::move(windows)), main_(main) {}

  class Process final : public notifier::ChildProcess {
   public:
    explicit Process(std::shared_ptr<notify::SocketDaemon> c) : client_(std::move(c)) {}
    pid_t Pid() const override { return 4242; }
    bool Exited() const override {
      std::lock_guard lock(mu_);
      return !client_;
    }
    void Kill() override {
      // Declared outside the locked block so that the reference is dropped after mu_ is released
      // and Exited() need not wait for it. A second Kill finds client_ empty and changes nothing.
      std::shared_ptr<notify::SocketDaemon> c;
      {
        std::lock_guard lock(mu_);
        c = std::move(client_);
      }
    }

   private:
    mutable std::mutex mu_;
    std::shared_ptr<notify::SocketDaemon> client_;
  };

  Result<std::shared_ptr<notifier::ChildProcess>> Start(
      const std::string&, const std::vector<std::string>& args) override {
    // cliArg gets the same layout as in the helper's own main, with the program name first. The
    // path the daemon passes is ignored, since nothing is executed.
    std::vector<std::string> argv{"lumivane-notify"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto pipe = notify::cliArg(argv, "--pipe");
    if (!pipe) return Error{"no --pipe"};
    link::LinkTimings t;
    t.reconnect = 20ms;
    auto client = notify::SocketDaemon::Create({.socketPath = *pipe,
                                                .windowManager = windows_,
                                                .mainThread = main_,
                                                .timings = t,
                                                .serverUid = std::nullopt});
    client->start();
    return std::shared_ptr<notifier::ChildProcess>(std::make_shared<Process>(client));
  }

 private:
  std::shared_ptr<notify::WindowManager> windows_;
  notify::MainThread* main_;
};

class LinkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // The launcher never runs this file; it only gives helper_path something that exists.
    std::ofstream(dir_ + "/lumivane-notify") << "x";
    runner_ = std::thread([this] { main_.Run(); });
    notifier::NotifierDaemonOptions o;
    o.socket_path = dir_ + "/e2e.sock";
    o.helper_path = dir_ + "/lumivane-notify";
    o.launcher = std::make_shared<InProcessHelperLauncher>(windows_, &main_);
    o.timings.retry_pause = 20ms;
    o.timings.launch_pause = 50ms;
    daemon_ = notifier::NotifierDaemon::Create(o);
  }
  // The daemon goes first, while the loop can still run jobs. Quit makes Run return without
  // running jobs still queued, and the join must come before the members are destroyed: destroying
  // a joinable std::thread ends the process.
  void TearDown() override {
    daemon_.reset();
    main_.Quit();
    runner_.join();
  }

  static PipeMsg Show(const std::string& title) {
    return {
        .id = link::NewRequestId(), .op = "show", .mode = "alert", .type = "eye", .title = title};
  }

  // dir_ is initialised from tmp_, so tmp_ has to stay declared before it.
  lumivane::testing::TempDir tmp_{"lumivane-e2e"};
  const std::string dir_ = tmp_.str();
  std::shared_ptr<ScriptedWindows> windows_ = std::make_shared<ScriptedWindows>();
  notify::LoopMainThread main_;
  std::thread runner_;
  std::shared_ptr<notifier::NotifierDaemon> daemon_;
};

TEST_F(LinkEndToEnd, ShowComesBackReadyAndThenWithTheCode) {
  windows_->Answer("accept me", 0);
  windows_->Answer("decline me", 2);
  std::atomic<int> readies{0};
  auto a = daemon_->Show(nullptr, 10s, 10s, {[&] { ++readies; }}, Show("accept me"));
  auto b = daemon_->Show(nullptr, 10s, 10s, {[&] { ++readies; }}, Show("decline me"));
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(*a, (ShowOutcome{0, NotifyEnd::kAnswered}));
  // Here 2 is the user's own answer. The time-out test below gets the same code with kNoAnswer, so
  // only the second field tells the two apart.
  EXPECT_EQ(*b, (ShowOutcome{2, NotifyEnd::kAnswered}));
  EXPECT_EQ(readies, 2);
}

TEST_F(LinkEndToEnd, KillingAHandleClosesTheCardOnScreen) {
  auto h = daemon_->NotifyHandle(10s, 10s, Show("left open"));
  // Waiting for ready makes the kill hit a card that is already shown. show holds mu_ from onReady
  // until the callback is stored, so a dismiss that follows at once still finds the card.
  ASSERT_TRUE(h.Ready->Take(std::chrono::steady_clock::now() + 10s));
  h.Kill();
  auto exit = h.Exit->Take(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(exit);
  // The handle ends with -1, not with the 2 that dismiss passes to the card's callback.
  EXPECT_EQ(*exit, (ShowOutcome{-1, NotifyEnd::kUndelivered}));
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return windows_->Dismissed() != 0; }, 5s));
  EXPECT_EQ(windows_->Dismissed(), 1);
}

TEST_F(LinkEndToEnd, ResultTimeOutDismissesTheCard) {
  // Only the limit for the answer is short, 100 ms. No answer is scripted for this title, so the
  // card is still open when it runs out.
  auto r = daemon_->Show(nullptr, 10s, 100ms, {}, Show("never answered"));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (ShowOutcome{2, NotifyEnd::kNoAnswer}));
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return windows_->Dismissed() != 0; }, 5s));
  EXPECT_EQ(windows_->Dismissed(), 1);
}

}  // namespace
}  // namespace lumivane
