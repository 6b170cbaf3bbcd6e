// The tick, step by step: idle accounting, away and return, wake from sleep,
// context, suppression, persistence and failure containment.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>

#include "common/test_support.h"
#include "engine/testing/day_driver.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using lumivane::testing::LogCapture;
using lumivane::testing::ScopedTimeZone;
using testing::DayDriver;
using testing::FakeStore;
using testing::FakeTracker;

// The zone is fixed for each test, so LocalTime, the clock times in AlertLines, the prompt dates
// and the hour buckets come out the same on any machine. This zone has no daylight saving, so
// adding hours to a start time moves the wall clock by the same amount.
class ComputeTest : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
};

TEST_F(ComputeTest, IdleAccountingOverOneTick) {
  struct Case {
    int idle;
    Duration sitting_debt, eye_debt;
    int64_t worked;
  };
  // The rows sit on both sides of each step. The eye debt takes half the tick from 30 s idle and
  // all of it from 90 s. The sitting debt takes 12, 21 and 30 s from 60, 180 and 300 s idle. Work
  // is what the sitting debt leaves over, so the two add up to 30 in each row, for example 21 + 9
  // at 180 s.
  const Case cases[] = {
      {0, 0s, 0s, 30},     {29, 0s, 0s, 30},    {30, 0s, 15s, 30},  {40, 0s, 15s, 30},
      {59, 0s, 15s, 30},   {60, 12s, 15s, 18},  {89, 12s, 15s, 18}, {90, 12s, 30s, 18},
      {100, 12s, 30s, 18}, {179, 12s, 30s, 18}, {180, 21s, 30s, 9}, {299, 21s, 30s, 9},
      {300, 30s, 30s, 0},  {900, 30s, 30s, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle);
    // A fresh driver for each row keeps the debts and work seconds of one case out of the next.
    DayDriver d(LocalTime(2026, 5, 4, 10, 0));
    d.Tick();  // nothing elapsed yet
    d.tracker->state().idle = c.idle;
    // The idle value is set before the tick that closes these 30 s, because that tick's reading
    // decides how the whole interval is divided.
    d.clock.Advance(30s);
    d.Tick();
    const EngineTimers t = d.svc->DebugTimers();
    EXPECT_EQ(t.SittingIdleDebt, c.sitting_debt);
    EXPECT_EQ(t.EyeIdleDebt, c.eye_debt);
    EXPECT_EQ(t.TotalWorkSeconds, c.worked);
    EXPECT_EQ(t.SessionWorkSeconds, c.worked);
  }
}

TEST_F(ComputeTest, ClockGoingBackwardsCountsNoTime) {
  DayDriver d(LocalTime(2026, 5, 4, 10, 0));
  d.clock.Advance(60s);
  // This tick counts the full 60 s since the driver was set up, which gives the total that the
  // backward step must leave untouched.
  d.Tick();
  d.clock.Advance(-10min);
  // An idle of 400 s lies in the range where a whole interval becomes sitting debt. A step of
  // minus 10 minutes that was charged at all would therefore show up in SittingIdleDebt.
  d.tracker->state().idle = 400;
  d.Tick();
  const EngineTimers t = d.svc->DebugTimers();
  EXPECT_EQ(t.TotalWorkSeconds, 60);
  EXPECT_EQ(t.SittingIdleDebt, 0s);
}

