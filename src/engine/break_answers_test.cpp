/*
 * Runs a HealthService on a fake clock and a fake store and checks what an answer to a break
 * reminder changes. Most tests let the engine show one eye alert, move the clock by the time the
 * card stayed, and answer through the Mark calls. They then compare the counters from DebugTimers,
 * the traits of the behavioral vector and the rows in the store. Store rows are read only after
 * DrainWrites, because the engine writes them in the background.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/health_service.h"
#include "engine/testing/day_driver.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using testing::DayDriver;

class BreakAnswers : public ::testing::Test {
 protected:
  // A bound engine that has just shown its first eye alert.
  void ShowEyeAlert(DayDriver& d) {
    d.Bind();
    d.svc->SetModuleSettings(/*sitting=*/false, /*eye=*/true, /*stress=*/false, /*water=*/false);
    d.tracker->state().app = "Code";
    d.tracker->state().category = "coding";
    // Advances at most 200 steps of 30 s, 100 minutes of fake time, and stops at the first step
    // with an alert, so the clock still stands close to the moment it was shown.
    for (int i = 0; i < 200 && d.alerts.empty(); ++i) d.RunUntil(d.clock.Now() + 30s);
    ASSERT_FALSE(d.alerts.empty());
    ASSERT_EQ(d.alerts.back().alert.Type, "eye") << d.AlertLines()[0];
    d.svc->DrainWrites(10s);
  }
  std::vector<testing::FakeStore::Action> Actions(DayDriver& d) {
    d.svc->DrainWrites(10s);
    return d.store.Read([](auto& s) { return s.actions; });
  }
  // Built before the test body, so the zone is in force when a DayDriver gets its local start
  // time, and the result does not depend on the machine's zone.
  lumivane::testing::ScopedTimeZone tz_{"UTC"};
};

TEST_F(BreakAnswers, IgnoreIsClassifiedByHowLongTheCardStayed) {
  struct Case {
    Duration stayed;
    int start_count;
    std::string answer;
    int want_count;
  };
  // A fast dismissal adds 2 and a plain ignore 1, up to the cap of 6 (5 + 2 gives 6, and 6 stays
  // 6); an auto-close adds nothing. The -3s case is a clock set back while the card was up, which
  // counts as a fast dismissal.
  const Case cases[] = {
      {2s, 0, "dismiss_fast", 2}, {30s, 0, "ignore", 1}, {90s, 0, "auto_close", 0},
      {2s, 5, "dismiss_fast", 6}, {30s, 6, "ignore", 6}, {-3s, 0, "dismiss_fast", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer + " from " + std::to_string(c.start_count));
    DayDriver d(LocalTime(2026, 5, 4, 9, 0));
    // Set before ShowEyeAlert binds the engine, since the starting count comes in with the stored
    // session.
    d.store.session->EyeIgnoreCount = c.start_count;
    ShowEyeAlert(d);
    // A failed ASSERT in the helper leaves only the helper, so the loop has to stop here itself.
    if (HasFatalFailure()) return;
    const int ignored_before = d.svc->DebugTimers().ReminderIgnored;
    d.clock.Advance(c.stayed);
    d.svc->MarkBreakIgnored("eye");
    const auto timers = d.svc->DebugTimers();
    EXPECT_EQ(timers.IgnoreEye, c.want_count);
    // An auto-close also counts as an ignored reminder, although it leaves the weighted eye count
    // alone.
    EXPECT_EQ(timers.ReminderIgnored, ignored_before + 1);
    auto actions = Actions(d);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].action, c.answer);
    EXPECT_EQ(actions[0].value, c.answer);
  }
}

TEST_F(BreakAnswers, AcceptMovesTraitsByLatency) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  ShowEyeAlert(d);
  const auto before = d.svc->GetBehavioralVector();
  d.clock.Advance(45s);
  d.svc->MarkBreakTaken("eye");
  const auto v = d.svc->GetBehavioralVector();
  EXPECT_EQ(v.SampleCount, before.SampleCount + 1);
  // Each trait moves a tenth of the way to a target. A 45 s answer has the target 0.5 here, while
  // tolerance and eye affinity aim at 1: a value of 0.5 would become 0.55.
  EXPECT_DOUBLE_EQ(v.ResponseLatency, 0.9 * before.ResponseLatency + 0.1 * 0.5);
  EXPECT_DOUBLE_EQ(v.RoutinePreference, 0.9 * before.RoutinePreference + 0.1 * 0.5);
  EXPECT_DOUBLE_EQ(v.InterruptionTolerance, 0.9 * before.InterruptionTolerance + 0.1);
  EXPECT_DOUBLE_EQ(v.EyeAffinity, 0.9 * before.EyeAffinity + 0.1);
  EXPECT_DOUBLE_EQ(v.MovementLikelihood, before.MovementLikelihood);
  auto actions = Actions(d);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].action, "accept");
  EXPECT_EQ(actions[0].value, "eye");
  EXPECT_DOUBLE_EQ(actions[0].latency, 45.0);
  const auto saved = d.store.Read([](auto& s) { return s.saved_vectors; });
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(saved.back().UserID, "local");
  const auto outcomes = d.store.Read([](auto& s) { return s.outcomes; });
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].success);

  const auto timers = d.svc->DebugTimers();
  EXPECT_EQ(timers.ReminderAccepted, 1);
  EXPECT_EQ(timers.AcceptLatencySumSec, 45);
  EXPECT_EQ(timers.AcceptLatencyCount, 1);
  EXPECT_EQ(timers.SittingGraceUntil, d.clock.Now() + 8min);
  EXPECT_EQ(timers.LastEyeBreak, d.clock.Now());
  EXPECT_EQ(d.svc->GetStatus().EyeBreakCount, 1);
  EXPECT_FALSE(d.svc->GetStatus().PendingAlert) << "the eye alert is answered";
}

