// The window program's control channel: commands from the main program,
// the linger of a hidden window, and what it tells the main program.

#include "window/window_host.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "common/test_support_glib.h"

namespace lumivane::window {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::RunMainLoopUntil;

// Counts the calls the tests check. Quit only counts too, so the loop keeps running afterwards and
// each test calls OnShutdown itself.
class RecordingContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override { ++shows; }
  void HideWindow() override { ++hides; }
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override { ++scripts; }
  void Quit() override { ++quits; }
  int shows = 0, hides = 0, scripts = 0, quits = 0;
};

// Drains what has been sent so far without waiting: recv ends the loop with -1 when nothing is
// left, or 0 at end of stream.
std::string ReadAvailable(int fd) {
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
    out.append(buf, static_cast<size_t>(n));
  return out;
}

class WindowHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv_), 0); }
  // Closes the main program's end only. The host is a local of the test body, so its destructor
  // has already closed the other end by now.
  void TearDown() override { ::close(sv_[0]); }
  int main_end() const { return sv_[0]; }
  int window_end() const { return sv_[1]; }  // owned by the host

  BridgeClient bridge_{"http://127.0.0.1:1", "t"};
  int sv_[2] = {-1, -1};
};

TEST_F(WindowHostTest, AHiddenStartEndsAfterItsLingerAndSaysSo) {
  RecordingContext ctx;
  WindowHost host(bridge_, window_end(), 100ms, /*start_hidden=*/true);
  host.OnStartup(&ctx);
  ASSERT_TRUE(RunMainLoopUntil([&] { return ctx.quits == 1; }, 5s));
  EXPECT_EQ(ctx.shows, 0);
  // Comparing the whole text also shows that no other event, such as a close, was sent.
  EXPECT_EQ(ReadAvailable(main_end()), "{\"event\":\"ending\"}\n");
  host.OnShutdown(&ctx);
}

TEST_F(WindowHostTest, AShowThatCameWithTheHandOverRunsAtStartAndStopsTheLinger) {
  RecordingContext ctx;
  WindowHost host(bridge_, window_end(), 100ms, /*start_hidden=*/true);
  // One complete line and the start of a second: show runs inside OnStartup, while the fragment
  // waits in the buffer for the tail sent below to make it an exec command.
  host.AddEarlyInput("{\"cmd\":\"show\"}\n{\"cmd\":\"ex");
  host.OnStartup(&ctx);
  EXPECT_EQ(ctx.shows, 1);
  // The rest of a command split across reads still arrives whole.
  const std::string tail = "ec\",\"script\":\"1\"}\n";
  ASSERT_EQ(::send(main_end(), tail.data(), tail.size(), 0), static_cast<ssize_t>(tail.size()));
  // The condition is never true, so the loop runs for the full 300 ms, three times the 100 ms
  // linger: long enough for a timer still running to show up in quits.
  RunMainLoopUntil([] { return false; }, 300ms);
  EXPECT_EQ(ctx.quits, 0) << "the linger ran on after the show";
  // Before the page is ready a script waits; hiding starts the linger again.
  EXPECT_EQ(ctx.scripts, 0);
  host.OnDomReady(&ctx);
  EXPECT_EQ(ctx.scripts, 1);
  const std::string hide = "{\"cmd\":\"hide\"}\n";
  ASSERT_EQ(::send(main_end(), hide.data(), hide.size(), 0), static_cast<ssize_t>(hide.size()));
  // Only the timer started by the hide can raise quits here, since the show cancelled the first
  // one and the channel is still open.
  ASSERT_TRUE(RunMainLoopUntil([&] { return ctx.quits == 1; }, 5s));
  EXPECT_EQ(ctx.hides, 1);
  host.OnShutdown(&ctx);
}

TEST_F(WindowHostTest, TheMainProgramGoingEndsTheWindowAtOnce) {
  RecordingContext ctx;
  // Started visible, the host sets no timer, and even a 10 s linger would outlast the 5 s wait
  // below. A quit in that time therefore comes from the closed channel.
  WindowHost host(bridge_, window_end(), 10s, /*start_hidden=*/false);
  host.OnStartup(&ctx);
  ::shutdown(main_end(), SHUT_RDWR);
  ASSERT_TRUE(RunMainLoopUntil([&] { return ctx.quits == 1; }, 5s));
  host.OnShutdown(&ctx);
}

}  // namespace
}  // namespace lumivane::window