// Returning after 20 minutes away at lunch time after a long stint: the
// stand is credited, the eye timer is held, and the lunch-return rule asks
// for a short stand.
TEST_F(ComputeTest, LunchReturnCreditsStandAndHoldsEyeTimer) {
  const TimePoint start = LocalTime(2026, 5, 4, 10, 30);
  DayDriver d(start);
  // With eyes and water switched off, the alert list holds sitting prompts alone and can be
  // compared line by line.
  d.store.settings.EyeModuleEnabled = false;
  d.store.settings.WaterModuleEnabled = false;
  d.Bind();
  // Work from 10:30 to 12:00, then leave.
  d.RunUntil(LocalTime(2026, 5, 4, 12, 0), [&](TimePoint, FakeTracker::State& s) {
    s.idle = 1;
    s.keys = 40;
    s.clicks = 10;
  });
  // Sitting is due at 11:15 (Q 45), then every 20 minutes and a tick.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "11:15:00 sitting breaks.sitting.low_stand stand 20",
                                "11:35:30 sitting breaks.sitting.medium_walk walk 60",
                                "11:56:00 sitting breaks.sitting.medium_walk walk 60",
                            }));
  // The count is taken before the absence, so the check further down proves that a new alert came
  // after the user left, not that an old one is still last in the list.
  const size_t before = d.alerts.size();
  // Away 12:00–12:20: idle grows with real time.
  const TimePoint left = d.clock.Now();
  d.RunUntil(LocalTime(2026, 5, 4, 12, 20), [&](TimePoint now, FakeTracker::State& s) {
    // Idle is derived from the clock and not stepped by hand, so it passes 300 s at 12:05:00
    // exactly and stands at 1200 s on the 12:20:00 tick. The engine dates the absence from that
    // 300 s point.
    s.idle = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - left).count());
    s.keys = s.clicks = 0;
  });
  // Read after the last away tick and before the return, so the one extra stand is pinned to the
  // return tick itself.
  const int stands_before = d.svc->GetStatus().StandCount;
  // The drop from 1200 s idle to 2 s is what marks the return. This tick is driven by hand so that
  // its time, 12:20:30, can be kept for the checks on the hold.
  d.tracker->state().idle = 2;
  d.tracker->state().keys = 30;
  d.clock.Advance(30s);
  const TimePoint back = d.clock.Now();
  d.Tick();

  const HealthStatus st = d.svc->GetStatus();
  EXPECT_EQ(st.StandCount, stands_before + 1);
  EXPECT_EQ(st.SittingMinutes, 0);
  // LastEyeBreak now lies 25 minutes in the future, yet the screen time reads 0 and not a negative
  // number.
  EXPECT_EQ(st.ScreenMinutes, 0);
  const EngineTimers t = d.svc->DebugTimers();
  // Away since idle reached 300 s (12:05:00): 15.5 minutes → 25 minutes' hold.
  EXPECT_EQ(t.LastEyeBreak, back + 25min);
  EXPECT_EQ(t.EyeGraceUntil, back + 25min);
  ASSERT_GT(d.alerts.size(), before);
  const auto& a = d.alerts.back();
  EXPECT_EQ(a.at, "12:20:30");
  EXPECT_EQ(a.alert.Type, "sitting");
  EXPECT_EQ(a.alert.MessageKey, "breaks.sitting.low_stand");
  EXPECT_EQ(a.alert.Action, "stand");
  EXPECT_EQ(a.alert.DurationSec, 20);
  EXPECT_EQ(a.alert.RiskLevel, "low");
  // The stand taken away from the desk judges the last sitting alert as
  // successful before the lunch-return alert opens a new event.
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  // Four events but three outcomes: the first two alerts were each judged as not taken by the one
  // after it, the third was judged by the stand, and the lunch-return event is still open. The
  // queue is drained first because the rows are written in the background.
  d.store.Read([](FakeStore& s) {
    ASSERT_EQ(s.events.size(), 4u);
    ASSERT_EQ(s.outcomes.size(), 3u);
    EXPECT_FALSE(s.outcomes[0].success);
    EXPECT_FALSE(s.outcomes[1].success);
    EXPECT_EQ(s.outcomes[2].event_id, s.events[2].ID);
    EXPECT_TRUE(s.outcomes[2].success);
  });
}

TEST_F(ComputeTest, WakeAfterTwoHoursDecaysIgnoresAndHoldsEyes) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  model::HealthSession s;
  s.UpdatedAt = start;
  // The sitting stint is already 50 minutes long when the machine goes to sleep, while the eye
  // timer stands at 10. That is why the wake credits a stand.
  s.LastSittingBreak = start - 50min;
  s.LastEyeBreak = start - 10min;
  s.SittingIgnoreCount = 3;
  s.EyeIgnoreCount = 1;
  d.store.session = s;
  d.Bind();
  d.Tick();
  // The machine sleeps at 09:00 and wakes at 11:00.
  d.clock.Set(start + 2h);
  // The event carries the start and the end of the sleep. The clock is set to the same end, so the
  // tick runs at the moment of waking.
  d.tracker->state().resume = ResumeEvent{start, start + 2h, true};
  d.Tick();
  const EngineTimers t = d.svc->DebugTimers();
  // Two hours asleep take the sitting count from 3 to 0. The eye count starts at 1 and stops at 0
  // instead of going below it.
  EXPECT_EQ(t.IgnoreSitting, 0);
  EXPECT_EQ(t.IgnoreEye, 0);
  EXPECT_EQ(t.LastSittingBreak, start + 2h);
  EXPECT_EQ(t.LastEyeBreak, start + 2h + 40min);
  EXPECT_EQ(t.TotalWorkSeconds, 0) << "sleep is not work";
  const HealthStatus st = d.svc->GetStatus();
  EXPECT_EQ(st.StandCount, 1) << "the 50-minute stint before sleeping reached the threshold";
  EXPECT_EQ(st.ScreenMinutes, 0);
  // The full 20-minute eye interval is reported. The 40 minutes by which LastEyeBreak lies ahead
  // are not added to it, which would give 60.
  EXPECT_EQ(st.NextEyeBreak, 20);
}