TEST_F(BreakAnswers, WithoutAnEventOnlyCountersMove) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.Bind();
  const auto before = d.svc->GetBehavioralVector();
  d.svc->MarkBreakIgnored("sitting");
  d.svc->MarkBreakSnoozed("sitting");
  d.svc->MarkBreakTaken("stress");
  const auto t = d.svc->DebugTimers();
  EXPECT_EQ(t.IgnoreSitting, 1);
  // The ignore and the snooze both count as ignored reminders, yet together they raise the sitting
  // count by only 1.
  EXPECT_EQ(t.ReminderIgnored, 2);
  EXPECT_EQ(t.ReminderAccepted, 1);
  EXPECT_EQ(t.AcceptLatencyCount, 0) << "no alert was shown, so no latency";
  EXPECT_TRUE(Actions(d).empty());
  EXPECT_EQ(d.svc->GetBehavioralVector().SampleCount, before.SampleCount);
}

TEST_F(BreakAnswers, SittingBreakResetsBothStintsAndRemembersThePreferredBreak) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.Bind();
  d.clock.Advance(70min);
  d.svc->MarkBreakTaken("sitting");
  const auto t = d.svc->DebugTimers();
  EXPECT_EQ(t.LastSittingBreak, d.clock.Now());
  EXPECT_EQ(t.LastEyeBreak, d.clock.Now());
  // No grace follows a sitting break, whereas an accepted eye break holds the sitting timer for 8
  // minutes.
  EXPECT_TRUE(IsZero(t.SittingGraceUntil));
  EXPECT_TRUE(IsZero(t.EyeGraceUntil));
  EXPECT_EQ(d.svc->GetStatus().StandCount, 1);
}

TEST_F(BreakAnswers, SuccessCheckOnlyRecordsFailures) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  ShowEyeAlert(d);
  const std::string id = d.svc->GetLastBreakResponseEventID("eye");
  ASSERT_FALSE(id.empty());
  const auto before = d.svc->GetBehavioralVector();
  d.svc->RecordSuccessCheck("eye", id, true);
  EXPECT_EQ(d.svc->GetBehavioralVector().SampleCount, before.SampleCount);
  d.svc->RecordSuccessCheck("eye", id, false);
  const auto v = d.svc->GetBehavioralVector();
  EXPECT_EQ(v.SampleCount, before.SampleCount + 1);
  // A failed check pulls fatigue toward 0.7 and eye affinity toward 0: from 0.5 they would go to
  // 0.52 and 0.45.
  EXPECT_DOUBLE_EQ(v.PromptFatigue, 0.9 * before.PromptFatigue + 0.1 * 0.7);
  EXPECT_DOUBLE_EQ(v.EyeAffinity, 0.9 * before.EyeAffinity);
  d.svc->DrainWrites(10s);
  const auto outcomes = d.store.Read([](auto& s) { return s.outcomes; });
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.back().event_id, id);
  EXPECT_FALSE(outcomes.back().success);
}

TEST_F(BreakAnswers, TraitsStayWithinBounds) {
  DayDriver d(LocalTime(2026, 5, 4, 9, 0));
  d.store.vector.InterruptionTolerance = 0.98;
  ShowEyeAlert(d);
  d.svc->MarkBreakTaken("eye");
  // 0.9 * 0.98 + 0.1 = 0.982. Further accepts approach 1 from below, and the loop checks that
  // rounding does not carry the value past it.
  EXPECT_NEAR(d.svc->GetBehavioralVector().InterruptionTolerance, 0.982, 1e-12);
  for (int i = 0; i < 100; ++i) d.svc->MarkBreakTaken("eye");
  EXPECT_LE(d.svc->GetBehavioralVector().InterruptionTolerance, 1.0);
}

}  // namespace
}  // namespace lumivane::engine
