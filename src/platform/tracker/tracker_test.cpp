#include "platform/tracker/tracker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/test_support.h"
#include "platform/tracker/x11_probes.h"

namespace lumivane::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Probes that answer what the test sets and record how they were called.
class ScriptedProbes final : public Probes {
 public:
  std::mutex mu;
  std::condition_variable changed;
  double idle = 0;
  std::string name, bundle;
  int fullscreen = 0;
  bool wake_pending = false;
  int64_t sleep_ms = 0, wake_ms = 0;
  int inits = 0;
  int idle_calls = 0;
  std::set<std::thread::id> idle_threads;
  bool throw_on_idle = false;

  void lv_init_power_notifications() override {
    std::lock_guard l(mu);
    ++inits;
  }
  int lv_consume_wake_event(int64_t* s, int64_t* w) override {
    std::lock_guard l(mu);
    if (!wake_pending) return 0;
    wake_pending = false;
    *s = sleep_ms;
    *w = wake_ms;
    return 1;
  }
  double lv_idleSeconds() override {
    std::lock_guard l(mu);
    ++idle_calls;
    idle_threads.insert(std::this_thread::get_id());
    changed.notify_all();
    if (throw_on_idle) throw std::runtime_error("display went away");
    return idle;
  }
  const char* lv_activeAppName() override { return name.c_str(); }
  const char* lv_activeAppBundle() override { return bundle.c_str(); }
  int lv_isFullscreen() override { return fullscreen; }

  // Waits (generously) until the sampler has asked for idle time n times.
  bool WaitForIdleCalls(int n) {
    std::unique_lock l(mu);
    return changed.wait_for(l, seconds(20), [&] { return idle_calls >= n; });
  }
};

// A sampler clock the tests never need: they call SamplerTick themselves.
class FixedSamplerClock final : public SamplerClock {
 public:
  SamplerStamp Now() const override { return {}; }
};

struct Fixture {
  ScriptedProbes* probes;
  std::unique_ptr<Tracker> tracker;
  Tracker::SamplerState state;
  SamplerStamp now{seconds(1000), lumivane::testing::LocalTime(2026, 3, 2, 9, 0, 0)};

  explicit Fixture(Tracker::Options options = {}) {
    auto p = std::make_unique<ScriptedProbes>();
    probes = p.get();
    tracker =
        std::make_unique<Tracker>(std::move(p), std::make_unique<BootSamplerClock>(), options);
  }
  // One sampler tick `step` after the previous one, seeing `idle` seconds.
  void Tick(double idle, Duration step = milliseconds(500)) {
    probes->idle = idle;
    now.since_boot += step;
    now.wall += step;
    tracker->SamplerTick(state, now);
  }
};

TEST(TrackerRate, FromIdleSamples) {
  struct Case {
    const char* name;
    int windows;                      // whole windows fed
    std::function<double(int)> idle;  // idle seconds at sample i
    std::pair<int, int> want;
  };
  const Case cases[] = {
      // Input before every sample: 119 drops in the first window, capped.
      {"continuous input", 1, [](int i) { return 1000.0 - i; }, {400, 0}},
      // Idle grows by 0.5 s a sample, except 25 fresh inputs.
      {"25 active intervals",
       1,
       [](int i) { return (i % 4 == 2 && i < 100) ? 0.1 : 0.5 * i; },
       {100, 0}},
      {"idle stays equal", 1, [](int) { return 7.0; }, {0, 0}},
      {"idle keeps growing", 1, [](int i) { return 0.5 * i; }, {0, 0}},
      // The second window also judges the interval from the first window's
      // last sample to its own first one.
      {"interval across the window edge",
       2,
       [](int i) { return i == 120 ? 0.0 : 100.0 + i; },
       {4, 0}},
      // The first window has no interval before its first sample.
      {"first sample has nothing to compare",
       1,
       [](int i) { return i == 0 ? 0.0 : 100.0 + i; },
       {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    for (int i = 0; i < c.windows * Tracker::kWindowSamples; ++i) f.Tick(c.idle(i));
    EXPECT_EQ(f.tracker->GetActivityRate(), c.want);
  }
}

TEST(TrackerRate, ZeroUntilTheFirstWindowCompletesThenHeldForAWindow) {
  Fixture f;
  for (int i = 0; i < Tracker::kWindowSamples - 1; ++i) f.Tick(1000.0 - i);
  EXPECT_EQ(f.tracker->GetActivityRate(), std::make_pair(0, 0));
  f.Tick(0.0);
  EXPECT_EQ(f.tracker->GetActivityRate(), std::make_pair(400, 0));
  // The figure stays until the next window completes, which then has none.
  for (int i = 0; i < Tracker::kWindowSamples - 1; ++i) f.Tick(1.0 + i);
  EXPECT_EQ(f.tracker->GetActivityRate(), std::make_pair(400, 0));
  f.Tick(500.0);
  EXPECT_EQ(f.tracker->GetActivityRate(), std::make_pair(0, 0));
}

TEST(TrackerResume, GapOfMoreThanSixtySecondsIsOneEvent) {
  Fixture f;
  f.Tick(0);
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);

  const TimePoint before = f.now.wall;
  f.Tick(0, seconds(60));  // exactly 60 s: no gap
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);

  const TimePoint last = f.now.wall;
  f.Tick(0, seconds(61));
  auto event = f.tracker->ConsumePowerResumeEvent();
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(event.from, last);
  EXPECT_EQ(event.at, last + seconds(61));
  EXPECT_NE(event.from, before);
  // Reported once.
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);
}

