/*
 * Drives an App, built on a stub tracker and a fake clock, through its window lifecycle, its
 * background tasks and its settings. A recording shell context stands in for the window and keeps
 * the events and scripts the App sends, while a log capture lets the first two tests check the
 * logged text. The lifecycle test depends on its order: startup comes before the page loads, and
 * shutdown comes last.
 */
#include "app/app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/test_support.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;

// mu_ guards both lists, so recording and reading may happen on different threads; hides is atomic
// and needs no lock.
class RecordingContext final : public ShellContext {
 public:
  void EmitEvent(const std::string& name, const std::string& json) override {
    std::lock_guard l(mu_);
    events_.emplace_back(name, json);
  }
  void ShowWindow() override {}
  void HideWindow() override { ++hides; }
  void UnminimiseWindow() override {}
  void ExecJS(const std::string& script) override {
    std::lock_guard l(mu_);
    scripts_.push_back(script);
  }
  void Quit() override {}
  int Count(const std::string& name) {
    std::lock_guard l(mu_);
    int n = 0;
    for (const auto& e : events_) n += e.first == name;
    return n;
  }
  // Returns a copy made under the lock, so the caller can index it while more scripts arrive.
  std::vector<std::string> Scripts() {
    std::lock_guard l(mu_);
    return scripts_;
  }
  std::atomic<int> hides{0};

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<std::string> scripts_;
};

TEST(App, LifecycleInMemoryLogsAndEmitsStatus) {
  testing::LogCapture logs;
  FakeClock clock;
  App::Options opts;
  opts.reset_mode = true;
  App app(clock, std::make_unique<engine::StubTracker>(), opts);
  RecordingContext ctx;
  app.startup(&ctx);
  EXPECT_TRUE(logs.Contains("Lumivane AI application started"));
  EXPECT_TRUE(app.healthService().Running());

  app.domReady(&ctx);
  app.domReady(&ctx);
  // A lower bound, so status events sent for other reasons do not fail the test.
  EXPECT_GE(ctx.Count("health:status"), 2);
  // The reset script runs on the first page load only.
  ASSERT_EQ(ctx.Scripts().size(), 1u);
  EXPECT_EQ(ctx.Scripts()[0], "sessionStorage.setItem('lumivane_reset','1');location.reload();");

  // Without a status-bar menu the window really closes.
  EXPECT_FALSE(app.beforeClose(&ctx));
  EXPECT_EQ(ctx.hides, 0);

  app.shutdown(&ctx);
  EXPECT_FALSE(app.healthService().Running());
  EXPECT_TRUE(logs.Contains("Lumivane AI application shutting down"));
}

TEST(App, RunAsyncContainsFailures) {
  testing::LogCapture logs;
  FakeClock clock;
  App app(clock, std::make_unique<engine::StubTracker>(), {});
  std::atomic<bool> ran{false};
  // An exception that escaped a thread would end the whole test process, so reaching the checks
  // below is part of the proof.
  app.runAsync("tray_dnd_30m", [] { throw std::runtime_error("menu gone"); });
  app.runAsync("info_notifier", [&] { ran = true; });
  testing::Eventually([&] { return ran && logs.Contains("async panic"); }, 5s);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(logs.Contains("async panic [tray_dnd_30m]: menu gone"));
}

TEST(App, ApplySettingsReachesEngineAndApp) {
  FakeClock clock;
  App app(clock, std::make_unique<engine::StubTracker>(), {});
  AppSettings s;
  s.EyeEnabled = false;
  s.MorningEnabled = false;
  s.SoundEnabled = true;
  s.NotificationsEnabled = false;
  // Three spaces count as no language, so the app falls back to vi-VN; " ja-JP " below is trimmed
  // instead.
  s.Language = "   ";
  app.applySettings(s);
  EXPECT_EQ(app.language(), "vi-VN");
  EXPECT_TRUE(app.soundAllowed());
  EXPECT_FALSE(app.notificationsAllowed());
  auto cur = app.currentSettings();
  EXPECT_FALSE(cur.EyeEnabled);
  EXPECT_TRUE(cur.SittingEnabled);
  EXPECT_FALSE(cur.MorningEnabled);
  s.Language = " ja-JP ";
  app.applySettings(s);
  EXPECT_EQ(app.language(), "ja-JP");
  EXPECT_EQ(app.healthService().Language(), "vi-VN") << "the engine speaks en-US or vi-VN";

  // The string "yes" is refused, not converted to true.
  auto bad = AppSettingsFromJson(nlohmann::json{{"eyeEnabled", "yes"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "settings: eyeEnabled must be a boolean");
}

}  // namespace
}  // namespace lumivane::app
