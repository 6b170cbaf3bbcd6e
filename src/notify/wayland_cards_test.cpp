// The real helper on real Wayland compositors: headless sway (with and
// without XWayland), where cards are layer surfaces, and headless mutter
// (GNOME), where they are XWayland windows. A native window of the user's
// holds the focus; a card the helper is asked for must show in the top-right
// corner of the output while that window keeps the focus and nothing of ours
// joins the compositor's windows. Skips when a compositor, Xwayland or grim
// is not installed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "notifier/pipe_msg.h"
#include "notify/card_surface.h"
#include "notify/testing/desktop_screens.h"
#include "notify/testing/test_server.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using link::PipeMsg;
using platform::testing::Child;
using platform::testing::CleanEnv;
using platform::testing::HeadlessSway;
using platform::testing::OnPath;
using platform::testing::PrivateBus;
using platform::testing::ReadFile;
using testing::CountChanged;
using testing::CountColour;
using testing::FocusedApp;
using testing::HeadlessMutter;
using testing::Image;
using testing::Region;
using testing::RunCommand;

bool Eventually(const std::function<bool()>& condition) {
  return lumivane::testing::Eventually(condition, 20s, 100ms);
}

constexpr char kUserApp[] = "org.lumivane.TestEditor";
constexpr char kCardTitle[] = "Time to stand up";
// The "warning" theme's accent, the colour of the alert's primary button.
constexpr unsigned char kAccent[3] = {230, 77, 26};
// Where an alert card rests: 12 px from the right, 8 px from the top.
Region CardRegion(int output_width) { return {output_width - 12 - 320, 8, 320, 128}; }

// The user's window, the helper and this test's stand-in of the main
// program, in a compositor a subclass starts.
class CompositorCards : public ::testing::Test {
 protected:
  // Opens the user's window with `env` and waits until it has the focus.
  void OpenUserWindow() {
    user_log_ = dir_.str() + "/user-window.log";
    user_window_ = std::make_unique<Child>(
        std::vector<std::string>{LUMIVANE_FOCUS_WINDOW, kUserApp}, env_, user_log_);
    ASSERT_TRUE(Eventually([&] { return UserWindowFocus() == "active"; }))
        << "the user's window never got the focus: " << ReadFile(user_log_);
  }
  // The user's window's last focus report ("active", "inactive"; empty
  // before any).
  std::string UserWindowFocus() const {
    std::smatch m;
    const std::string log = ReadFile(user_log_);
    std::string last;
    static const std::regex line(R"((^|\n)(active|inactive)(?=\n))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator();
         ++it)
      last = (*it)[2];
    return last;
  }
  // Whether the user's window lost the focus since the card was asked for
  // (a window may flicker while it first maps).
  bool UserWindowLostFocus() const {
    return ReadFile(user_log_).find("inactive", focus_mark_) != std::string::npos;
  }
  std::string UserWindowReports() const { return ReadFile(user_log_).substr(focus_mark_); }

  void StartHelper() {
    server_ = std::make_unique<testing::TestServer>(dir_.str() + "/w.sock");
    ASSERT_TRUE(server_->Listen());
    helper_log_ = dir_.str() + "/helper.log";
    helper_ = std::make_unique<Child>(std::vector<std::string>{LUMIVANE_NOTIFY_BINARY, "--daemon",
                                                               "--pipe", dir_.str() + "/w.sock"},
                                      env_, helper_log_);
    ASSERT_TRUE(server_->Accept()) << ReadFile(helper_log_);
  }

  // Asks for an alert card and waits for its "ready".
  void ShowCard() {
    focus_mark_ = ReadFile(user_log_).size();
    server_->Send({.id = "w",
                   .op = "show",
                   .mode = "alert",
                   .type = "sitting",
                   .locale = "en-US",
                   .title = kCardTitle,
                   .message = "Stand up and stretch for a minute.",
                   .duration = 600,
                   .variant = "warning"});
    auto ready = NextFor("w");
    ASSERT_TRUE(ready) << ReadFile(helper_log_);
    EXPECT_EQ(ready->ev, "ready");
  }

  // Closes the card from the main program's side: code 2.
  void DismissCard() {
    server_->Send({.id = "w", .op = "dismiss"});
    auto closed = NextFor("w");
    ASSERT_TRUE(closed);
    EXPECT_EQ(*closed, (PipeMsg{.id = "w", .ev = "result", .code = 2}));
  }

  // The next message for `id` that is not a heartbeat.
  std::optional<PipeMsg> NextFor(const std::string& id) {
    for (;;) {
      auto m = server_->NextEvent(20s);
      if (!m || m->id == id) return m;
    }
  }

  std::string HelperLog() const { return ReadFile(helper_log_); }

  void TearDown() override {
    helper_.reset();
    server_.reset();
    user_window_.reset();
  }