TEST_F(ComputeTest, DeepWorkSuppressesUntilExtremelyOverdue) {
  // A developer typing 200 keys per minute with no deep-focus history: deep
  // work (threshold 200). Sitting is due at 50 minutes but held back until
  // 70; the eye at 25 but held back until 40.
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.profile = {"", "26_35", "developer", 8, 17};
  // The typing speed that counts as deep work depends on this trait, so it is pinned to 0 to keep
  // the limit at the 200 keys used below.
  d.store.vector.DeepFocusScore = 0;
  d.store.settings.WaterModuleEnabled = false;
  d.Bind();
  d.RunUntil(start + 3h, [](TimePoint, FakeTracker::State& s) {
    s.idle = 0;
    s.keys = 200;
    s.clicks = 5;
    s.category = "coding";
    s.process = "code";
  });
  ASSERT_FALSE(d.alerts.empty());
  // Screen time reaches S + 15 at 09:40, which lifts the suppression for
  // every break. Soft sitting reminders stay deferred by the fast typing, and
  // three prompts within the hour leave only critical ones (10:20:30).
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "09:40:00 eye breaks.eyes.low_look_far look_far 20",
                                "10:00:00 sitting breaks.sitting.medium_walk walk 60",
                                "10:10:00 eye breaks.eyes.medium_look_far look_far 20",
                                "10:30:00 sitting breaks.sitting.high_walk walk 120",
                                "10:40:00 eye breaks.eyes.high_break screen_break 120",
                                "10:50:30 sitting breaks.sitting.high_walk walk 120",
                                "11:10:00 eye breaks.eyes.high_break screen_break 120",
                                "11:11:00 sitting breaks.sitting.critical_walk walk 180",
                                "11:31:30 sitting breaks.sitting.critical_walk walk 180",
                                "11:40:00 eye breaks.eyes.high_break screen_break 120",
                                "11:52:00 sitting breaks.sitting.critical_walk walk 180",
                            }));
  EXPECT_TRUE(d.svc->GetStatus().DeepWork);
  const alertGateSnapshot g = d.svc->DebugGateSnapshot();
  EXPECT_TRUE(g.deepWork);
  EXPECT_EQ(g.sittingThreshold, 50);
  EXPECT_EQ(g.eyeThreshold, 25);
  // The deep-focus trait learns from every tick.
  EXPECT_GT(d.svc->GetBehavioralVector().DeepFocusScore, 0.9);
}

TEST_F(ComputeTest, TraitsMoveEveryTick) {
  DayDriver d(LocalTime(2026, 5, 4, 10, 0));
  d.store.vector.DeepFocusScore = 0.5;
  d.store.vector.ContextSwitchLoad = 0.5;
  d.Bind();
  // The first process seen is not a switch, since there is nothing before it. The change to "b" is
  // the one that counts.
  d.tracker->state().process = "a";
  d.Tick();
  d.tracker->state().process = "b";
  d.clock.Advance(30s);
  d.Tick();  // one switch among the last 20 ticks
  const model::BehavioralVector v = d.svc->GetBehavioralVector();
  // Two ticks without deep work shrink the score twice: 0.5 to 0.49 to 0.4802.
  EXPECT_DOUBLE_EQ(v.DeepFocusScore, 0.98 * (0.98 * 0.5));
  // The load moves on the second tick alone, so one step is expected: 0.475 + 0.0025 = 0.4775. The
  // divisor is the full window of 20 although two ticks have run, which keeps an early switch from
  // weighing too much.
  EXPECT_DOUBLE_EQ(v.ContextSwitchLoad, 0.95 * 0.5 + 0.05 * (1 / 20.0));
  EXPECT_EQ(v.SampleCount, 0) << "tick updates are not answers";
  EXPECT_EQ(d.svc->GetStatus().AppSwitchCount10m, 1);
}

TEST_F(ComputeTest, SuppressedReminderCountsOncePerTenMinutes) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.EyeModuleEnabled = false;
  d.Bind();
  d.svc->SetDNDMode("indefinite");
  // The run ends at 10:10, ahead of the next count at 10:16:30. Ten minutes must be exceeded, not
  // just reached, so each count falls one 30-second tick later than a plain ten-minute step.
  d.RunUntil(start + 70min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  // Sitting is due from 09:45 (Q 45): held back at 09:45, 09:55:30, 10:06.
  EXPECT_TRUE(d.alerts.empty());
  // Sitting is overdue on every tick from 09:45 on, about 50 of them. A result of 3 shows that the
  // counter is limited by time and not raised per tick.
  EXPECT_EQ(d.svc->DebugTimers().ReminderSuppressed, 3);
}

