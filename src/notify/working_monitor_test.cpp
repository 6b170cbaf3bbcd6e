// Cards on the monitor the user works on, never simply the first, with two
// monitors side by side and the user's window on the second: as layer
// surfaces in headless sway the card goes to the output sway counts as the
// user's; as X11 windows in headless mutter (GNOME) to the monitor of the
// active window. Skips when sway, mutter, Xwayland, grim or xdotool is
// missing.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "notifier/pipe_msg.h"
#include "notify/testing/desktop_screens.h"
#include "notify/testing/test_server.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;
using link::PipeMsg;
using platform::testing::Child;
using platform::testing::CleanEnv;
using platform::testing::HeadlessSway;
using platform::testing::OnPath;
using platform::testing::ReadFile;
using testing::CountChanged;
using testing::Image;
using testing::Region;
using testing::RunCommand;

bool Eventually(const std::function<bool()>& condition) {
  return lumivane::testing::Eventually(condition, 20s, 100ms);
}

// A sway with two outputs side by side and the focus on the second. Each test opens its window
// before it starts the helper, so the working output is settled when the card is asked for.
class WorkingMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"sway", "swaymsg", "Xwayland", "grim"})
      if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
    sway_ = std::make_unique<HeadlessSway>(HeadlessSway::XWayland::kOn);
    ASSERT_TRUE(sway_->ok()) << sway_->Log();
    // Sway() puts this path in each command, so none can run before it is known.
    ASSERT_TRUE(Eventually([&] { return !sway_->IpcSocket().empty(); })) << sway_->Log();
    ASSERT_TRUE(Eventually([&] { return !sway_->XDisplay().empty(); })) << sway_->Log();
    // A second output, to the right of the first, where the user works.
    Sway("create_output");
    // The commands below name this output, so they wait until sway lists it.
    ASSERT_TRUE(
        Eventually([&] { return Sway("-t get_outputs").find("HEADLESS-2") != std::string::npos; }));
    Sway("output HEADLESS-1 pos 0 0 res 1280x720");
    // The first output covers x 0 to 1279, so the second starts at 1280 with no gap or overlap.
    Sway("output HEADLESS-2 pos 1280 0 res 1280x720");
    Sway("focus output HEADLESS-2");
  }
  // Clients go before the compositor they are connected to. This also runs after a skipped SetUp,
  // where the pointers are still null and reset does nothing.
  void TearDown() override {
    helper_.reset();
    server_.reset();
    window_.reset();
    sway_.reset();
  }

  // Returns what swaymsg printed, errors included; the exit status is not reported.
  std::string Sway(const std::string& command) {
    return RunCommand("swaymsg -s '" + sway_->IpcSocket() + "' " + command);
  }

  // The user's window, on the focused (second) output.
  void OpenWindow(const std::string& backend) {
    window_log_ = dir_.str() + "/window.log";
    window_ = std::make_unique<Child>(
        std::vector<std::string>{LUMIVANE_FOCUS_WINDOW, "org.lumivane.TestEditor"},
        sway_->ClientEnv(
            {"GDK_BACKEND=" + backend, "NO_AT_BRIDGE=1", "DISPLAY=" + sway_->XDisplay()}),
        window_log_);
    // Needs both views: the window's own log and a focused window in sway's tree.
    ASSERT_TRUE(Eventually([&] {
      return ReadFile(window_log_).find("active") != std::string::npos &&
             testing::FocusedApp(*sway_) != "";
    })) << ReadFile(window_log_);
  }

  // The socket must be listening before the helper is started with its path. A failed ASSERT
  // leaves only this function, so callers check HasFatalFailure.
  void StartHelper(const std::vector<std::string>& env) {
    server_ = std::make_unique<testing::TestServer>(dir_.str() + "/m.sock");
    ASSERT_TRUE(server_->Listen());
    helper_log_ = dir_.str() + "/helper.log";
    helper_ = std::make_unique<Child>(std::vector<std::string>{LUMIVANE_NOTIFY_BINARY, "--daemon",
                                                               "--pipe", dir_.str() + "/m.sock"},
                                      env, helper_log_);
    ASSERT_TRUE(server_->Accept()) << ReadFile(helper_log_);
  }

  // The title doubles as the id. The first message for that id other than a heartbeat ends the
  // wait, whatever its event; messages for other ids are skipped.
  void ShowCard(const std::string& title) {
    server_->Send({.id = title, .op = "show", .mode = "info", .title = title, .duration = 600});
    for (;;) {
      auto m = server_->NextEvent(20s);
      ASSERT_TRUE(m) << ReadFile(helper_log_);
      if (m->id == title) return;
    }
  }

  // Captures a single output, so pixel coordinates count from that output's own corner and not
  // from the corner of the whole layout.
  std::optional<Image> Shot(const std::string& output, const std::string& name) {
    const std::string path = dir_.str() + "/" + name + ".ppm";
    Child grim({"grim", "-t", "ppm", "-o", output, path}, sway_->ClientEnv(), path + ".log");
    if (grim.Wait() != 0) return std::nullopt;
    return testing::ReadPpm(path);
  }

  // Declared first and so destroyed last: the logs, screenshots and socket of the other members
  // live in it.
  lumivane::testing::TempDir dir_{"lumivane-monitors"};
  std::unique_ptr<HeadlessSway> sway_;
  std::string window_log_, helper_log_;
  std::unique_ptr<Child> window_;
  std::unique_ptr<testing::TestServer> server_;
  std::unique_ptr<Child> helper_;
};