  lumivane::testing::TempDir dir_{"lumivane-wayland-cards"};
  std::vector<std::string> env_;
  std::string user_log_, helper_log_;
  size_t focus_mark_ = 0;
  std::unique_ptr<Child> user_window_;
  std::unique_ptr<testing::TestServer> server_;
  std::unique_ptr<Child> helper_;
};

// ---- sway: layer surfaces --------------------------------------------------

class SwayCards : public CompositorCards {
 protected:
  void Start(HeadlessSway::XWayland xwayland) {
    if (!OnPath("sway") || !OnPath("swaymsg"))
      GTEST_SKIP() << "sway is not installed (scripts/install-deps.sh --test)";
    if (!OnPath("grim")) GTEST_SKIP() << "grim is not installed (scripts/install-deps.sh --test)";
    if (xwayland == HeadlessSway::XWayland::kOn && !OnPath("Xwayland"))
      GTEST_SKIP() << "Xwayland is not installed (scripts/install-deps.sh --test)";
    sway_ = std::make_unique<HeadlessSway>(xwayland);
    ASSERT_TRUE(sway_->ok()) << "sway did not start:\n" << sway_->Log();
    ASSERT_TRUE(Eventually([&] { return !sway_->IpcSocket().empty(); })) << sway_->Log();
    std::vector<std::string> session = {"NO_AT_BRIDGE=1"};
    if (xwayland == HeadlessSway::XWayland::kOn) {
      ASSERT_TRUE(Eventually([&] { return !sway_->XDisplay().empty(); })) << sway_->Log();
      session.push_back("DISPLAY=" + sway_->XDisplay());
    }
    // The user's window is native; the helper decides by itself from what
    // the session has.
    std::vector<std::string> native = session;
    native.push_back("GDK_BACKEND=wayland");
    env_ = sway_->ClientEnv(native);
    OpenUserWindow();
    if (HasFatalFailure()) return;
    ASSERT_EQ(FocusedApp(*sway_), kUserApp) << testing::SwayTree(*sway_).dump();
    // The desktop as the user sees it before any card: settled once two
    // screenshots in a row agree.
    ASSERT_TRUE(Eventually([&] {
      auto previous = std::move(before_);
      before_ = Screenshot("before");
      return previous && before_ && previous->rgb == before_->rgb;
    }));
    env_ = sway_->ClientEnv(session);
    StartHelper();
  }

  std::optional<Image> Screenshot(const std::string& name) {
    std::string error;
    auto image = testing::Screenshot(*sway_, dir_.str() + "/" + name + ".ppm", &error);
    if (!image) ADD_FAILURE() << error;
    return image;
  }

