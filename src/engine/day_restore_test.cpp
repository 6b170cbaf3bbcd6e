/*
 * Checks RestoreDay without a store, by handing it hand-built rows and a prior state and comparing
 * the state it returns. Times are offsets from one fixed local instant, so the results don't
 * depend on when the tests run. The age of the session row picks the path: a short gap keeps
 * counters and timers, a longer one today keeps counters but restarts the stints, and an earlier
 * day leaves just the water history. Profile, settings, preferences and the morning prompt are
 * restored from rows of their own and are tested without a session.
 */
#include "engine/day_restore.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/time_util.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;

// Supplies the two inputs the tests vary: a prior state and a session row.
class DayRestoreTest : public ::testing::Test {
 protected:
  // Must stay declared before now_: members initialise in declaration order, and now_ is a local
  // time that has to be computed in this zone.
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
  const TimePoint now_ = LocalTime(2026, 5, 4, 10, 0);

  // The state of an engine started at now_ that has not loaded yet.
  RestorableState Fresh() const {
    RestorableState st;
    st.Timers = BreakTimers::StartingAt(now_);
    return st;
  }
  // A session of today written `gap` before now_.
  model::HealthSession SessionOfToday(Duration gap) const {
    model::HealthSession s;
    // The gap moves just the update time. The break and alert times below stay fixed relative to
    // now_, so a test can change the row's age without changing what the row says.
    s.UpdatedAt = now_ - gap;
    s.LastSittingBreak = now_ - 40min;
    s.LastEyeBreak = now_ - 12min;
    // Alert times sit one minute before the matching breaks, so a restore that mixed up the two
    // fields would fail. The stress alert is left unset, which the first test relies on.
    s.LastSittingAlert = now_ - 41min;
    s.LastEyeAlert = now_ - 13min;
    s.LastWaterAlert = now_ - 50min;
    s.LastWaterBreak = now_ - 70min;
    s.StandCount = 3;
    s.EyeBreakCount = 5;
    s.TotalWorkSeconds = 7200;
    // The four ignore counts differ, so a count restored under the wrong break type shows up.
    s.EyeIgnoreCount = 1;
    s.SittingIgnoreCount = 2;
    s.StressIgnoreCount = 3;
    s.WaterIgnoreCount = 4;
    s.WaterStreakDays = 6;
    s.WaterFirstToday = true;
    s.WaterWeekTotal = 9;
    // Taken from now_ and not from UpdatedAt, so the week total counts as this week's even when a
    // test moves the update time back.
    s.WaterWeekYear = IsoWeekOf(now_).year;
    s.WaterWeekNum = IsoWeekOf(now_).week;
    return s;
  }
};

TEST_F(DayRestoreTest, SessionOfTodayAfterAShortGapKeepsCountersAndTimers) {
  StoredDay rows;
  // Three minutes is under the five-minute limit, so the timers carry over as well as the
  // counters.
  rows.Session = SessionOfToday(3min);
  model::DailyHealthStat day;
  // The glasses of today come from the statistics row; the streak and week total come from the
  // session row.
  day.WaterCount = 2;
  day.ReminderShownCount = 8;
  day.ReminderAcceptCount = 4;
  day.ReminderIgnoreCount = 3;
  day.ReminderSuppressedCount = 1;
  day.AvgAcceptLatencySec = 12.5;
  rows.TodayStats = day;

  const RestorableState st = RestoreDay(Fresh(), rows, now_);
  EXPECT_EQ(st.Counters.StandCount, 3);
  EXPECT_EQ(st.Counters.EyeBreakCount, 5);
  EXPECT_EQ(st.Counters.TotalWorkSeconds, 7200);
  EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakEye), 1);
  EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakSitting), 2);
  EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakStress), 3);
  EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakWater), 4);
  EXPECT_EQ(st.Counters.ReminderShown, 8);
  EXPECT_EQ(st.Counters.ReminderAccepted, 4);
  EXPECT_EQ(st.Counters.ReminderIgnored, 3);
  EXPECT_EQ(st.Counters.ReminderSuppressed, 1);
  // The stored mean carries over: four samples summing to 50 seconds.
  EXPECT_EQ(st.Counters.AcceptLatencyCount, 4);
  // The row stores a mean, so the sum is rebuilt from the accepted count: 12.5 s * 4 = 50 s.
  EXPECT_EQ(st.Counters.AcceptLatencySumSec, 50);
  EXPECT_EQ(st.Counters.Date, LocalDateString(now_));
  EXPECT_EQ(st.Water.Count, 2);
  EXPECT_EQ(st.Water.StreakDays, 6);
  EXPECT_EQ(st.Water.WeekTotal, 9);
  EXPECT_TRUE(st.Water.FirstToday);
  EXPECT_EQ(st.Timers.LastSittingBreak, now_ - 40min);
  EXPECT_EQ(st.Timers.LastEyeBreak, now_ - 12min);
  EXPECT_EQ(st.Timers.LastWaterBreak, now_ - 70min);
  EXPECT_EQ(st.Timers.LastIdleCheck, now_);
  EXPECT_EQ(st.LastAlertTime.at(kBreakSitting), now_ - 41min);
  EXPECT_EQ(st.LastAlertTime.at(kBreakEye), now_ - 13min);
  EXPECT_EQ(st.LastAlertTime.at(kBreakWater), now_ - 50min);
  EXPECT_FALSE(st.LastAlertTime.count(kBreakStress)) << "zero alert time is of another day";
}