TEST_F(WorkingMonitor, LayerSurfaceCardGoesToTheUsersOutput) {
  OpenWindow("wayland");
  if (HasFatalFailure()) return;
  std::optional<Image> first_before, second_before, first, second;
  // The desktop counts as settled once two screenshots in a row are equal; the first round has no
  // predecessor and always polls again.
  ASSERT_TRUE(Eventually([&] {
    auto previous = std::move(second_before);
    second_before = Shot("HEADLESS-2", "second-before");
    return previous && second_before && previous->rgb == second_before->rgb;
  }));
  first_before = Shot("HEADLESS-1", "first-before");
  ASSERT_TRUE(first_before);
  // Unlike the window, the helper is given no GDK_BACKEND here.
  StartHelper(sway_->ClientEnv({"DISPLAY=" + sway_->XDisplay()}));
  if (HasFatalFailure()) return;
  ShowCard("on the second output");

  // x is 948 within the second output's own screenshot, with no 1280 added for its place in the
  // layout. The region has 25600 pixels, and more than 12800 must change.
  const Region card{1280 - 12 - 320, 8, 320, 80};
  EXPECT_TRUE(Eventually([&] {
    second = Shot("HEADLESS-2", "second");
    return second && CountChanged(*second_before, *second, card) > card.width * card.height / 2;
  })) << ReadFile(helper_log_);
  // Taken after the wait for the card on the second output, and compared over the full 1280x720
  // area: a single changed pixel fails the test.
  first = Shot("HEADLESS-1", "first");
  ASSERT_TRUE(first);
  EXPECT_EQ(CountChanged(*first_before, *first, {0, 0, 1280, 720}), 0)
      << "something showed on the first output";
}

// GNOME (mutter, two monitors side by side): X11 cards go to the monitor of
// the active window, not the first.
TEST(WorkingMonitorX11, CardGoesToTheActiveWindowsMonitor) {
  for (const char* program : {"mutter", "Xwayland", "xdotool"})
    if (!OnPath(program)) GTEST_SKIP() << program << " is not installed";
  // Locals are destroyed in reverse order, so the helper, server and window go before mutter, and
  // this folder goes last.
  lumivane::testing::TempDir dir("lumivane-monitors");
  testing::HeadlessMutter mutter(2);
  ASSERT_TRUE(mutter.ok()) << mutter.Log();
  std::vector<std::string> env = mutter.ClientEnv();

  // The user's window, moved onto the second monitor, is the active one.
  env.push_back("GDK_BACKEND=x11");
  const std::string window_log = dir.str() + "/window.log";
  // Runs as an X11 client so that xdotool can find and move it; the pop_back below takes that
  // setting out again before the helper gets the same environment.
  Child window({LUMIVANE_FOCUS_WINDOW, "org.lumivane.TestEditor"}, env, window_log);
  env.pop_back();
  ASSERT_TRUE(Eventually([&] { return ReadFile(window_log).find("active") != std::string::npos; }))
      << ReadFile(window_log) << mutter.Log();
  // The pattern is the title focus_window sets. x 1500 lies 220 pixels into the second monitor,
  // which starts at 1280.
  mutter.X11("xdotool search --name '^Lumivane focus test window$' windowmove 1500 100");
  // Groups 1 and 2 are the position, 3 and 4 the size. They stand on different lines, which
  // [\s\S]* can cross and a plain dot cannot.
  static const std::regex box(R"(Position: (-?\d+),(-?\d+)[\s\S]*Geometry: (\d+)x(\d+))");
  // The move takes effect some time after the command, so the active window's position is polled
  // before the helper starts.
  ASSERT_TRUE(Eventually([&] {
    std::smatch m;
    const std::string active = mutter.X11("xdotool getactivewindow getwindowgeometry");
    return std::regex_search(active, m, box) && std::stoi(m[1]) >= 1280;
  })) << mutter.X11("xdotool getactivewindow getwindowgeometry");

  testing::TestServer server(dir.str() + "/m.sock");
  ASSERT_TRUE(server.Listen());
  const std::string helper_log = dir.str() + "/helper.log";
  Child helper({LUMIVANE_NOTIFY_BINARY, "--daemon", "--pipe", dir.str() + "/m.sock"}, env,
               helper_log);
  ASSERT_TRUE(server.Accept()) << ReadFile(helper_log);
  server.Send(
      {.id = "c", .op = "show", .mode = "info", .title = "beside the window", .duration = 600});
  std::string geometry;
  // The X11 window is wider than the 320-pixel card by an equal margin on each side. A 360-pixel
  // window gives a margin of 20, so it must stand at x 2208 for the card to start at 2228, which
  // is 2560 - 12 - 320. On the first monitor the card would start at 948.
  EXPECT_TRUE(Eventually([&] {
    geometry = mutter.X11("xdotool search --name '^beside the window$' getwindowgeometry");
    std::smatch m;
    if (!std::regex_search(geometry, m, box)) return false;
    const int margin = (std::stoi(m[3]) - 320) / 2;
    return std::stoi(m[1]) + margin == 2 * 1280 - 12 - 320;
  })) << geometry
      << ReadFile(helper_log);
  // The position alone does not tell which kind of surface was used, so the helper's log must name
  // it.
  EXPECT_NE(ReadFile(helper_log).find("X11 windows"), std::string::npos) << ReadFile(helper_log);
}

}  // namespace
}  // namespace lumivane::notify
