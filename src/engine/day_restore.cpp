/*
 * Rebuilds the engine's state at start from the stored rows. RestoreDay works on its own copy of
 * the state, overwrites what the rows supply and returns it. The session row decides the main
 * path: one of today brings back counters, water log, alert times and timers, while one of an
 * earlier day passes on only the water streak and week total. How long ago the session was last
 * saved then decides whether the sitting and eye timers go on or start again.
 */
#include "engine/day_restore.h"

#include "common/time_util.h"

namespace lumivane::engine {

namespace {

// Only fields that are set replace the current ones. The profession follows the age group, even
// when it is empty itself. Hours 0 and 0 mean unset, but 0 to 8 is taken because one of them is
// not zero.
void RestoreProfile(const model::Profile& p, model::Profile& profile) {
  if (!p.DisplayName.empty()) profile.DisplayName = p.DisplayName;
  if (!p.AgeGroup.empty()) {
    profile.AgeGroup = p.AgeGroup;
    profile.Profession = p.Profession;
  }
  if (p.WorkStartHour != 0 || p.WorkEndHour != 0) {
    profile.WorkStartHour = p.WorkStartHour;
    profile.WorkEndHour = p.WorkEndHour;
  }
}

// Off is copied as well as on; RestoreDay calls this only when a settings row exists, so the given
// switches stay otherwise.
void RestoreSwitches(const model::Settings& s, ModuleSwitches& switches) {
  switches.Sitting = s.SittingModuleEnabled;
  switches.Eye = s.EyeModuleEnabled;
  switches.Stress = s.StressModuleEnabled;
  switches.Water = s.WaterModuleEnabled;
  switches.Morning = s.MorningModuleEnabled;
  switches.Learning = s.LearningEnabled;
}

// The session row does not hold the water count and the reminder counters,
// yet every tick rewrites today's statistics row with them: take them from
// that row so that a restart never lowers them.
void RestoreTodayStats(const model::DailyHealthStat& d, RestorableState& st) {
  st.Water.Count = d.WaterCount;
  DayCounters& c = st.Counters;
  c.ReminderShown = d.ReminderShownCount;
  c.ReminderAccepted = d.ReminderAcceptCount;
  c.ReminderIgnored = d.ReminderIgnoreCount;
  c.ReminderSuppressed = d.ReminderSuppressedCount;
  // Only the mean latency is stored; count every accept as a sample so the
  // mean carries over unchanged.
  c.AcceptLatencyCount = d.AvgAcceptLatencySec > 0 ? d.ReminderAcceptCount : 0;
  // The 0.5 rounds to the nearest second instead of cutting off: a mean of 12.6 over 3 accepts is
  // 37.8 and is stored as 38.
  c.AcceptLatencySumSec = static_cast<int64_t>(d.AvgAcceptLatencySec * c.AcceptLatencyCount + 0.5);
}

// The sitting and eye timers: kept after a short gap, restarted otherwise.
void RestoreTimers(const model::HealthSession& s, TimePoint ref, TimePoint t, RestorableState& st) {
  BreakTimers& timers = st.Timers;
  const Duration gap = t - ref;
  // Both breaks must also fall on the day of the last save, otherwise the timers restart even
  // after a short gap.
  if (gap < minutes(5) && SameLocalDay(s.LastSittingBreak, ref) &&
      SameLocalDay(s.LastEyeBreak, ref)) {
    timers.LastSittingBreak = s.LastSittingBreak;
    timers.LastEyeBreak = s.LastEyeBreak;
    if (SameLocalDay(s.LastSittingAlert, ref)) st.LastAlertTime[kBreakSitting] = s.LastSittingAlert;
    if (SameLocalDay(s.LastEyeAlert, ref)) st.LastAlertTime[kBreakEye] = s.LastEyeAlert;
    return;
  }
  timers.LastSittingBreak = t;
  st.LastAlertTime.erase(kBreakSitting);
  st.LastAlertTime.erase(kBreakEye);
  timers.SittingIdleDebt = timers.EyeIdleDebt = Duration{};
  timers.EngagementStreak = Duration{};
  timers.WasAwayLastTick = false;
  // After half an hour away the ignores of these two types no longer count; the stress and water
  // counts stay.
  if (gap >= minutes(30)) {
    st.Counters.IgnoreCount[kBreakEye] = 0;
    st.Counters.IgnoreCount[kBreakSitting] = 0;
  }
  // A gap of 20 minutes holds the eye timer until t + 25 minutes; one of 10 minutes earns no
  // grace, so the timer simply starts at t.
  if (!timers.ApplyAbsenceGrace(t, gap)) timers.LastEyeBreak = t;
}

void RestoreSessionOfToday(const model::HealthSession& s, const StoredDay& rows, TimePoint t,
                           RestorableState& st) {
  const TimePoint ref = SessionReference(s);
  DayCounters& c = st.Counters;
  c.StandCount = s.StandCount;
  c.EyeBreakCount = s.EyeBreakCount;
  c.TotalWorkSeconds = s.TotalWorkSeconds;
  c.IgnoreCount[kBreakEye] = s.EyeIgnoreCount;
  c.IgnoreCount[kBreakSitting] = s.SittingIgnoreCount;
  c.IgnoreCount[kBreakStress] = s.StressIgnoreCount;
  c.IgnoreCount[kBreakWater] = s.WaterIgnoreCount;
  WaterLog& w = st.Water;
  w.StreakDays = s.WaterStreakDays;
  w.WeekYear = s.WaterWeekYear;
  w.WeekNum = s.WaterWeekNum;
  w.WeekTotal = s.WaterWeekTotal;
  w.FirstToday = s.WaterFirstToday;
  // A glass from before the day of the last save is not taken over, and the timer keeps the value
  // it came with.
  if (!IsZero(s.LastWaterBreak) && SameLocalDay(s.LastWaterBreak, ref))
    st.Timers.LastWaterBreak = s.LastWaterBreak;
  if (SameLocalDay(s.LastWaterAlert, ref)) st.LastAlertTime[kBreakWater] = s.LastWaterAlert;
  if (SameLocalDay(s.LastStressAlert, ref)) st.LastAlertTime[kBreakStress] = s.LastStressAlert;
  if (rows.TodayStats) RestoreTodayStats(*rows.TodayStats, st);
  // Runs after the ignore counts are copied, because it may set the eye and sitting counts back to
  // 0.
  RestoreTimers(s, ref, t, st);
}

// A session of an earlier day: yesterday's glass continues the streak, and
// the week's glasses carry within the same ISO week.
void RestoreSessionOfEarlierDay(const model::HealthSession& s, TimePoint t, WaterLog& w) {
  if (CalendarDaysBetween(SessionReference(s), t) == 1) {
    if (s.WaterFirstToday) {
      // Adds the glass of the finished day, as StartNewDay does at midnight: a streak of 4 becomes
      // 5.
      w.StreakDays = s.WaterStreakDays + 1;
    } else if (s.WaterStreakDays > 0) {
      w.StreakDays = s.WaterStreakDays;
    }
  }
  const IsoWeek week = IsoWeekOf(t);
  // Year and week must both match, since week numbers repeat every year.
  if (week.year == s.WaterWeekYear && week.week == s.WaterWeekNum) {
    w.WeekTotal = s.WaterWeekTotal;
    w.WeekYear = s.WaterWeekYear;
    w.WeekNum = s.WaterWeekNum;
  }
}

// Today's prompt, and its observation while the five minutes still run.
void RestoreMorningPrompt(const model::MorningPromptRef& m, TimePoint t, MorningPromptState& p) {
  // A prompt of another date leaves the state alone.
  if (m.PromptDate != LocalDateString(t)) return;
  p.ShownDate = m.PromptDate;
  p.ShownAt = m.ShownAt;
  p.ShownID = m.ID;
  // Shown at 9:00 and restarted at 9:03, the prompt is observed until 9:05. From 9:05 on, or once
  // the activation check has a time, there is nothing left to observe.
  if (IsZero(m.ActivationCheckAt) && !IsZero(m.ShownAt) && t < m.ShownAt + minutes(5)) {
    p.ObserveID = m.ID;
    p.ObserveEnd = m.ShownAt + minutes(5);
  }
}

}  // namespace

// The time of the last save stands for when the session was last alive; a row without one falls
// back to its last sitting break.
TimePoint SessionReference(const model::HealthSession& s) {
  return IsZero(s.UpdatedAt) ? s.LastSittingBreak : s.UpdatedAt;
}

bool SessionIsToday(const model::HealthSession& s, TimePoint now) {
  return SameLocalDay(SessionReference(s), now);
}

RestorableState RestoreDay(RestorableState st, const StoredDay& rows, TimePoint t) {
  if (rows.Profile) RestoreProfile(*rows.Profile, st.Profile);
  if (rows.Settings) RestoreSwitches(*rows.Settings, st.Switches);
  if (rows.Session) {
    if (SessionIsToday(*rows.Session, t)) {
      RestoreSessionOfToday(*rows.Session, rows, t, st);
    } else {
      RestoreSessionOfEarlierDay(*rows.Session, t, st.Water);
    }
    // Keeps the first AccountIdle from counting the time the engine was not running.
    st.Timers.LastIdleCheck = t;
    // Also set for a session of an earlier day, whose counts were not copied, so the counters
    // belong to today either way.
    st.Counters.Date = LocalDateString(t);
  }
  if (rows.Behavior) st.PreferredSitting = *rows.Behavior;
  st.Vector = rows.Vector;
  if (rows.LatestMorningPrompt)
    RestoreMorningPrompt(*rows.LatestMorningPrompt, t, st.MorningPrompt);
  return st;
}

}  // namespace lumivane::engine