  // The card shows top-right on the screenshot (its accent colour there,
  // nothing changed elsewhere) while the user's window keeps the focus and
  // the window tree holds only that window.
  void ExpectCardTopRightWithoutFocus() {
    ShowCard();
    const Region card = CardRegion(before_->width);
    const Region left{0, 0, card.x - 12, before_->height};
    const Region below{card.x, card.y + card.height + 12, 320, before_->height};
    std::optional<Image> shot;
    EXPECT_TRUE(Eventually([&] {
      shot = Screenshot("card");
      return shot && CountColour(*shot, card, kAccent) > 300;
    })) << "no card top-right; helper log:\n"
        << HelperLog();
    ASSERT_TRUE(shot);
    EXPECT_EQ(CountColour(*before_, card, kAccent), 0);
    EXPECT_GT(CountChanged(*before_, *shot, card), card.width * card.height / 2);
    EXPECT_EQ(CountChanged(*before_, *shot, left), 0) << "something changed left of the card";
    EXPECT_EQ(CountChanged(*before_, *shot, below), 0) << "something changed below the card";
    const fs::path artifacts = LUMIVANE_ARTIFACT_DIR;
    fs::create_directories(artifacts);
    fs::copy_file(
        dir_.str() + "/card.ppm",
        artifacts / (std::string("wayland-card-") +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ppm"),
        fs::copy_options::overwrite_existing);

    EXPECT_FALSE(UserWindowLostFocus()) << UserWindowReports();
    EXPECT_EQ(FocusedApp(*sway_), kUserApp);
    EXPECT_EQ(testing::AppsInTree(*sway_), std::vector<std::string>{kUserApp});
    DismissCard();
    EXPECT_FALSE(UserWindowLostFocus()) << UserWindowReports();
    EXPECT_NE(HelperLog().find("layer surfaces"), std::string::npos) << HelperLog();
  }

  void TearDown() override {
    CompositorCards::TearDown();
    sway_.reset();
  }

  std::unique_ptr<HeadlessSway> sway_;
  std::optional<Image> before_;
};

TEST_F(SwayCards, LayerSurfaceTopRightWithoutXWayland) {
  Start(HeadlessSway::XWayland::kOff);
  if (HasFatalFailure() || IsSkipped()) return;
  ExpectCardTopRightWithoutFocus();
}

// An X display is there too: the cards still go native, where the
// compositor keeps them in their corner and out of the focus.
TEST_F(SwayCards, LayerSurfaceTopRightWithXWayland) {
  Start(HeadlessSway::XWayland::kOn);
  if (HasFatalFailure() || IsSkipped()) return;
  ExpectCardTopRightWithoutFocus();
}

// ---- mutter: XWayland windows ----------------------------------------------

// GNOME offers no layer shell: cards are XWayland windows that the window
// manager must keep top-right and out of the focus.
TEST_F(CompositorCards, MutterKeepsXWaylandCardsTopRightAndUnfocused) {
  if (!OnPath("mutter")) GTEST_SKIP() << "mutter is not installed (scripts/install-deps.sh --test)";
  if (!OnPath("Xwayland"))
    GTEST_SKIP() << "Xwayland is not installed (scripts/install-deps.sh --test)";
  if (!OnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  HeadlessMutter mutter;
  ASSERT_TRUE(mutter.ok()) << "mutter did not start with XWayland:\n" << mutter.Log();
  env_ = mutter.ClientEnv();
  env_.push_back("GDK_BACKEND=wayland");  // the user's window is native
  OpenUserWindow();
  if (HasFatalFailure()) return;
  env_.pop_back();
  StartHelper();
  if (HasFatalFailure()) return;
  ShowCard();
  if (HasFatalFailure()) return;

  // The window is the card plus the room for its shadow on every side; mutter
  // keeps the window below the top edge, so the card may rest a few pixels
  // lower than elsewhere.
  const Region card = CardRegion(1280);
  std::string geometry;
  static const std::regex box(R"(Position: (-?\d+),(-?\d+)[\s\S]*Geometry: (\d+)x(\d+))");
  EXPECT_TRUE(Eventually([&] {
    geometry =
        mutter.X11("xdotool search --name '^" + std::string(kCardTitle) + "$' getwindowgeometry");
    std::smatch m;
    if (!std::regex_search(geometry, m, box)) return false;
    const int margin = (std::stoi(m[3]) - card.width) / 2;
    const int x = std::stoi(m[1]) + margin, y = std::stoi(m[2]) + margin;
    return x == card.x && y >= card.y && y <= card.y + 4 &&
           std::stoi(m[4]) - 2 * margin == card.height;
  })) << geometry
      << "\nhelper log:\n"
      << HelperLog();
  EXPECT_NE(HelperLog().find("X11 windows that refuse the focus"), std::string::npos)
      << HelperLog();
  EXPECT_FALSE(UserWindowLostFocus()) << UserWindowReports();
  EXPECT_EQ(UserWindowFocus(), "active");
  const std::string card_id =
      mutter.X11("xdotool search --name '^" + std::string(kCardTitle) + "$'");
  ASSERT_FALSE(card_id.empty());
  EXPECT_EQ(mutter.X11("xdotool getwindowfocus").find(card_id.substr(0, card_id.find('\n'))),
            std::string::npos);
  DismissCard();
  EXPECT_FALSE(UserWindowLostFocus()) << UserWindowReports();
}

// ---- what the probe finds --------------------------------------------------

TEST(CardSurfaceProbe, SwayOffersLayerShell) {
  if (!OnPath("sway")) GTEST_SKIP() << "sway is not installed (scripts/install-deps.sh --test)";
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.Log();
  const CardDisplay display = ProbeCardDisplay(sway.socket(), "");
  EXPECT_TRUE(display.wayland);
  EXPECT_TRUE(display.layer_shell);
  EXPECT_FALSE(display.x11);
  EXPECT_FALSE(ProbeCardDisplay(sway.runtime() + "/no-such-socket", "").wayland);
}

// GNOME has no layer shell: with XWayland the cards are X11 windows, without
// it they can only be plain windows, which the log and --diagnose say.
TEST(CardSurfaceProbe, MutterOffersNoLayerShell) {
  if (!OnPath("mutter")) GTEST_SKIP() << "mutter is not installed (scripts/install-deps.sh --test)";
  if (!OnPath("Xwayland"))
    GTEST_SKIP() << "Xwayland is not installed (scripts/install-deps.sh --test)";
  HeadlessMutter mutter;
  ASSERT_TRUE(mutter.ok()) << mutter.Log();
  const CardDisplay display = ProbeCardDisplay(mutter.WaylandSocket(), "");
  EXPECT_TRUE(display.wayland);
  EXPECT_FALSE(display.layer_shell);
  EXPECT_EQ(ChooseCardSurface(display), CardSurface::kWaylandWindow);
  EXPECT_EQ(DescribeCardSurface(CardSurface::kWaylandWindow).rfind("cannot be kept top-right", 0),
            0u);
}

}  // namespace
}  // namespace lumivane::notify
