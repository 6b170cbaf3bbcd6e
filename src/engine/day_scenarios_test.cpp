// Whole days with a fake clock and a scripted tracker: which alerts the
// engine issues, when, and the counters it ends the day with. Nobody answers
// the cards here (the busy mark is cleared at once because no alert handler
// is installed), so reminders repeat as their cooldowns allow; the user takes
// breaks only by leaving the desk.

#include "engine/testing/day_scenarios.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "common/test_support.h"
#include "engine/insight_texts.h"
#include "engine/testing/day_driver.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using testing::DayDriver;
using testing::FakeStore;
using testing::FakeTracker;
using testing::LocalClock;

class DayScenarioTest : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};

  struct DayEnd {
    int stands, eye_breaks, water, work_minutes, score, shown, suppressed, sitting_minutes,
        screen_minutes;
  };
  // The counters at the end of the run, in the status, in the engine and in
  // the last daily statistics row written.
  static void ExpectDayEnd(DayDriver& d, const DayEnd& want) {
    const HealthStatus st = d.svc->GetStatus();
    const EngineTimers t = d.svc->DebugTimers();
    EXPECT_EQ(st.StandCount, want.stands);
    EXPECT_EQ(st.EyeBreakCount, want.eye_breaks);
    EXPECT_EQ(st.WaterCount, want.water);
    EXPECT_EQ(st.TotalWorkMinutes, want.work_minutes);
    EXPECT_EQ(st.HealthScore, want.score);
    EXPECT_EQ(t.ReminderShown, want.shown);
    EXPECT_EQ(t.ReminderSuppressed, want.suppressed);
    EXPECT_EQ(st.SittingMinutes, want.sitting_minutes);
    EXPECT_EQ(st.ScreenMinutes, want.screen_minutes);
    ASSERT_TRUE(d.svc->DrainWrites(std::chrono::seconds(30)));
    const auto rows = d.store.Read([](FakeStore& s) { return s.daily_stats; });
    ASSERT_FALSE(rows.empty());
    const auto& row = rows.back();
    EXPECT_EQ(row.active_minutes, want.work_minutes);
    EXPECT_EQ(row.stand_count, want.stands);
    EXPECT_EQ(row.shown_count, want.shown);
    EXPECT_EQ(row.suppressed_count, want.suppressed);
    EXPECT_EQ(row.wellness_score, want.score);
  }
};

// Typing in an editor; idle grows while away.
std::function<void(TimePoint, FakeTracker::State&)> Developer(TimePoint away_from = {},
                                                              TimePoint away_until = {}) {
  return [=](TimePoint now, FakeTracker::State& s) {
    s.app = "Code";
    s.process = "code";
    s.category = "coding";
    s.fullscreen = false;
    if (!IsZero(away_from) && now > away_from && now <= away_until) {
      s.idle = static_cast<int>(
          std::chrono::duration_cast<std::chrono::seconds>(now - away_from).count());
      s.keys = s.clicks = 0;
    } else {
      s.idle = 3;
      s.keys = 60;
      s.clicks = 10;
    }
  };
}

