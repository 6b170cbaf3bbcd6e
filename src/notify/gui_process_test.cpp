// The real helper on an X display: cards where they belong, a click on the
// primary button, a countdown to its end, the screen saver closing every
// card, and a screenshot of the cards as a test artifact. Skips without
// DISPLAY; needs xdotool, xwininfo/xprop and ImageMagick's import.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "common/test_support.h"
#include "notifier/child_process.h"
#include "notifier/notifier_daemon.h"
#include "notify/testing/test_server.h"
#include "platform/desktop/testing/pulse_server.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using link::PipeMsg;
using notify::testing::TestServer;
namespace fs = std::filesystem;

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string HelperBinary() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/') + 1) + "lumivane-notify";
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

// The desktop's work area (the whole root window without a panel).
Box WorkArea() {
  std::smatch m;
  std::string wa = Shell("xprop -root _NET_WORKAREA");
  if (std::regex_search(wa, m, std::regex(R"((\d+), (\d+), (\d+), (\d+))"))) {
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  }
  std::string info = Shell("xwininfo -root");
  Box b;
  if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) b.w = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) b.h = std::stoi(m[1]);
  return b;
}

// Where the window titled `title` is, by xdotool.
std::optional<Box> WindowBox(const std::string& title) {
  std::string out = Shell("xdotool search --name '^" + title + "$' getwindowgeometry");
  std::smatch m;
  if (!std::regex_search(out, m,
                         std::regex(R"(Position: (-?\d+),(-?\d+)[\s\S]*Geometry: (\d+)x(\d+))"))) {
    return std::nullopt;
  }
  return Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

class HelperOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY unset)";
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool not installed";
    server_ = std::make_unique<TestServer>(dir_ + "/g.sock");
    ASSERT_TRUE(server_->Listen());
    auto p = launcher_.Start(HelperBinary(), {"--daemon", "--pipe", dir_ + "/g.sock"});
    ASSERT_TRUE(p) << p.error().message;
    helper_ = *p;
    ASSERT_TRUE(server_->Accept());
  }
  void TearDown() override {
    if (helper_) helper_->Kill();
    server_.reset();
  }

  // Waits for the next event for `id` ("ready" or "result"), skipping others.
  std::optional<PipeMsg> NextFor(const std::string& id, std::chrono::milliseconds t = 10s) {
    auto deadline = std::chrono::steady_clock::now() + t;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      if (auto pending = Take(id)) return pending;
      auto m = server_->NextEvent(left);
      if (!m) return std::nullopt;
      if (m->id == id) return m;
      stash_.push_back(*m);
    }
  }
  std::optional<PipeMsg> Take(const std::string& id) {
    for (auto it = stash_.begin(); it != stash_.end(); ++it) {
      if (it->id == id) {
        auto m = *it;
        stash_.erase(it);
        return m;
      }
    }
    return std::nullopt;
  }

  lumivane::testing::TempDir tmp_{"lumivane-gui-test"};
  const std::string dir_ = tmp_.str();
  notifier::SpawningLauncher launcher_;
  std::shared_ptr<notifier::ChildProcess> helper_;
  std::unique_ptr<TestServer> server_;
  std::vector<PipeMsg> stash_;
};

