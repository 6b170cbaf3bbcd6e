// The main program's side of the window process, against a stand-in window
// program (a shell script) that records its hand-over and the commands it
// reads, and can end the way a window whose linger ran out does.

#include "platform/shell/window_process.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "common/test_support_glib.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using lumivane::testing::RunMainLoopUntil;
using namespace std::chrono_literals;

// Starts are numbered; the first FAKE_LINGER_OUT of them say they end (as a
// window hidden for its linger does) without reading any command.
constexpr char kFakeWindow[] = R"(#!/bin/sh
read -r hello <&3
n=$(($(cat "$FAKE_LOG.count" 2>/dev/null || echo 0) + 1))
echo "$n" > "$FAKE_LOG.count"
echo "start $n $hello" >> "$FAKE_LOG"
if [ -n "$FAKE_INSPECT" ]; then
  stdin=$(readlink /proc/$$/fd/0)
  blocked=$(sed -n 's/^SigBlk:[[:space:]]*//p' /proc/$$/status)
  [ -e "/proc/$$/fd/$FAKE_INSPECT" ] && echo "leaked $FAKE_INSPECT" >> "$FAKE_LOG"
  echo "stdin $stdin" >> "$FAKE_LOG"
  echo "blocked $blocked" >> "$FAKE_LOG"
fi
if [ "$n" -le "${FAKE_LINGER_OUT:-0}" ]; then
  sleep 0.3
  echo '{"event":"ending"}' >&3
  sleep "${FAKE_TEARDOWN:-0}"
  exit 0
fi
while read -r line <&3; do echo "cmd $n $line" >> "$FAKE_LOG"; done
)";

class WindowProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path();
    const fs::path fake = dir_ / "fake-window";
    std::ofstream(fake) << kFakeWindow;
    fs::permissions(fake, fs::perms::owner_all);
    log_ = dir_ / "log";
    ::setenv("FAKE_LOG", log_.c_str(), 1);
    config_.binary = fake.string();
    config_.bridge_url = "http://127.0.0.1:1";
    config_.token = "t";
  }
  void TearDown() override {
    ::unsetenv("FAKE_LOG");
    ::unsetenv("FAKE_LINGER_OUT");
    ::unsetenv("FAKE_TEARDOWN");
    ::unsetenv("FAKE_INSPECT");
  }

  // Lines of the stand-in's record.
  std::vector<std::string> Log() {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  bool HasLine(const std::string& prefix, const std::string& part = "") {
    for (const auto& l : Log())
      if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos) return true;
    return false;
  }
  lumivane::testing::TempDir tmp_{"lv-window-process"};
  fs::path dir_, log_;
  WindowProcessConfig config_;
};

TEST_F(WindowProcessTest, TheWindowGetsItsControlChannelAndNothingElseOfOurs) {
  // A descriptor of ours without close-on-exec, and the termination signals
  // blocked as the main program's threads have them.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  ASSERT_EQ(::dup2(stray, 200), 200);
  ::close(stray);
  sigset_t block, before;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  sigaddset(&block, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &block, &before);
  ::setenv("FAKE_INSPECT", "200", 1);
  WindowProcess window(config_);
  window.Show();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  ::close(200);
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("blocked"); }))
      << ::testing::PrintToString(Log());
  EXPECT_TRUE(HasLine("start 1 {", "\"token\":\"t\""));
  EXPECT_TRUE(HasLine("stdin /dev/null"));
  EXPECT_FALSE(HasLine("leaked"));
  EXPECT_TRUE(HasLine("blocked 0000000000000000")) << ::testing::PrintToString(Log());
  EXPECT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 1", "show"); }));
  window.Stop();
}