TEST_F(ComputeTest, PersistsSessionThenDailyStatsAndAlertLogs) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.profile = {"", "", "", 8, 17};
  d.store.settings.WaterModuleEnabled = false;
  d.Bind();
  d.RunUntil(start + 50min, [](TimePoint, FakeTracker::State& s) {
    s.keys = 30;
    s.category = "office";
    s.app = "Calc";
    s.process = "calc";
  });
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  // Eye due at 09:20 (S 20) and again after its 25-minute cooldown at a
  // medium level, which outranks sitting, due at 09:45 (Q 45) too.
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "09:20:00 eye breaks.eyes.low_look_far look_far 20",
                                "09:45:00 eye breaks.eyes.medium_look_far look_far 20",
                                "09:45:30 sitting breaks.sitting.low_stand stand 20",
                            }));
  d.store.Read([&](FakeStore& s) {
    // 100 ticks: a session and a daily row each, in that order.
    EXPECT_EQ(s.saved_sessions.size(), 100u);
    EXPECT_EQ(s.daily_stats.size(), 100u);
    // Both kinds of row go into one shared list of writes, which lets the test check the order
    // between them.
    EXPECT_EQ(s.writes[0], "session");
    EXPECT_EQ(s.writes[1], "daily");
    const auto& last = s.daily_stats.back();
    EXPECT_EQ(last.active_minutes, 50);
    EXPECT_EQ(last.shown_count, 3);
    EXPECT_EQ(last.suppressed_count, 0);
    // Three reminders were shown but none was accepted, so the average has no samples and must
    // come out as 0 rather than as a division by zero.
    EXPECT_DOUBLE_EQ(last.avg_accept_latency_sec, 0);
    EXPECT_EQ(last.wellness_score, d.svc->GetStatus().HealthScore);
    ASSERT_EQ(s.eye_logs.size(), 2u);
    EXPECT_EQ(s.eye_logs[0].minutes, 20);
    EXPECT_EQ(s.eye_logs[0].level, "low");
    // The minutes run from the last eye break, not from the last alert. An alert that is not
    // followed by a break leaves the timer running, so the second log says 45 and not 25.
    EXPECT_EQ(s.eye_logs[1].minutes, 45);
    EXPECT_EQ(s.eye_logs[1].level, "medium");
    ASSERT_EQ(s.sitting_logs.size(), 1u);
    EXPECT_EQ(s.sitting_logs[0].minutes, 45);
    EXPECT_EQ(s.sitting_logs[0].level, "low");
    ASSERT_EQ(s.events.size(), 3u);
    const model::BreakResponseEvent& e = s.events[0];
    // An ID in the usual UUID text form has 36 characters, and the character at index 14 is the
    // version digit, 4 for random ones.
    EXPECT_EQ(e.ID.size(), 36u);
    EXPECT_EQ(e.ID[14], '4');
    EXPECT_EQ(e.UserID, "local");
    EXPECT_EQ(e.BreakType, "eye");
    EXPECT_EQ(e.PromptDate, "2026-05-04");
    EXPECT_EQ(e.HourBucket, "08-10");
    EXPECT_EQ(e.ShownAt, start + 20min);
    EXPECT_EQ(e.AppCategory, "office");
    EXPECT_FALSE(e.DeepWork);
    // The alert at 09:20 falls inside the work hours of 8 to 17 set in the profile above.
    EXPECT_FALSE(e.AfterHours);
    EXPECT_EQ(e.RiskLevel, "low");
    EXPECT_EQ(e.SuggestedAction, "look_far");
    EXPECT_EQ(e.SuggestedDurationSec, 20);
    EXPECT_EQ(e.ToneFamily, "care");
    EXPECT_EQ(e.ContentClusters, (std::vector<std::string>{"look_away", "rest_eyes"}));
  });
  // The events were created in the order eye, eye, sitting, so the current sitting event is the
  // third one.
  EXPECT_EQ(d.svc->GetLastBreakResponseEventID("sitting"),
            d.store.Read([](FakeStore& s) { return s.events[2].ID; }));
}

TEST_F(ComputeTest, NextAlertOfATypeJudgesThePreviousAsNotTaken) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.store.write_delay = 2ms;  // a slow disk: the tick still never waits
  d.Bind();
  // Eye alerts at 09:20 and, after the 25-minute cooldown, 09:45.
  d.RunUntil(start + 46min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 2u);
  ASSERT_TRUE(d.svc->DrainWrites(30s));
  d.store.Read([&](FakeStore& s) {
    ASSERT_EQ(s.events.size(), 2u);
    ASSERT_EQ(s.outcomes.size(), 1u);
    EXPECT_EQ(s.outcomes[0].event_id, s.events[0].ID);
    EXPECT_FALSE(s.outcomes[0].success);
    // The verdict carries the time of the second alert, the moment that judged the first, and not
    // the later time at which the slow writer stored it.
    EXPECT_EQ(s.outcomes[0].checked_at, start + 45min);
    // Never an update before its insert.
    const auto first_event = std::find(s.writes.begin(), s.writes.end(), "event");
    // The assertion on the outcome count above guarantees that this search finds something.
    // Comparing the two positions then gives the real order of the writes.
    const auto first_outcome = std::find(s.writes.begin(), s.writes.end(), "outcome");
    EXPECT_LT(first_event, first_outcome);
  });
}