TEST_F(DayRestoreTest, SessionOfTodayAfterALongerGapRestartsTheStints) {
  struct Case {
    Duration gap;
    // Also the expected end of the eye grace, unless it equals now_, which means there is no
    // grace. A last break in the future is how the eye timer is held.
    TimePoint want_eye_break;
    int want_eye_ignores, want_sitting_ignores;
  };
  const Case cases[] = {
      {10min, now_, 1, 2},          // no grace under 15 minutes away
      {20min, now_ + 25min, 1, 2},  // grace; ignores kept under 30 minutes
      {45min, now_ + 30min, 0, 0},  // ignores of the two stints forgotten
      {150min, now_ + 40min, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(MinutesOf(c.gap));
    RestorableState before = Fresh();
    // Nonzero values in the prior state, so the zero checks below prove that the restore clears
    // them.
    before.Timers.SittingIdleDebt = 5min;
    before.Timers.EyeIdleDebt = 4min;
    before.Timers.EngagementStreak = 9min;
    before.Timers.WasAwayLastTick = true;
    StoredDay rows;
    rows.Session = SessionOfToday(c.gap);
    const RestorableState st = RestoreDay(before, rows, now_);
    EXPECT_EQ(st.Timers.LastSittingBreak, now_);
    EXPECT_EQ(st.Timers.LastEyeBreak, c.want_eye_break);
    // Grace and eye break must agree: after 20 minutes away both are now_ + 25min, while after 10
    // minutes the break is now_ and the grace stays the zero time.
    EXPECT_EQ(st.Timers.EyeGraceUntil, c.want_eye_break == now_ ? TimePoint{} : c.want_eye_break);
    EXPECT_EQ(st.Timers.SittingIdleDebt, Duration::zero());
    EXPECT_EQ(st.Timers.EyeIdleDebt, Duration::zero());
    EXPECT_EQ(st.Timers.EngagementStreak, Duration::zero());
    EXPECT_FALSE(st.Timers.WasAwayLastTick);
    // Alert times of the two restarted stints are dropped; the water alert is kept, since water is
    // not one of those stints.
    EXPECT_FALSE(st.LastAlertTime.count(kBreakSitting));
    EXPECT_FALSE(st.LastAlertTime.count(kBreakEye));
    EXPECT_EQ(st.LastAlertTime.at(kBreakWater), now_ - 50min);
    EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakEye), c.want_eye_ignores);
    EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakSitting), c.want_sitting_ignores);
    EXPECT_EQ(st.Counters.IgnoreCountOf(kBreakStress), 3);
    EXPECT_EQ(st.Counters.StandCount, 3);
  }
}

TEST_F(DayRestoreTest, SessionOfAnEarlierDayCarriesOnlyTheWaterStreakAndWeek) {
  RestorableState before = Fresh();
  // Differs from the 3 in the session row, so finding 1 afterwards shows that the earlier day's
  // count was not taken.
  before.Counters.StandCount = 1;
  model::HealthSession s = SessionOfToday(0min);
  // The update time alone makes this an earlier day: the row's break times still fall on today.
  s.UpdatedAt = LocalTime(2026, 5, 3, 17, 0);  // yesterday; the row's week is this week
  StoredDay rows;
  rows.Session = s;
  model::DailyHealthStat unread;
  unread.ReminderShownCount = 99;
  rows.TodayStats = unread;  // never read for an earlier day's session

  const RestorableState st = RestoreDay(before, rows, now_);
  // The stored streak of 6 does not yet include the row's own day. That day was yesterday and has
  // WaterFirstToday set, so it adds one: 6 + 1 = 7.
  EXPECT_EQ(st.Water.StreakDays, 7) << "yesterday had a glass";
  EXPECT_EQ(st.Water.WeekTotal, 9);
  EXPECT_EQ(st.Counters.StandCount, 1);
  EXPECT_EQ(st.Counters.ReminderShown, 0);
  EXPECT_EQ(st.Timers.LastSittingBreak, now_);
  EXPECT_EQ(st.Timers.LastIdleCheck, now_);
  EXPECT_TRUE(st.LastAlertTime.empty());

  rows.Session->UpdatedAt = LocalTime(2026, 4, 20, 17, 0);  // long ago, another week
  // 20 April is two weeks before now_, so the stored week is moved to match. The missed days end
  // the streak and the other week drops the total.
  rows.Session->WaterWeekNum -= 2;
  // RestoreDay takes the state by value, so before is unchanged by the first call and can be used
  // again.
  const RestorableState old = RestoreDay(before, rows, now_);
  EXPECT_EQ(old.Water.StreakDays, 0);
  EXPECT_EQ(old.Water.WeekTotal, 0);
}