TEST_F(WindowProcessTest, PrepareStartsHiddenOnceAndShowUsesThatWindow) {
  WindowProcess window(config_);
  window.Prepare();
  ASSERT_NE(window.Pid(), 0);
  const pid_t first = window.Pid();
  window.Prepare();  // one is running: nothing more
  EXPECT_EQ(window.Pid(), first);
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("start 1", R"("hidden":true)"); })) << log_;
  // The token travels in the hand-over, never on the command line.
  EXPECT_TRUE(HasLine("start 1", R"("token":"t")"));

  window.Show();
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 1", R"({"cmd":"show"})"); }));
  EXPECT_EQ(window.Pid(), first);
  EXPECT_FALSE(HasLine("start 2"));
  window.Stop();
  EXPECT_EQ(window.Pid(), 0);
}

TEST_F(WindowProcessTest, AShowLostToALingerEndingStartsTheWindowAgain) {
  ::setenv("FAKE_LINGER_OUT", "1", 1);
  WindowProcess window(config_);
  window.Prepare();
  window.Show();  // on its way while the window ends
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 2", R"({"cmd":"show"})"); })) << log_;
  EXPECT_TRUE(HasLine("start 2", R"("hidden":false)"));
  window.Stop();
}

TEST_F(WindowProcessTest, AWindowOnItsWayOutIsNotWaitedFor) {
  ::setenv("FAKE_LINGER_OUT", "1", 1);
  WindowProcess window(config_);
  window.Prepare();
  const pid_t first = window.Pid();
  // It said it ends and closed its end, and has not been reaped yet: a show
  // starts a new window at once.
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("start 1"); }));
  g_usleep(600 * 1000);  // the stand-in has exited; the main loop has not run
  window.Show();
  EXPECT_NE(window.Pid(), first);
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 2", "show"); })) << log_;
  EXPECT_FALSE(HasLine("start 3"));
  window.Stop();
}

TEST_F(WindowProcessTest, AWindowThatSaidItEndsIsNotWaitedForWhileItTearsDown) {
  ::setenv("FAKE_LINGER_OUT", "1", 1);
  ::setenv("FAKE_TEARDOWN", "3", 1);
  WindowProcess window(config_);
  window.Prepare();
  const pid_t first = window.Pid();
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("start 1"); }));
  g_usleep(500 * 1000);  // it has said it ends and is still running
  window.Prepare();
  EXPECT_NE(window.Pid(), first);
  ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("start 2", R"("hidden":true)"); })) << log_;
  window.Stop();
}

TEST_F(WindowProcessTest, AWindowThatEndsUnaskedStartsAgainOnlyOnTheNextShow) {
  // Every start lingers out at once.
  ::setenv("FAKE_LINGER_OUT", "100", 1);
  {
    // Hidden (prepared, never shown): it ends and stays ended.
    WindowProcess window(config_);
    window.Prepare();
    ASSERT_TRUE(RunMainLoopUntil([&] { return window.Pid() == 0; }));
    g_usleep(300 * 1000);
    RunMainLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(HasLine("start 2"));

    // Shown: one more start for the lost show, not a loop.
    window.Show();
    ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("start 3"); })) << log_;
    ASSERT_TRUE(RunMainLoopUntil([&] { return window.Pid() == 0; }));
    g_usleep(600 * 1000);
    RunMainLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(HasLine("start 4"));
  }
  ::setenv("FAKE_LINGER_OUT", "0", 1);
  {
    // Killed while shown: no start until the next show.
    fs::remove(log_.string() + ".count");
    fs::remove(log_);
    WindowProcess window(config_);
    window.Show();
    ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 1", "show"); }));
    ::kill(window.Pid(), SIGKILL);
    ASSERT_TRUE(RunMainLoopUntil([&] { return window.Pid() == 0; }));
    g_usleep(300 * 1000);
    RunMainLoopUntil([] { return false; }, 100ms);
    EXPECT_FALSE(HasLine("start 2"));
    window.Show();
    ASSERT_TRUE(RunMainLoopUntil([&] { return HasLine("cmd 2", "show"); }));
    window.Stop();
  }
}

}  // namespace
}  // namespace lumivane::platform