TEST(TrackerResume, LaterGapOverwritesAnUnconsumedOne) {
  Fixture f;
  f.Tick(0);
  f.Tick(0, seconds(90));
  f.Tick(0);
  const TimePoint from = f.now.wall;
  f.Tick(0, minutes(5));
  auto event = f.tracker->ConsumePowerResumeEvent();
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(event.from, from);
  EXPECT_EQ(event.at, from + minutes(5));
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);
}

TEST(TrackerResume, GapsAreMeasuredOnTheSamplerClockNotTheWallClock) {
  Fixture f;
  f.Tick(0);
  // The wall clock jumps two hours (a clock change); only 0.5 s passed.
  f.now.wall += hours(2);
  f.Tick(0);
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);
}

TEST(TrackerResume, PlatformWakeBeatsAndDiscardsThePendingGap) {
  Fixture f;
  f.Tick(0);
  f.Tick(0, minutes(10));
  const int64_t sleep_ms = 1767340800000;  // some instant
  f.probes->wake_pending = true;
  f.probes->sleep_ms = sleep_ms;
  f.probes->wake_ms = sleep_ms + 600000;

  auto event = f.tracker->ConsumePowerResumeEvent();
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(event.from, TimePoint{} + milliseconds(sleep_ms));
  EXPECT_EQ(event.at, TimePoint{} + milliseconds(sleep_ms + 600000));
  auto next = f.tracker->ConsumePowerResumeEvent();
  EXPECT_FALSE(next.ok);
  EXPECT_TRUE(IsZero(next.from));
  EXPECT_TRUE(IsZero(next.at));
}

TEST(TrackerResume, WakeWithoutSleepStartsAtTheWake) {
  Fixture f;
  f.probes->wake_pending = true;
  f.probes->sleep_ms = 0;
  f.probes->wake_ms = 1767340800123;
  auto event = f.tracker->ConsumePowerResumeEvent();
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(event.at, TimePoint{} + milliseconds(1767340800123));
  EXPECT_EQ(event.from, event.at);
}

TEST(TrackerCategory, KeywordTableInItsOrder) {
  struct Case {
    const char* name;
    const char* id;
    const char* want;
  };
  const Case cases[] = {
      {"Google Chrome", "com.google.Chrome", "browser"},
      {"Visual Studio Code", "", "coding"},
      {"Xcode", "", "coding"},
      {"Microsoft Word", "", "office"},
      {"zoom.us", "", "communication"},
      {"Figma", "", "design"},
      {"Finder", "com.apple.finder", "other"},
      {"Archive Utility", "", "browser"},  // "arc"
      {"Calculator", "", "office"},        // "calc"
      {"Zoom Code", "", "coding"},         // coding is tested before communication
      {"", "", "other"},
      // Linux desktop names with their WM_CLASS.
      {"Visual Studio Code", "code", "coding"},
      {"Google Chrome", "google-chrome", "browser"},
      {"Firefox ESR", "firefox", "browser"},
      {"LibreOffice Calc", "libreoffice-calc", "office"},
      {"Slack", "slack", "communication"},
      {"Zoom Workplace", "zoom", "communication"},
      {"Files", "org.gnome.Nautilus", "other"},
      {"Terminal", "gnome-terminal-server", "other"},
      {"Inkscape", "org.inkscape.Inkscape", "other"},
      {"Vim", "gvim", "coding"},
      {"", "Code", "coding"},  // the identifier alone decides too
  };
  Fixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.id);
    f.probes->name = c.name;
    f.probes->bundle = c.id;
    auto category = f.tracker->GetActiveAppCategory();
    ASSERT_TRUE(category);
    EXPECT_EQ(*category, c.want);
    EXPECT_EQ(CategoryOf(c.name, c.id), c.want);
  }
}

TEST(TrackerQueries, PassProbeAnswersThrough) {
  Fixture f;
  f.probes->idle = 12.99;
  f.probes->name = "Visual Studio Code";
  f.probes->bundle = "Code";
  f.probes->fullscreen = 1;
  EXPECT_EQ(*f.tracker->GetIdleTime(), 12);  // truncated
  EXPECT_EQ(*f.tracker->GetActiveApp(), "Visual Studio Code");
  EXPECT_EQ(f.tracker->GetActiveProcessName(), "Code");
  EXPECT_TRUE(*f.tracker->IsFullscreen());

  f.probes->idle = -1;
  f.probes->name.clear();
  f.probes->bundle.clear();
  f.probes->fullscreen = 0;
  EXPECT_EQ(*f.tracker->GetIdleTime(), 0);
  EXPECT_EQ(*f.tracker->GetActiveApp(), "");
  EXPECT_EQ(f.tracker->GetActiveProcessName(), "");
  EXPECT_EQ(*f.tracker->GetActiveAppCategory(), "other");
  EXPECT_FALSE(*f.tracker->IsFullscreen());
}