// An alert whose card never reached the user leaves no verdict: the next
// alert of the type does not judge it "not taken".
TEST_F(ComputeTest, UnseenAlertIsNeverJudgedNotTaken) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.Bind();
  // Stopping at 09:21 leaves the 09:20 alert as the newest, so its event is still the current one
  // when it is cleared below.
  d.RunUntil(start + 21min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 1u);
  d.svc->ClearUnseenAlert(d.alerts[0].alert);
  EXPECT_FALSE(d.svc->GetStatus().PendingAlert);
  d.RunUntil(start + 46min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 2u);
  // The second one was seen: the third judges it.
  d.RunUntil(start + 71min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 3u);
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  d.store.Read([&](FakeStore& s) {
    ASSERT_EQ(s.events.size(), 3u);
    // Three events leave a single verdict: the first was closed unseen, the second was judged by
    // the third, and the third is still open.
    ASSERT_EQ(s.outcomes.size(), 1u);
    EXPECT_EQ(s.outcomes[0].event_id, s.events[1].ID);
    EXPECT_FALSE(s.outcomes[0].success);
  });
}

// Only the alert that created the current event closes it: a stale copy of
// an older alert changes nothing.
TEST_F(ComputeTest, StaleUnseenAlertDoesNotCloseANewerEvent) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.Bind();
  d.RunUntil(start + 46min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 2u);
  // By now the 09:45 alert owns the current event, so the copy from 09:20 is out of date.
  d.svc->ClearUnseenAlert(d.alerts[0].alert);
  d.RunUntil(start + 71min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_EQ(d.alerts.size(), 3u);
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  d.store.Read([&](FakeStore& s) {
    // Both earlier events have a verdict. If the stale copy had closed the newer event, the third
    // alert would have had nothing to judge and there would be one outcome.
    ASSERT_EQ(s.outcomes.size(), 2u);
    EXPECT_EQ(s.outcomes[1].event_id, s.events[1].ID);
  });
}

// Away from 10:00, asleep 10:10–11:00, back at 11:20: the sleep was the
// absence, and the 20 minutes after waking are counted from the wake.
TEST_F(ComputeTest, AwayTimeDoesNotSpanASleep) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  model::HealthSession s;
  s.UpdatedAt = start;
  s.LastSittingBreak = s.LastEyeBreak = start;
  s.SittingIgnoreCount = 3;
  s.EyeIgnoreCount = 3;
  d.store.session = s;
  d.Bind();
  d.RunUntil(start + 1h, [](TimePoint, FakeTracker::State& st) {
    st.idle = 0;
    st.keys = 30;
  });
  d.RunUntil(start + 70min, [&](TimePoint t, FakeTracker::State& st) {
    st.keys = 0;
    // Idle reaches 600 s at 10:10, so the user already counts as away, since 10:05, when the sleep
    // begins.
    st.idle = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(t - (start + 1h)).count());
  });
  // Asleep from 10:10; the machine wakes at 11:00 with nobody at the desk.
  d.clock.Set(start + 2h);
  d.tracker->state().resume = ResumeEvent{start + 70min, start + 2h, true};
  // Idle stays above 300 s on waking. The wake therefore must not be taken for a return to the
  // desk, and the absence goes on.
  d.tracker->state().idle = 600;
  d.Tick();
  EXPECT_EQ(d.svc->DebugTimers().IgnoreEye, 2) << "50 minutes asleep decay the counts once";
  // Idle keeps growing by one tick's length, which keeps the user away until the zero reading in
  // the next run.
  d.RunUntil(start + 2h + 19min, [&](TimePoint, FakeTracker::State& st) { st.idle += 30; });
  // Back at the desk on the next tick, 11:19:30.
  d.RunUntil(start + 2h + 19min + 30s, [](TimePoint, FakeTracker::State& st) { st.idle = 0; });
  const EngineTimers t = d.svc->DebugTimers();
  // The hold matches 19.5 minutes counted from 11:00. Counted from 10:05, the absence would be
  // 74.5 minutes long and would include the sleep that the wake tick has already dealt with.
  EXPECT_EQ(t.EyeGraceUntil, start + 2h + 19min + 30s + 25min) << "19.5 minutes away after waking";
  EXPECT_EQ(t.IgnoreEye, 2) << "the sleep is not decayed a second time";
  EXPECT_EQ(t.IgnoreSitting, 2);
}

// Each tick's daily row carries the tick's own local date (debug offset
// included), so a write that lands after midnight cannot fill the new day.
TEST_F(ComputeTest, DailyRowIsDatedByTheTick) {
  const TimePoint start = LocalTime(2026, 5, 4, 23, 59, 0);
  DayDriver d(start);
  d.Bind();
  d.Tick();
  // The clock itself does not move, so the second row can get its new date from the offset alone.
  d.svc->SetDebugTimeOffset(24h);
  d.Tick();
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  d.store.Read([&](FakeStore& s) {
    ASSERT_GE(s.daily_dates.size(), 2u);
    EXPECT_EQ(s.daily_dates.front(), "2026-05-04");
    EXPECT_EQ(s.daily_dates.back(), "2026-05-05");
  });
}

