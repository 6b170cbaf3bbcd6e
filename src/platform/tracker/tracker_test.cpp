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

  // Waiting for input, when can_wait: a wait ends only when the test lets
  // input arrive or the tracker interrupts it (never by its deadline, so a
  // missing interruption hangs the test instead of passing late).
  bool can_wait = false;
  bool input_arrives = false;
  bool interrupted = false;
  int waits = 0;
  int64_t waited_idle_ms = -1;
  int lv_waitForInput(int64_t idle_ms, std::chrono::steady_clock::time_point) override {
    std::unique_lock l(mu);
    if (!can_wait) return -1;
    ++waits;
    waited_idle_ms = idle_ms;
    changed.notify_all();
    changed.wait(l, [&] { return interrupted || input_arrives; });
    if (std::exchange(interrupted, false)) return 0;
    input_arrives = false;
    return 1;
  }
  void lv_interruptWait() override {
    std::lock_guard l(mu);
    interrupted = true;
    changed.notify_all();
  }
  bool WaitForWaits(int n) {
    std::unique_lock l(mu);
    return changed.wait_for(l, seconds(20), [&] { return waits >= n; });
  }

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

// Resting through quiet samples gives the figures polling them would give:
// each skipped sample is one without input, windows still end on time.
TEST(TrackerRest, SkippedSamplesCountAsSamplesWithoutInput) {
  for (int skipped : {1, 30, 119, 120, 250}) {
    SCOPED_TRACE(skipped);
    Fixture polled, rested;
    // Typing for 70 samples, then away: the idle time grows from sample 70.
    for (int i = 0; i < 70; ++i) {
      polled.Tick(i % 2 ? 0.1 : 0.6);
      rested.Tick(i % 2 ? 0.1 : 0.6);
    }
    double idle = 0.6;
    for (int i = 0; i < 12; ++i) {
      polled.Tick(idle += 0.5);
      rested.Tick(idle);
    }
    // The rest: polling sees the idle time grow, the rested sampler sees nothing.
    for (int i = 0; i < skipped; ++i) polled.Tick(idle += 0.5);
    rested.tracker->AfterRest(rested.state, skipped, milliseconds(500) * skipped);
    rested.now.since_boot += milliseconds(500) * skipped;
    rested.now.wall += milliseconds(500) * skipped;
    // Back at the keyboard until two more windows ended.
    for (int i = 0; i < 2 * Tracker::kWindowSamples; ++i) {
      polled.Tick(i % 3 ? 0.2 : 0.0);
      rested.Tick(i % 3 ? 0.2 : 0.0);
      ASSERT_EQ(rested.tracker->GetActivityRate(), polled.tracker->GetActivityRate()) << i;
      ASSERT_EQ(rested.state.samples, polled.state.samples) << i;
    }
    EXPECT_FALSE(polled.tracker->ConsumePowerResumeEvent().ok);
    EXPECT_FALSE(rested.tracker->ConsumePowerResumeEvent().ok) << "a rest is not a suspend";
  }
}

TEST(TrackerRest, OnlyASuspendDuringTheRestIsAGap) {
  Fixture f;
  f.Tick(30);
  // Ten minutes awake and away, then the next sample.
  f.tracker->AfterRest(f.state, 1200, minutes(10));
  f.Tick(630, minutes(10) + milliseconds(500));
  EXPECT_FALSE(f.tracker->ConsumePowerResumeEvent().ok);

  // Ten minutes awake and five suspended: the suspend shows as a gap.
  const TimePoint resting_since = f.now.wall;
  f.tracker->AfterRest(f.state, 1800, minutes(10));
  f.Tick(0.2, minutes(15) + milliseconds(500));
  auto event = f.tracker->ConsumePowerResumeEvent();
  EXPECT_TRUE(event.ok);
  EXPECT_EQ(event.from, resting_since + minutes(10));
  EXPECT_EQ(event.at, f.now.wall);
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

// Away from the keyboard the sampler stops asking for the idle time and
// waits for input; input brings the polling back; Stop ends a wait at once.
TEST(TrackerLifecycle, SamplerRestsWhileTheUserIsAway) {
  Fixture f(Tracker::Options{milliseconds(2)});
  f.probes->can_wait = true;
  f.probes->idle = 30;
  ASSERT_TRUE(f.tracker->Start());
  ASSERT_TRUE(f.probes->WaitForWaits(1));
  {
    std::lock_guard l(f.probes->mu);
    EXPECT_EQ(f.probes->waited_idle_ms, 30000);
    EXPECT_EQ(f.probes->idle_calls, 1) << "no polling during the rest";
    f.probes->idle = 0.1;
    f.probes->input_arrives = true;
    f.probes->changed.notify_all();
  }
  ASSERT_TRUE(f.probes->WaitForIdleCalls(10));
  {
    std::lock_guard l(f.probes->mu);
    EXPECT_EQ(f.probes->waits, 1) << "no rest while the user types";
    f.probes->idle = 12;
  }
  ASSERT_TRUE(f.probes->WaitForWaits(2));
  ASSERT_TRUE(f.tracker->Stop());
  EXPECT_TRUE(f.tracker->Stop());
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
