// The cards as real GTK windows. Needs an X display with a window manager;
// skips without DISPLAY.

#include "notify/gtk_window_manager.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "common/test_support_glib.h"
#include "notify/glib_loop.h"

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::RunMainLoopUntil;

// Runs the manager against real X windows while each test drives the GTK main loop itself, so
// nothing slides, times out or closes except inside RunMainLoopUntil or Pump.
class GtkCards : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("DISPLAY")) {
      // Must come before gtk_init_check, which opens the display. In a session that offers Wayland
      // too, GDK could otherwise pick that backend, where a client can't read its windows'
      // positions and CardFrames would be meaningless.
      gdk_set_allowed_backends("x11");
      have_display_ = gtk_init_check(nullptr, nullptr);
    }
  }
  void SetUp() override {
    if (!have_display_) GTEST_SKIP() << "no X display (DISPLAY unset or unusable)";
    windows_ = std::make_shared<GtkWindowManager>(timers_);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp has skipped, and then there is no manager.
    if (!windows_) return;
    windows_->dismissAll();
    // The loop has to run for the closing cards to finish, and their callbacks write to reports_,
    // so this happens while the fixture is still alive.
    RunMainLoopUntil([&] { return windows_->panelOrder().empty(); }, 5s);
    windows_.reset();
    Pump(100ms);
  }

  static void Pump(std::chrono::milliseconds d) {
    auto end = std::chrono::steady_clock::now() + d;
    RunMainLoopUntil([&] { return std::chrono::steady_clock::now() > end; }, d + 1s);
  }

  // Where the card windows are, by title.
  static std::map<std::string, Rect> CardFrames() {
    // Keyed by title, so cards that are to be told apart need different titles.
    std::map<std::string, Rect> out;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      GtkWindow* w = GTK_WINDOW(l->data);
      if (g_strcmp0(gtk_window_get_role(w), "lumivane-card") != 0) continue;
      if (!gtk_widget_get_visible(GTK_WIDGET(w))) continue;
      int x, y, width, height;
      gtk_window_get_position(w, &x, &y);
      gtk_window_get_size(w, &width, &height);
      out[gtk_window_get_title(w)] = {x, y, width, height};
    }
    // Frees only the list; the windows in it still belong to GTK.
    g_list_free(tops);
    return out;
  }

  // Waits until the card titled `title` rests at `want`.
  bool WaitAt(const std::string& title, const Rect& want) {
    return RunMainLoopUntil([&] {
      auto frames = CardFrames();
      auto it = frames.find(title);
      return it != frames.end() && it->second == want;
    });
  }

  ShowConfig Card(const std::string& id, const char* mode, int duration = 60) {
    return ShowConfig::from(
        {.id = id, .op = "show", .mode = mode, .title = "card " + id, .duration = duration});
  }

  struct Report {
    int readies = 0;
    std::vector<int> codes;
  };
  // Reports are kept per id, so two cards with the same id share one entry. The callbacks copy the
  // id because they can run long after the config is gone.
  void Show(const ShowConfig& c) {
    windows_->show(
        c, [this, id = c.id] { reports_[id].readies++; },
        [this, id = c.id](int code) { reports_[id].codes.push_back(code); });
  }

  static inline bool have_display_ = false;
  GlibTimerSource timers_;
  std::shared_ptr<GtkWindowManager> windows_;
  std::map<std::string, Report> reports_;
};

TEST_F(GtkCards, ThreeCardsStackAndTheGapCloses) {
  auto wa = WorkingMonitorWorkArea();
  ASSERT_TRUE(wa);
  Show(Card("a", "alert"));
  Show(Card("b", "info"));
  Show(Card("c", "countdown"));
  EXPECT_EQ(reports_["a"].readies, 1);  // ready as soon as the card exists
  // 320 for the card's width plus a 12 pixel margin: in a work area 1920 wide starting at 0, x is
  // 1588 and the right edge 1908.
  const int x = wa->x + wa->width - 332;
  EXPECT_TRUE(WaitAt("card a", {x, wa->y + 8, 320, 128}));
  // Each card starts 8 below the one before: 8 + 128 + 8 = 144, then 144 + 80 + 8 = 232.
  EXPECT_TRUE(WaitAt("card b", {x, wa->y + 144, 320, 80}));
  EXPECT_TRUE(WaitAt("card c", {x, wa->y + 232, 320, 152}));
  EXPECT_EQ(windows_->panelOrder(), (std::vector<std::string>{"a", "b", "c"}));

  windows_->dismiss("b");
  EXPECT_TRUE(reports_["b"].codes.empty());  // reported after the closing animation
  ASSERT_TRUE(RunMainLoopUntil([&] { return !reports_["b"].codes.empty(); }));
  EXPECT_EQ(reports_["b"].codes, std::vector<int>{2});
  EXPECT_TRUE(WaitAt("card c", {x, wa->y + 144, 320, 152}));
  EXPECT_EQ(CardFrames().count("card b"), 0u);

  // Closing again, or an unknown id, changes nothing.
  windows_->dismiss("b");
  windows_->dismiss("nope");
  // Leaves time for a wrong second report to arrive before the count is checked.
  Pump(300ms);
  EXPECT_EQ(reports_["b"].codes, std::vector<int>{2});
}

TEST_F(GtkCards, CardsEndByThemselves) {
  Show(Card("i", "info", 1));
  Show(Card("k", "countdown", 1));
  Show(Card("l", "alert", 1));
  ASSERT_TRUE(RunMainLoopUntil([&] {
    return !reports_["i"].codes.empty() && !reports_["k"].codes.empty() &&
           !reports_["l"].codes.empty();
  }));
  EXPECT_EQ(reports_["i"].codes, std::vector<int>{0});
  EXPECT_EQ(reports_["k"].codes, std::vector<int>{0});
  // An alert that runs out reports 2, the same code as a dismissed card, while info and countdown
  // report 0.
  EXPECT_EQ(reports_["l"].codes, std::vector<int>{2});
  EXPECT_TRUE(windows_->panelOrder().empty());
}

TEST_F(GtkCards, DismissAllWhileSlidingInReportsEachOnce) {
  Show(Card("p", "alert"));
  Show(Card("q", "countdown"));
  windows_->dismissAll();
  // The loop has not run since the first call, so this one meets cards that are still closing.
  windows_->dismissAll();
  ASSERT_TRUE(RunMainLoopUntil([&] { return windows_->panelOrder().empty(); }));
  Pump(200ms);
  EXPECT_EQ(reports_["p"].codes, std::vector<int>{2});
  EXPECT_EQ(reports_["q"].codes, std::vector<int>{2});
}

TEST_F(GtkCards, ASecondCardWithTheSameIdOpensBeside) {
  Show(Card("d", "info", 60));
  Show(ShowConfig::from({.id = "d", .op = "show", .mode = "alert", .title = "card d2"}));
  EXPECT_EQ(windows_->panelOrder(), (std::vector<std::string>{"d", "d"}));
  // The id now names the newer card.
  windows_->dismiss("d");
  ASSERT_TRUE(RunMainLoopUntil([&] { return !reports_["d"].codes.empty(); }));
  // Both entries of the shared id leave the order, even though the older window is still open.
  EXPECT_TRUE(windows_->panelOrder().empty());
  EXPECT_EQ(CardFrames().count("card d"), 1u);  // the older card stays until it ends
}

}  // namespace
}  // namespace lumivane::notify