TEST_F(HelperOnScreen, StacksCardsAnswersClicksAndClosesOnScreenLock) {
  const Box wa = WorkArea();
  ASSERT_GT(wa.w, 400);
  server_->Send({.id = "a",
                 .op = "show",
                 .mode = "alert",
                 .type = "sitting",
                 .locale = "en-US",
                 .title = "Time to stand up",
                 .message = "Stand up and have a gentle stretch for 1 minutes.",
                 .duration = 600});
  server_->Send({.id = "b",
                 .op = "show",
                 .mode = "info",
                 .type = "water",
                 .locale = "en-US",
                 .title = "Well done",
                 .message = "Nice! Your body thanks you.",
                 .duration = 600});
  server_->Send({.id = "c",
                 .op = "show",
                 .mode = "countdown",
                 .type = "eye",
                 .locale = "vi-VN",
                 .title = "Thư giãn mắt",
                 .message = "Nhìn xa khoảng 6m trong 20 giây để mắt thư giãn nhé?",
                 .duration = 600});
  for (const char* id : {"a", "b", "c"}) {
    auto ready = NextFor(id);
    ASSERT_TRUE(ready) << id;
    EXPECT_EQ(ready->ev, "ready");
  }

  const int x = wa.x + wa.w - 320 - 12;
  const Box want_a{x, wa.y + 8, 320, 128}, want_b{x, wa.y + 144, 320, 80},
      want_c{x, wa.y + 232, 320, 152};
  EXPECT_TRUE(lumivane::testing::Eventually([&] {
    return WindowBox("Time to stand up") == want_a;
  })) << Shell("xdotool search --name '^Time to stand up$' getwindowgeometry");
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return WindowBox("Well done") == want_b; }));
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return WindowBox("Thư giãn mắt") == want_c; }));

  // The cards as the user sees them.
  const fs::path shots = LUMIVANE_ARTIFACT_DIR;
  fs::create_directories(shots);
  Shell("import -window root '" + (shots / "notify-cards-screen.png").string() + "'");
  Shell("import -window root -crop 360x400+" + std::to_string(x - 20) + "+" + std::to_string(wa.y) +
        " '" + (shots / "notify-cards.png").string() + "'");
  EXPECT_TRUE(fs::exists(shots / "notify-cards.png"));

  // A click on the alert's primary button (bottom right of the card).
  Shell("xdotool search --name '^Time to stand up$' windowraise");
  Shell("xdotool mousemove " + std::to_string(x + 320 - 14 - 24) + " " +
        std::to_string(wa.y + 8 + 128 - 9 - 13) + " click 1");
  auto result = NextFor("a");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (PipeMsg{.id = "a", .ev = "result", .code = 0}));
  // The others move up.
  EXPECT_TRUE(lumivane::testing::Eventually([&] {
    return WindowBox("Well done") == Box{x, wa.y + 8, 320, 80};
  }));
  EXPECT_TRUE(lumivane::testing::Eventually([&] {
    return WindowBox("Thư giãn mắt") == Box{x, wa.y + 96, 320, 152};
  }));

  // A short countdown runs to its end.
  server_->Send(
      {.id = "d", .op = "show", .mode = "countdown", .title = "Short one", .duration = 2});
  ASSERT_EQ(NextFor("d")->ev, "ready");
  auto done = NextFor("d", 10s);
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (PipeMsg{.id = "d", .ev = "result", .code = 0}));

  // The screen locks: every open card closes with code 2.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    Shell(
        "gdbus emit --session --object-path /org/freedesktop/ScreenSaver --signal "
        "org.freedesktop.ScreenSaver.ActiveChanged true");
  } else {
    server_->Send({.id = "b", .op = "dismiss"});
    server_->Send({.id = "c", .op = "dismiss"});
  }
  for (const char* id : {"b", "c"}) {
    auto closed = NextFor(id);
    ASSERT_TRUE(closed) << id;
    EXPECT_EQ(*closed, (PipeMsg{.id = id, .ev = "result", .code = 2}));
  }
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return !WindowBox("Well done"); }));
}

TEST_F(HelperOnScreen, CardsNeverTakeTheFocus) {
  std::string before = Shell("xdotool getwindowfocus");
  server_->Send({.id = "f", .op = "show", .mode = "alert", .title = "Focus check"});
  ASSERT_EQ(NextFor("f")->ev, "ready");
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return WindowBox("Focus check").has_value(); }));
  std::string card = Shell("xdotool search --name '^Focus check$'");
  std::string after = Shell("xdotool getwindowfocus");
  EXPECT_NE(after, card);
  EXPECT_EQ(after, before);
  // The window manager treats it as a notification that stays above.
  std::string props =
      Shell("xprop -id " + card.substr(0, card.find('\n')) + " _NET_WM_WINDOW_TYPE _NET_WM_STATE");
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_NOTIFICATION"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
}