TEST_F(DayScenarioTest, DeveloperDayWithLunchAway) {
  // The same day as data (the simulator's tests replay it too).
  const testing::DayScenario day = testing::DeveloperDayWithLunchAway();
  DayDriver d(LocalTime(day.year, day.month, day.day, day.hour, 0));
  d.store.profile = day.profile;
  d.Bind();
  d.Tick();
  testing::RunStretches(d, day.stretches);
  // A developer (Q 50, S 25 in the morning): water once the first ten
  // minutes of work are done, then eye and sitting reminders; three prompts
  // within the hour hold back everything but critical ones. Nothing reaches
  // the user while away at lunch (idle of ten minutes or more). Back at
  // 13:00:30 the stand is credited; the long dry spell (R085, 70) outranks the
  // lunch-return stand (R032, 60); the eye timer is held until 13:30:30. In
  // the afternoon the thresholds drop (14:00, six hours worked at 14:58).
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "08:10:00 water breaks.water.morning drink 0",
                                "08:25:00 eye breaks.eyes.low_look_far look_far 20",
                                "08:40:00 water breaks.water.morning drink 0",
                                "09:10:00 sitting breaks.sitting.medium_walk walk 60",
                                "09:15:00 eye breaks.eyes.high_break screen_break 120",
                                "09:30:30 sitting breaks.sitting.high_walk walk 120",
                                "09:45:00 eye breaks.eyes.high_break screen_break 120",
                                "09:51:00 sitting breaks.sitting.high_walk walk 120",
                                "10:11:30 sitting breaks.sitting.critical_walk walk 180",
                                "10:15:00 eye breaks.eyes.high_break screen_break 120",
                                "10:32:00 sitting breaks.sitting.critical_walk walk 180",
                                "10:45:00 eye breaks.eyes.high_break screen_break 120",
                                "10:52:30 sitting breaks.sitting.critical_walk walk 180",
                                "11:13:00 sitting breaks.sitting.critical_walk walk 180",
                                "11:15:00 eye breaks.eyes.high_break screen_break 120",
                                "11:33:30 sitting breaks.sitting.critical_walk walk 180",
                                "11:45:00 eye breaks.eyes.high_break screen_break 120",
                                "11:54:00 sitting breaks.sitting.critical_walk walk 180",
                                "13:00:30 water breaks.water.reminder drink 0",
                                "13:30:30 water breaks.water.reminder drink 0",
                                "13:48:30 sitting breaks.sitting.low_stand stand 20",
                                "14:00:30 water breaks.water.afternoon drink 0",
                                "14:30:30 sitting breaks.sitting.high_walk walk 120",
                                "14:33:30 eye breaks.eyes.high_break screen_break 120",
                                "14:51:00 sitting breaks.sitting.high_walk walk 120",
                                "14:58:30 eye breaks.eyes.high_break screen_break 120",
                                "15:11:30 sitting breaks.sitting.critical_walk walk 180",
                                "15:23:30 eye breaks.eyes.high_break screen_break 120",
                                "15:32:00 sitting breaks.sitting.critical_walk walk 180",
                                "15:48:30 eye breaks.eyes.high_break screen_break 120",
                                "15:52:30 sitting breaks.sitting.critical_walk walk 180",
                                "16:13:00 sitting breaks.sitting.critical_walk walk 180",
                                "16:16:30 eye breaks.eyes.high_break screen_break 120",
                                "16:33:30 sitting breaks.sitting.critical_walk walk 180",
                                "16:44:30 eye breaks.eyes.high_break screen_break 120",
                                "16:54:00 sitting breaks.sitting.critical_walk walk 180",
                            }));
  ExpectDayEnd(d, {1, 0, 0, 482, 26, 36, 10, 239, 209});
}

TEST_F(DayScenarioTest, MeetingInCommunicationApp) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.store.profile = {"", "36_45", "designer", 8, 17};
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 12, 0), [](TimePoint now, FakeTracker::State& s) {
    const bool meeting = now > LocalTime(2026, 5, 4, 10, 0) && now <= LocalTime(2026, 5, 4, 11, 0);
    s.app = meeting ? "Teams" : "Figma";
    s.process = meeting ? "teams" : "figma";
    s.category = meeting ? "communication" : "design";
    s.idle = meeting ? 20 : 2;
    s.keys = meeting ? 2 : 30;
    s.clicks = meeting ? 1 : 20;
  });
  // A designer (Q 50, S 15). From five minutes into the meeting nothing is
  // shown. When it ends (11:00:30) the sitting stint is critical (R028, 95,
  // above the eye's R039, 93); then the water, then the stress rule for a
  // meeting of 45 minutes or more. The hour-long meeting restarted the eye
  // timer, so the next eye reminder waits until strain is high again.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "09:10:00 water breaks.water.morning drink 0",
                                "09:15:00 eye breaks.eyes.low_look_far look_far 20",
                                "09:35:00 eye breaks.eyes.medium_look_far look_far 20",
                                "09:55:00 eye breaks.eyes.high_break screen_break 120",
                                "11:00:30 sitting breaks.sitting.critical_walk walk 180",
                                "11:01:00 water breaks.water.reminder drink 0",
                                "11:01:30 stress breaks.stress.sustained_engagement breathe 60",
                                "11:21:00 sitting breaks.sitting.critical_walk walk 180",
                                "11:41:30 sitting breaks.sitting.critical_walk walk 180",
                                "11:45:30 eye breaks.eyes.high_break screen_break 120",
                            }));
  ExpectDayEnd(d, {0, 0, 0, 180, 20, 10, 12, 180, 59});
}