// Saving the profile or work hours waits for the disk on the background
// writer, never under the engine's lock.
TEST_F(ComputeTest, ProfileWritesNeverHoldTheEngine) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.Bind();
  std::promise<void> release;
  d.store.write_gate = release.get_future().share();  // a database held by another process
  // The calls run on a thread of their own, so a setter that blocks shows up as a timeout below
  // instead of hanging the test at once.
  auto calls = std::async(std::launch::async, [&] {
    d.svc->SetProfile("An", "26_35", "developer");
    d.svc->SetWorkHours(8, 17);
    d.Tick();
  });
  // This has to be an EXPECT. A failed ASSERT would leave the test here with the gate still
  // closed, and the destructor of a future from std::async waits for its thread, which could then
  // be stuck for good.
  EXPECT_EQ(calls.wait_for(10s), std::future_status::ready)
      << "a setter or the tick waited for the database";
  // Read while the gate is still closed: the new profile is visible in memory before any row has
  // reached the store.
  EXPECT_EQ(d.svc->Profile().Profession, "developer");
  release.set_value();
  calls.wait();
  ASSERT_TRUE(d.svc->DrainWrites(30s));
  d.store.Read([&](FakeStore& s) {
    // Each setter queues its own row, and the rows keep the order of the calls, so the work hours
    // are looked for in the second one.
    ASSERT_EQ(s.saved_profiles.size(), 2u);
    EXPECT_EQ(s.saved_profiles[1].WorkStartHour, 8);
    EXPECT_EQ(s.saved_profiles[1].WorkEndHour, 17);
  });
}