// The main program's daemon starting the real helper and a card coming back
// with its answer.
TEST(DaemonWithRealHelper, ShowComesBackReadyAndThenWithTheCode) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY unset)";
  lumivane::testing::TempDir tmp("lumivane-gui-daemon");
  const std::string dir = tmp.str();
  notifier::NotifierDaemonOptions o;
  o.socket_path = dir + "/d.sock";
  auto d = notifier::NotifierDaemon::Create(o);
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return d->Connected(); }));
  std::atomic<bool> ready{false};
  PipeMsg msg{.id = link::NewRequestId(),
              .op = "show",
              .mode = "info",
              .type = "info",
              .locale = "en-US",
              .title = "Daemon card",
              .message = "Closes by itself",
              .duration = 1};
  auto r = d->Show(nullptr, 10s, 20s, {[&] { ready = true; }}, msg);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(ready);
  EXPECT_EQ(*r, (notifier::ShowOutcome{0, notifier::NotifyEnd::kAnswered}));
  d.reset();
}

// The helper with a real PulseAudio server of the test's own: which of the
// sound theme's events it plays, seen as the playback streams the server
// holds while they play.
class HelperSounds : public HelperOnScreen {
 protected:
  void SetUp() override {
    if (!pulse_.ok()) GTEST_SKIP() << "needs pulseaudio";
    setenv("PULSE_SERVER", pulse_.address().c_str(), 1);
    HelperOnScreen::SetUp();
    watch_ = std::thread([this] {
      const std::string list = "PULSE_SERVER=" + pulse_.address() + " pactl list sink-inputs";
      static const std::regex event(R"re(event\.id = "([^"]+)")re");
      while (!stop_) {
        const std::string out = Shell(list);
        std::lock_guard lock(mu_);
        for (std::sregex_iterator it(out.begin(), out.end(), event), end; it != end; ++it)
          events_.insert((*it)[1]);
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    if (watch_.joinable()) watch_.join();
    HelperOnScreen::TearDown();
    unsetenv("PULSE_SERVER");
  }
  bool Heard(const std::string& event) {
    std::lock_guard lock(mu_);
    return events_.count(event) > 0;
  }

  lumivane::testing::PulseServer pulse_;
  std::thread watch_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::set<std::string> events_;
};

TEST_F(HelperSounds, PlaysTheThemesEventsOnlyWithSoundOn) {
  // Sound off: the alert stays silent. Its sound would start before the
  // next card's, on the same connection, and last a second, so the watch
  // would see it before it sees the countdown's.
  server_->Send({.id = "quiet",
                 .op = "show",
                 .mode = "alert",
                 .type = "sitting",
                 .title = "Quiet card",
                 .duration = 600,
                 .sound = false});
  ASSERT_EQ(NextFor("quiet")->ev, "ready");
  // Sound on: a countdown sounds when it runs out.
  server_->Send({.id = "count",
                 .op = "show",
                 .mode = "countdown",
                 .title = "Short break",
                 .duration = 1,
                 .sound = true});
  ASSERT_EQ(NextFor("count")->ev, "ready");
  ASSERT_EQ(NextFor("count", 10s)->code, 0);
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return Heard("complete"); }, 10s));
  EXPECT_FALSE(Heard("message-new-instant"));

  // Sound on: a reminder sounds when it appears.
  server_->Send({.id = "loud",
                 .op = "show",
                 .mode = "alert",
                 .type = "eye",
                 .title = "Loud card",
                 .duration = 600,
                 .sound = true});
  ASSERT_EQ(NextFor("loud")->ev, "ready");
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return Heard("message-new-instant"); }, 10s));
}

}  // namespace
}  // namespace lumivane