TEST_F(DayScenarioTest, FullscreenFilmHoldsEverything) {
  DayDriver d(LocalTime(2026, 5, 4, 19, 0));
  d.store.profile = {"", "", "", 8, 17};
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 22, 0), [](TimePoint now, FakeTracker::State& s) {
    const bool film = now > LocalTime(2026, 5, 4, 19, 20);
    s.app = film ? "VLC" : "Firefox";
    s.process = film ? "vlc" : "firefox";
    s.category = film ? "other" : "browser";
    s.fullscreen = film;
    s.idle = film ? 40 : 2;  // a touch of the mouse now and then
    s.keys = film ? 0 : 20;
    s.clicks = film ? 1 : 10;
  });
  // After hours (Q 55, S 25 before 20:00). A fullscreen film holds back
  // every reminder however overdue; the held-back ones are counted.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{}));
  ExpectDayEnd(d, {0, 0, 0, 180, 20, 0, 27, 180, 100});
}

TEST_F(DayScenarioTest, DoNotDisturbForAnHour) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.store.profile = {"", "26_35", "banker", 8, 17};
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 9, 30), Developer());
  d.svc->SetDNDMode("1h");
  d.RunUntil(LocalTime(2026, 5, 4, 11, 0), Developer());
  // A banker (Q 45, S 15). Nothing between 09:30 and 10:30; at 10:30 the
  // tick expires do-not-disturb and the overdue reminders come one a tick.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "09:10:00 water breaks.water.morning drink 0",
                                "09:15:00 eye breaks.eyes.low_look_far look_far 20",
                                "10:30:00 eye breaks.eyes.high_break screen_break 120",
                                "10:30:30 sitting breaks.sitting.high_walk walk 120",
                                "10:31:00 water breaks.water.reminder drink 0",
                                "10:50:00 eye breaks.eyes.high_break screen_break 120",
                                "10:51:00 sitting breaks.sitting.high_walk walk 120",
                            }));
  ExpectDayEnd(d, {0, 0, 0, 120, 20, 7, 12, 120, 120});
}