TEST_F(DayRestoreTest, ProfileSettingsAndPreferencesReplaceOnlyWhatWasRead) {
  RestorableState before = Fresh();
  before.Profile = {"An", "26_35", "developer", 8, 17};
  before.Switches.Eye = false;
  before.PreferredSitting = {"walk", 120, 200};
  before.Vector.PromptFatigue = 0.9;

  // The optional rows are all empty, but Vector is not optional: its default object overwrites the
  // 0.9 set above.
  StoredDay none;
  const RestorableState kept = RestoreDay(before, none, now_);
  EXPECT_EQ(kept.Profile.Profession, "developer");
  EXPECT_FALSE(kept.Switches.Eye);
  EXPECT_EQ(kept.PreferredSitting.PreferredBreakType, "walk");
  EXPECT_EQ(kept.Vector.PromptFatigue, 0.5) << "the vector row always replaces";
  EXPECT_EQ(kept.Counters.Date, "") << "no session, no day";
  EXPECT_EQ(kept.Timers.LastIdleCheck, now_);

  StoredDay rows;
  // The empty age group makes the restore ignore "trader" too, and the zero hours leave 8 to 17 in
  // place.
  rows.Profile = model::Profile{"", "", "trader", 0, 0};  // blanks keep what is known
  model::Settings settings;
  settings.EyeModuleEnabled = true;
  settings.LearningEnabled = true;
  rows.Settings = settings;
  rows.Behavior = model::BehaviorProfile{"stretch", 60, 0};
  const RestorableState st = RestoreDay(before, rows, now_);
  EXPECT_EQ(st.Profile.DisplayName, "An");
  EXPECT_EQ(st.Profile.AgeGroup, "26_35");
  EXPECT_EQ(st.Profile.Profession, "developer") << "profession comes with an age group";
  EXPECT_EQ(st.Profile.WorkStartHour, 8);
  EXPECT_TRUE(st.Switches.Eye);
  EXPECT_TRUE(st.Switches.Learning);
  EXPECT_EQ(st.PreferredSitting.PreferredBreakType, "stretch");

  rows.Profile = model::Profile{"Bình", "36_45", "trader", 9, 18};
  // Starts again from before, not from st, so the name and profession replaced here are "An" and
  // "developer".
  const RestorableState replaced = RestoreDay(before, rows, now_);
  EXPECT_EQ(replaced.Profile.DisplayName, "Bình");
  EXPECT_EQ(replaced.Profile.Profession, "trader");
  EXPECT_EQ(replaced.Profile.WorkEndHour, 18);
}

TEST_F(DayRestoreTest, TodaysMorningPromptIsRememberedAndObservedForFiveMinutes) {
  struct Case {
    const char* name;
    std::string date;
    Duration shown_ago;
    bool checked;
    bool want_shown, want_observed;
  };
  const Case cases[] = {
      {"fresh", "2026-05-04", 2min, false, true, true},
      {"window over", "2026-05-04", 6min, false, true, false},
      {"already judged", "2026-05-04", 2min, true, true, false},
      {"yesterday", "2026-05-03", 2min, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredDay rows;
    model::MorningPromptRef ref{"p1", c.date, now_ - c.shown_ago, {}};
    // A check time that is set marks the prompt as already judged, so it is remembered but not
    // observed again.
    if (c.checked) ref.ActivationCheckAt = now_ - 1min;
    rows.LatestMorningPrompt = ref;
    const MorningPromptState p = RestoreDay(Fresh(), rows, now_).MorningPrompt;
    EXPECT_EQ(p.ShownID, c.want_shown ? "p1" : "");
    EXPECT_EQ(p.ShownDate, c.want_shown ? c.date : "");
    EXPECT_EQ(p.ObserveID, c.want_observed ? "p1" : "");
    // The window runs from when the prompt was shown, not from the restore: shown 2 minutes ago,
    // it ends at now_ + 3min; shown 6 minutes ago, it would have ended a minute before now_.
    EXPECT_EQ(p.ObserveEnd, c.want_observed ? now_ - c.shown_ago + 5min : TimePoint{});
  }
}

}  // namespace
}  // namespace lumivane::engine