TEST_F(ComputeTest, FailedEventWriteKeepsThePreviousEventCurrent) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.Bind();
  LogCapture logs;
  d.RunUntil(start + 21min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  const std::string first = d.svc->GetLastBreakResponseEventID("eye");
  ASSERT_FALSE(first.empty());
  // Set after the queue has been drained, so the first event is already stored and the failure
  // hits the writes of the second alert alone.
  d.store.fail_events = Error{"disk full"};
  d.RunUntil(start + 46min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  // The user still gets the second alert although its event cannot be stored.
  ASSERT_EQ(d.alerts.size(), 2u);
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  d.Tick();  // applies what the writer reported
  EXPECT_TRUE(logs.Contains("CreateBreakResponseEvent: disk full"));
  EXPECT_TRUE(logs.Contains("RecordBreakResponseOutcome(false): disk full"));
  // The ID of an event that was not stored must not become current, or a later answer would refer
  // to a row that does not exist.
  EXPECT_EQ(d.svc->GetLastBreakResponseEventID("eye"), first);
}

TEST_F(ComputeTest, SameDayRestartKeepsDailyCounters) {
  const TimePoint start = LocalTime(2026, 5, 4, 14, 0);
  DayDriver d(start);
  model::HealthSession s;
  // Two minutes before the start and on the same local day, so the stored counters still belong to
  // today.
  s.UpdatedAt = start - 2min;
  s.LastSittingBreak = start - 10min;
  s.LastEyeBreak = start - 10min;
  s.StandCount = 2;
  s.TotalWorkSeconds = 3 * 3600;
  d.store.session = s;
  model::DailyHealthStat row;
  row.WaterCount = 4;
  row.ReminderShownCount = 9;
  row.ReminderAcceptCount = 5;
  row.ReminderIgnoreCount = 3;
  row.ReminderSuppressedCount = 7;
  row.AvgAcceptLatencySec = 12.5;
  d.store.daily_row = row;
  d.Bind();
  // The row is asked for by the engine's own local date while binding, which is why the store has
  // to be filled before Bind.
  EXPECT_EQ(d.store.daily_row_date, "2026-05-04");
  d.Tick();
  ASSERT_TRUE(d.svc->DrainWrites(10s));
  const auto written = d.store.Read([](FakeStore& st) { return st.daily_stats.back(); });
  EXPECT_EQ(written.water_count, 4);
  EXPECT_EQ(written.shown_count, 9);
  EXPECT_EQ(written.accept_count, 5);
  EXPECT_EQ(written.ignore_count, 3);
  EXPECT_EQ(written.suppressed_count, 7);
  // The average goes through a total in whole seconds: 12.5 × 5 = 62.5 becomes 63, and 63 / 5
  // gives 12.6.
  EXPECT_DOUBLE_EQ(written.avg_accept_latency_sec, 12.6) << "62 s over 5 accepts, whole seconds";
  // The stands come from the saved session, since the daily row above sets none. The other
  // counters come from that row.
  EXPECT_EQ(written.stand_count, 2);
  EXPECT_EQ(d.svc->GetStatus().WaterCount, 4);
}

TEST_F(ComputeTest, PreviousDayRowIsNotReadIntoToday) {
  const TimePoint start = LocalTime(2026, 5, 5, 8, 0);
  DayDriver d(start);
  model::HealthSession s;
  // Ten hours before 08:00 is 22:00 on the day before, so the session counts as yesterday's even
  // though the store still offers a row with four drinks.
  s.UpdatedAt = start - 10h;
  s.LastSittingBreak = s.LastEyeBreak = start - 10h;
  d.store.session = s;
  model::DailyHealthStat row;
  row.WaterCount = 4;
  d.store.daily_row = row;
  d.Bind();
  d.Tick();
  EXPECT_EQ(d.svc->GetStatus().WaterCount, 0);
}

TEST_F(ComputeTest, LongEngagementAsksToBreathe) {
  // A trader needs a stress break after 40 minutes of uninterrupted work,
  // before sitting (Q 50) is due.
  const TimePoint start = LocalTime(2026, 5, 4, 10, 0);
  DayDriver d(start);
  d.store.profile = {"", "26_35", "trader", 8, 17};
  d.Bind();
  d.Tick();
  d.RunUntil(start + 41min, [](TimePoint, FakeTracker::State& s) {
    // An idle of 4 s on each tick keeps the work uninterrupted, so the streak can grow to the full
    // 40 minutes.
    s.idle = 4;
    s.keys = 30;
    s.clicks = 8;
    s.category = "office";
  });
  EXPECT_EQ(d.AlertLines(), (std::vector<std::string>{
                                "10:15:00 eye breaks.eyes.low_look_far look_far 20",
                                "10:35:00 eye breaks.eyes.medium_look_far look_far 20",
                                "10:40:00 stress breaks.stress.sustained_engagement breathe 60",
                            }));
  const BreakAlert& stress = d.alerts.back().alert;
  EXPECT_EQ(stress.RiskLevel, "high");
  EXPECT_EQ(stress.ToneFamily, "gentle_push");
  EXPECT_EQ(stress.ContentClusters, (std::vector<std::string>{"break_the_loop", "reset_posture"}));
  // The alert came at 10:40 and the run ends at 10:41, so two 30-second ticks have been added
  // since the restart.
  EXPECT_EQ(d.svc->DebugTimers().EngagementStreak, 60s) << "the stress alert restarted the streak";
}

TEST_F(ComputeTest, AlertHandlerKeepsTheTypeBusyUntilReleased) {
  // Declared before the engine: its handler tasks may outlive the test body.
  std::mutex mu;
  std::vector<BreakAlert> handled;
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.Bind();
  // With a handler set, an alert marks its type as busy until the notifier releases it. The
  // handler runs outside the tick, hence the mutex around the list.
  d.svc->SetAlertHandler([&](const BreakAlert& a) {
    std::lock_guard l(mu);
    handled.push_back(a);
  });
  // Without a handler a second eye alert would come at 09:45. Running on to 09:50 shows that the
  // busy type holds it back.
  d.RunUntil(start + 50min, [](TimePoint, FakeTracker::State& s) { s.keys = 30; });
  ASSERT_TRUE(d.svc->WaitForHandlers(10s));
  EXPECT_EQ(d.AlertLines(),
            (std::vector<std::string>{"09:20:00 eye breaks.eyes.low_look_far look_far 20"}));
  // The handler has already returned here, so its return alone does not release the type.
  EXPECT_TRUE(d.svc->IsNotifierBusy());
  EXPECT_FALSE(d.svc->DebugGateSnapshot().eye.ready);
  EXPECT_EQ(d.svc->DebugGateSnapshot().eye.reasons, (std::vector<std::string>{"busy"}));
  {
    std::lock_guard l(mu);
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].MessageKey, "breaks.eyes.low_look_far");
  }
  // Both the busy mark and the pending alert are cleared before the next tick, which then raises
  // the overdue eye alert at once.
  d.svc->SetNotifierBusy("eye", false);
  d.svc->ClearPendingAlert("eye");
  d.clock.Advance(30s);
  d.Tick();
  ASSERT_EQ(d.alerts.size(), 2u);
  EXPECT_EQ(d.alerts[1].at, "09:50:30");
  EXPECT_EQ(d.alerts[1].alert.MessageKey, "breaks.eyes.medium_look_far");
  EXPECT_TRUE(d.svc->WaitForHandlers(10s));
}