TEST_F(DayScenarioTest, SuspendOverLunch) {
  DayDriver d(LocalTime(2026, 5, 4, 8, 0));
  d.store.profile = {"", "46_55", "teacher", 8, 17};
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 12, 0), Developer());
  d.clock.Set(LocalTime(2026, 5, 4, 13, 0));
  d.tracker->state().resume =
      ResumeEvent{LocalTime(2026, 5, 4, 12, 0), LocalTime(2026, 5, 4, 13, 0), true};
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 15, 0), Developer());
  // A teacher aged 46–55 (Q 42, S 18; longer breaks). The machine sleeps
  // 12:00–13:00: the four-hour stint before sleeping is credited as a stand,
  // both stints restart at the wake, and the eye timer is held for 35
  // minutes. A sleeping machine counts no work.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "08:10:00 water breaks.water.morning drink 0",
                                "08:18:00 eye breaks.eyes.low_look_far look_far 24",
                                "08:40:00 water breaks.water.morning drink 0",
                                "08:54:00 eye breaks.eyes.high_break screen_break 144",
                                "09:17:00 eye breaks.eyes.high_break screen_break 144",
                                "09:30:00 sitting breaks.sitting.high_walk walk 132",
                                "09:40:00 eye breaks.eyes.high_break screen_break 144",
                                "09:50:30 sitting breaks.sitting.high_walk walk 132",
                                "10:03:00 eye breaks.eyes.high_break screen_break 144",
                                "10:11:00 sitting breaks.sitting.critical_walk walk 198",
                                "10:26:00 eye breaks.eyes.high_break screen_break 144",
                                "10:31:30 sitting breaks.sitting.critical_walk walk 198",
                                "10:49:00 eye breaks.eyes.high_break screen_break 144",
                                "10:52:00 sitting breaks.sitting.critical_walk walk 198",
                                "11:12:00 eye breaks.eyes.high_break screen_break 144",
                                "11:12:30 sitting breaks.sitting.critical_walk walk 198",
                                "11:33:00 sitting breaks.sitting.critical_walk walk 198",
                                "11:35:00 eye breaks.eyes.high_break screen_break 144",
                                "11:53:30 sitting breaks.sitting.critical_walk walk 198",
                                "11:58:00 eye breaks.eyes.high_break screen_break 144",
                                "13:00:00 water breaks.water.reminder drink 0",
                                "13:30:00 water breaks.water.reminder drink 0",
                                "13:40:00 sitting breaks.sitting.low_stand stand 22",
                                "14:00:00 water breaks.water.afternoon drink 0",
                                "14:20:00 eye breaks.eyes.high_break screen_break 144",
                                "14:30:00 sitting breaks.sitting.high_walk walk 132",
                                "14:40:00 eye breaks.eyes.high_break screen_break 144",
                                "14:50:30 sitting breaks.sitting.high_walk walk 132",
                                "15:00:00 eye breaks.eyes.high_break screen_break 144",
                            }));
  ExpectDayEnd(d, {1, 0, 0, 360, 25, 29, 0, 120, 85});
}

TEST_F(DayScenarioTest, MidnightRollOverKeepsTheStint) {
  DayDriver d(LocalTime(2026, 5, 4, 22, 0));
  d.store.profile = {"", "", "", 8, 17};
  d.Bind();
  d.Tick();
  d.svc->SetDNDMode("indefinite");
  d.RunUntil(LocalTime(2026, 5, 4, 23, 0), Developer());
  d.svc->SetDNDMode("off");
  d.RunUntil(LocalTime(2026, 5, 4, 23, 45), Developer());
  d.svc->SetDNDMode("indefinite");  // the new day clears it
  d.RunUntil(LocalTime(2026, 5, 4, 23, 59, 30), Developer());
  {
    const HealthStatus st = d.svc->GetStatus();
    EXPECT_TRUE(st.DNDActive);
    EXPECT_EQ(st.TotalWorkMinutes, 119);
    EXPECT_EQ(d.svc->DebugTimers().ReminderShown, 5);
    EXPECT_GT(d.svc->DebugTimers().ReminderSuppressed, 0);
  }
  d.RunUntil(LocalTime(2026, 5, 5, 1, 0), Developer());
  EXPECT_FALSE(d.svc->GetStatus().DNDActive);
  // After hours all evening (Q 50, S 23 after 20:00; Q 55, S 25 after
  // midnight). Midnight clears the day's counters, the recent prompts and
  // do-not-disturb — so the overdue eye reminder comes at once and the
  // morning water rule fires at 00:00:30 — while the sitting stint that
  // began at 22:00 runs on to three hours.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "23:00:30 eye breaks.eyes.medium_look_far look_far 20",
                                "23:01:00 sitting breaks.sitting.medium_walk walk 60",
                                "23:21:30 sitting breaks.sitting.medium_walk walk 60",
                                "23:28:30 eye breaks.eyes.high_break screen_break 120",
                                "23:42:00 sitting breaks.sitting.high_walk walk 120",
                                "00:00:00 eye breaks.eyes.high_break screen_break 120",
                                "00:00:30 water breaks.water.morning drink 0",
                                "00:02:30 sitting breaks.sitting.critical_walk walk 180",
                                "00:23:00 sitting breaks.sitting.critical_walk walk 180",
                                "00:30:00 eye breaks.eyes.high_break screen_break 120",
                                "00:43:30 sitting breaks.sitting.critical_walk walk 180",
                                "01:00:00 eye breaks.eyes.high_break screen_break 120",
                            }));
  ExpectDayEnd(d, {0, 0, 0, 60, 10, 7, 0, 180, 180});
}