TEST(TrackerLifecycle, StartTwiceRunsOneSampler) {
  Fixture f(Tracker::Options{milliseconds(2)});
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.probes->WaitForIdleCalls(20));
  ASSERT_TRUE(f.tracker->Stop());
  std::lock_guard l(f.probes->mu);
  EXPECT_EQ(f.probes->inits, 1);
  EXPECT_EQ(f.probes->idle_threads.size(), 1u);
  EXPECT_EQ(f.probes->idle_threads.count(std::this_thread::get_id()), 0u);
}

TEST(TrackerLifecycle, StopWithoutStartAndRestart) {
  Fixture f(Tracker::Options{milliseconds(2)});
  EXPECT_TRUE(f.tracker->Stop());
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.probes->WaitForIdleCalls(3));
  ASSERT_TRUE(f.tracker->Stop());
  EXPECT_TRUE(f.tracker->Stop());
  int calls;
  {
    std::lock_guard l(f.probes->mu);
    calls = f.probes->idle_calls;
  }
  // A stopped tracker can start again, and it registers for wakes again.
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.probes->WaitForIdleCalls(calls + 3));
  ASSERT_TRUE(f.tracker->Stop());
  std::lock_guard l(f.probes->mu);
  EXPECT_EQ(f.probes->inits, 2);
}

TEST(TrackerLifecycle, StopDoesNotWaitForTheNextTick) {
  // With an hour between ticks, a Stop that waited for a tick would hang.
  Fixture f(Tracker::Options{std::chrono::duration_cast<milliseconds>(hours(1))});
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.tracker->Stop());
  std::lock_guard l(f.probes->mu);
  EXPECT_EQ(f.probes->idle_calls, 0);
}

TEST(TrackerLifecycle, StopKeepsTheRateAndThePendingResume) {
  Fixture f;
  f.Tick(0);
  f.Tick(0, seconds(61));
  for (int i = 0; i < Tracker::kWindowSamples; ++i) f.Tick(1000.0 - i);
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.tracker->Stop());
  EXPECT_EQ(f.tracker->GetActivityRate(), std::make_pair(400, 0));
  EXPECT_TRUE(f.tracker->ConsumePowerResumeEvent().ok);
}

TEST(TrackerLifecycle, FailingSamplerIsLoggedAndEnds) {
  lumivane::testing::LogCapture log;
  Fixture f(Tracker::Options{milliseconds(2)});
  f.probes->throw_on_idle = true;
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.probes->WaitForIdleCalls(1));
  ASSERT_TRUE(f.tracker->Stop());  // joins the ended sampler
  EXPECT_TRUE(log.Contains("linux.Tracker.activityLoop panic: display went away"));
  std::lock_guard l(f.probes->mu);
  EXPECT_EQ(f.probes->idle_calls, 1);  // not restarted
}

// With several monitors the fullscreen size test uses the one in front of
// the user, not the whole X screen that spans them all.
TEST(FullscreenMonitor, TheMonitorHoldingTheActiveWindow) {
  const std::vector<MonitorRect> two = {{0, 0, 1920, 1080, false}, {1920, 0, 2560, 1440, true}};
  const std::pair<int, int> screen{4480, 1440};
  struct Case {
    const char* name;
    std::vector<MonitorRect> monitors;
    std::optional<std::pair<int, int>> centre;
    std::pair<int, int> want;
  };
  const Case cases[] = {
      {"window on the left monitor", two, std::make_pair(960, 540), {1920, 1080}},
      {"window on the right monitor", two, std::make_pair(3200, 700), {2560, 1440}},
      {"no active window: the primary", two, std::nullopt, {2560, 1440}},
      {"centre off every monitor: the primary", two, std::make_pair(100, 1300), {2560, 1440}},
      {"no primary: the first", {{0, 0, 1280, 1024, false}}, std::nullopt, {1280, 1024}},
      {"no monitors: the screen", {}, std::make_pair(10, 10), screen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MonitorSizeAt(c.monitors, c.centre, screen), c.want);
  }
}

TEST(CopyToBuffer, CutsAtACharacterBoundary) {
  char buffer[8];
  CopyToBuffer("abc", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abc");
  CopyToBuffer("abcdefghij", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcdefg");
  // "abcde" + "é" (2 bytes) + "x": the é would straddle the limit.
  CopyToBuffer("abcdef\xC3\xA9x", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcdef");
  CopyToBuffer("abcde\xC3\xA9x", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcde\xC3\xA9");
}

}  // namespace
}  // namespace lumivane::platform