// A classifier that files everything under one category.
class FixedObserver final : public model::AppObserver {
 public:
  explicit FixedObserver(std::string category) : category_(std::move(category)) {}
  int ticks = 0, finalized = 0;
  // Keeps the tick length handed over by the engine, so the test can tell scaled time from real
  // time.
  Duration last_tick{};
  void Tick(const std::string&, const std::string&, int, int, int, Duration d) override {
    ++ticks;
    last_tick = d;
  }
  model::Classification CurrentClassification() override { return {category_, 0.9, "seed"}; }
  // Reading leaves the request in place, so it is still there for the status after many ticks. It
  // goes away through ClearPendingFeedback.
  std::optional<model::AppFeedbackRequest> GetPendingFeedback() override { return pending; }
  void ClearPendingFeedback() override { pending.reset(); }
  void SetFeedback(const std::string&, const std::string&, bool) override {}
  bool ForceFinalizeCurrentSession() override {
    ++finalized;
    return true;
  }
  std::optional<model::AppFeedbackRequest> pending;

 private:
  std::string category_;
};

TEST_F(ComputeTest, ClassifierCategoryDrivesThresholdsAndRules) {
  const TimePoint start = LocalTime(2026, 5, 4, 9, 0);
  DayDriver d(start);
  d.store.settings.WaterModuleEnabled = false;
  d.store.settings.SittingModuleEnabled = false;
  d.Bind();
  auto observer = std::make_unique<FixedObserver>("master_data");
  // Ownership moves to the engine below, so a plain pointer is kept for reading the counters. It
  // is valid as long as the engine holds the observer.
  FixedObserver* obs = observer.get();
  obs->pending = model::AppFeedbackRequest{"erp.exe", "Erp", "master_data", "Nhập liệu", 0.6, 12};
  d.svc->SetAppObserver(std::move(observer));
  d.svc->SetTickSpeed(10);  // 3-second ticks feed the classifier 30-second ticks
  d.clock.Advance(3s);
  d.Tick();
  EXPECT_EQ(obs->last_tick, 30s);
  d.svc->SetTickSpeed(1);
  d.RunUntil(start + 20min, [](TimePoint, FakeTracker::State& s) {
    s.keys = 30;
    // The tracker reports another category on purpose: the status must show the classifier's
    // answer instead.
    s.category = "office";
  });
  const HealthStatus st = d.svc->GetStatus();
  EXPECT_EQ(st.AppCategory, "master_data");
  ASSERT_TRUE(st.PendingAppFeedback);
  EXPECT_EQ(st.PendingAppFeedback->ProcessName, "erp.exe");
  EXPECT_EQ(d.svc->DebugGateSnapshot().eyeThreshold, 17) << "data entry: 20 - 3";
  // The 3-second tick shifted all later ticks, so they fall on :03 and :33. The 17 minutes are up
  // at 09:17:00, and the first tick after that is 09:17:03.
  EXPECT_EQ(d.AlertLines().front(), "09:17:03 eye breaks.eyes.low_look_far look_far 20");
  // A wake event ends the classifier's open session.
  d.tracker->state().resume = ResumeEvent{d.clock.Now(), d.clock.Now() + 1min, true};
  d.clock.Advance(1min);
  d.Tick();
  EXPECT_EQ(obs->finalized, 1);
}

// A tracker that fails in both ways the engine has to cope with: GetIdleTime throws while the flag
// is set, and IsFullscreen returns an error on each call.
class ThrowingTracker final : public ActivityTracker {
 public:
  bool fail = true;
  ResumeEvent ConsumePowerResumeEvent() override { return {}; }
  Result<std::string> GetActiveApp() override { return std::string("App"); }
  Result<std::string> GetActiveAppCategory() override { return std::string("other"); }
  std::string GetActiveProcessName() override { return "app"; }
  std::pair<int, int> GetActivityRate() override { return {0, 0}; }
  Result<int> GetIdleTime() override {
    if (fail) throw std::runtime_error("probe exploded");
    return 0;
  }
  Result<bool> IsFullscreen() override { return Error{"no display"}; }
  Status Start() override { return Ok(); }
  Status Stop() override { return Ok(); }
};

TEST_F(ComputeTest, FailureInsideTickIsContainedAndNextTickRuns) {
  FakeClock clock(LocalTime(2026, 5, 4, 10, 0));
  auto t = std::make_unique<ThrowingTracker>();
  ThrowingTracker* tracker = t.get();
  HealthService svc(clock, std::move(t));
  LogCapture logs;
  // The exception must stop inside this call. If it escaped, the test would end here and the log
  // check would not run.
  svc.TickForTest();
  EXPECT_TRUE(logs.Contains("HealthService.compute panic: probe exploded"));
  tracker->fail = false;
  clock.Advance(30s);
  svc.TickForTest();
  EXPECT_EQ(svc.GetStatus().ActiveApp, "App");
  // The fullscreen probe still returns an error on this tick, yet the tick completes and counts
  // its full 30 s, as in the table's row for 0 s idle.
  EXPECT_EQ(svc.DebugTimers().TotalWorkSeconds, 30) << "a tracker error reads as zero values";
}

}  // namespace
}  // namespace lumivane::engine