TEST_F(DayScenarioTest, WaterPressedJustBeforeQuitSurvivesRestart) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.store.keep_writes = true;
  d.store.clock = &d.clock;
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 5, 4, 9, 30), Developer());

  // The loop's first tick runs at once; the next is 30 real seconds away.
  std::mutex mu;
  std::condition_variable cv;
  int statuses = 0;
  d.svc->SetStatusHandler([&](HealthStatus) {
    std::lock_guard l(mu);
    ++statuses;
    cv.notify_all();
  });
  d.svc->Start();
  {
    std::unique_lock l(mu);
    ASSERT_TRUE(cv.wait_for(l, 20s, [&] { return statuses >= 1; }));
  }
  // Three glasses, then a normal quit two seconds later.
  for (int i = 0; i < 3; ++i) d.svc->MarkBreakTaken(kBreakWater);
  d.clock.Advance(2s);
  d.svc->Stop();

  HealthService restarted(d.clock, std::make_unique<FakeTracker>());
  restarted.LoadFromDB(&d.store, "local");
  restarted.TickForTest();
  EXPECT_EQ(restarted.GetStatus().WaterCount, 3);
  ASSERT_TRUE(restarted.DrainWrites(30s));
  EXPECT_EQ(d.store.Read([](FakeStore& s) { return s.kept_rows["2026-05-04"].WaterCount; }), 3);
}

TEST_F(DayScenarioTest, ClockSetBackAcrossMidnightLeavesTheEarlierDay) {
  DayDriver d(LocalTime(2026, 3, 17, 23, 0));
  d.store.profile = {"", "", "", 8, 17};
  d.store.keep_writes = true;
  d.store.clock = &d.clock;
  d.Bind();
  d.Tick();
  d.RunUntil(LocalTime(2026, 3, 17, 23, 59), Developer());
  d.svc->MarkBreakTaken(kBreakWater);
  d.svc->MarkBreakTaken(kBreakWater);
  d.RunUntil(LocalTime(2026, 3, 18, 0, 1), Developer());
  d.svc->MarkBreakTaken(kBreakWater);
  d.Tick();
  ASSERT_TRUE(d.svc->DrainWrites(30s));
  auto row_of = [&](const std::string& date) {
    return d.store.Read([&](FakeStore& s) { return s.kept_rows[date]; });
  };
  const model::DailyHealthStat the_17th = row_of("2026-03-17");
  ASSERT_EQ(the_17th.WaterCount, 2);
  const size_t writes_before = d.store.Read([](FakeStore& s) { return s.daily_dates.size(); });

  // The clock is corrected back two minutes, into the 17th, and runs on
  // past midnight again.
  d.clock.JumpWall(-2min);
  d.RunUntil(LocalTime(2026, 3, 18, 0, 5), Developer());
  ASSERT_TRUE(d.svc->DrainWrites(30s));

  const model::DailyHealthStat after = row_of("2026-03-17");
  EXPECT_EQ(after.WaterCount, 2);
  EXPECT_EQ(after.ActiveMinutes, the_17th.ActiveMinutes);
  EXPECT_EQ(after.ReminderShownCount, the_17th.ReminderShownCount);
  const auto dates = d.store.Read([](FakeStore& s) { return s.daily_dates; });
  for (size_t i = writes_before; i < dates.size(); ++i)
    EXPECT_EQ(dates[i], "2026-03-18") << "write " << i;
  // The 18th's counters went on: not started again at the correction.
  EXPECT_EQ(d.svc->GetStatus().WaterCount, 1);
  EXPECT_EQ(row_of("2026-03-18").WaterCount, 1);
}

TEST_F(DayScenarioTest, WallClockSetIsNoTimeAtTheDesk) {
  struct Case {
    const char* name;
    Duration jump;
    // After an hour's work, the jump and half an hour more.
    int want_sitting, want_work_today;
    std::string want_date;
    std::vector<std::string> want_alerts_after;
  };
  // The stint goes on across the jump. A day forward starts a new day (its
  // counters and recent prompts clear, so the overdue eye and sitting
  // reminders come as after midnight) but credits no work, no sitting and
  // no water timer; two hours back is the same working day going on.
  const Case cases[] = {
      {"a day forward",
       24h,
       90,
       30,
       "2026-05-05",
       {"10:00:30 eye breaks.eyes.medium_look_far look_far 20",
        "10:01:00 sitting breaks.sitting.medium_walk walk 60",
        "10:21:30 sitting breaks.sitting.medium_walk walk 60"}},
      {"two hours back",
       -2h,
       90,
       90,
       "2026-05-04",
       {"08:10:00 sitting breaks.sitting.medium_walk walk 60",
        "08:15:00 eye breaks.eyes.high_break screen_break 120"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DayDriver d(LocalTime(2026, 5, 4, 9, 0));
    d.store.profile = {"Linh", "26_35", "developer", 8, 17};
    d.Bind();
    d.Tick();
    d.RunUntil(LocalTime(2026, 5, 4, 10, 0), Developer());
    const size_t alerts_before = d.alerts.size();
    d.clock.JumpWall(c.jump);
    const TimePoint end = d.clock.Now() + 30min;
    d.RunUntil(end, Developer());

    const HealthStatus st = d.svc->GetStatus();
    EXPECT_EQ(st.SittingMinutes, c.want_sitting);
    EXPECT_EQ(st.TotalWorkMinutes, c.want_work_today);
    ASSERT_TRUE(d.svc->DrainWrites(30s));
    const auto dates = d.store.Read([](FakeStore& s) { return s.daily_dates; });
    EXPECT_EQ(dates.back(), c.want_date);
    const std::vector<std::string> lines = d.AlertLines();
    EXPECT_EQ(
        std::vector<std::string>(lines.begin() + static_cast<long>(alerts_before), lines.end()),
        c.want_alerts_after);
  }
}

TEST_F(DayScenarioTest, TimeZoneChangeAppliesFromTheNextTick) {
  // Ho Chi Minh City (UTC+7) to Tokyo (UTC+9) at 16:30 local: 18:30 in the
  // new zone is after the work hours, and the day ends two hours earlier.
  const TimePoint start = LocalTime(2026, 5, 4, 16, 0);
  DayDriver d(start);
  d.store.profile = {"", "", "", 8, 17};
  d.Bind();
  std::mutex mu;
  std::vector<std::string> notices;
  d.svc->SetModeChangeHandler([&](const ModeEvent& ev) {
    std::lock_guard l(mu);
    notices.push_back(ev.Title);
  });
  d.Tick();
  d.RunUntil(start + 30min, Developer());
  ASSERT_TRUE(d.svc->WaitForHandlers(10s));
  ASSERT_TRUE(notices.empty());

  // Only the environment changes here; nothing else reloads the zone.
  ::setenv("TZ", "Asia/Tokyo", 1);
  d.RunUntil(start + 31min, Developer());
  ASSERT_TRUE(d.svc->WaitForHandlers(10s));
  {
    std::lock_guard l(mu);
    EXPECT_EQ(notices, std::vector<std::string>{modeTextsFor("vi-VN").AfterHours.Title});
  }
  ASSERT_TRUE(d.svc->DrainWrites(30s));
  EXPECT_EQ(d.store.Read([](FakeStore& s) { return s.daily_dates.back(); }), "2026-05-04");

  // Tokyo's midnight is 22:00 in Ho Chi Minh City.
  d.RunUntil(start + 6h + 5min, Developer());
  const HealthStatus st = d.svc->GetStatus();
  EXPECT_EQ(st.TotalWorkMinutes, 5);
  ASSERT_TRUE(d.svc->DrainWrites(30s));
  EXPECT_EQ(d.store.Read([](FakeStore& s) { return s.daily_dates.back(); }), "2026-05-05");
  EXPECT_EQ(LocalClock(d.clock.Now()), "00:05:00");
}

}  // namespace
}  // namespace lumivane::engine
