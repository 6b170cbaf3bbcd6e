/*
 * Measures breaks as a start time plus a debt of idle time, so idling lowers the sitting and
 * screen minutes without moving the start. Each tick feeds AccountIdle, which shares out the time
 * since the last check, and TrackPresence, which reacts to a return. Sleep and clock changes are
 * handled by RestartAt and ShiftBy.
 */
#include "engine/break_timers.h"

#include "common/time_util.h"

namespace lumivane::engine {

// Tested from the longest step down: 45 minutes away give a hold of 30, and 14 minutes give none.
std::optional<TimePoint> AbsenceGrace(TimePoint t, Duration a) {
  if (a >= hours(2)) return t + minutes(40);
  if (a >= hours(1)) return t + minutes(35);
  if (a >= minutes(30)) return t + minutes(30);
  if (a >= minutes(15)) return t + minutes(25);
  return std::nullopt;
}

BreakTimers BreakTimers::StartingAt(TimePoint t) {
  BreakTimers timers;
  timers.LastSittingBreak = timers.LastEyeBreak = timers.LastIdleCheck = timers.LastWaterBreak = t;
  return timers;
}

bool BreakTimers::ApplyAbsenceGrace(TimePoint now, Duration away) {
  const std::optional<TimePoint> grace = AbsenceGrace(now, away);
  if (!grace) return false;
  // Lies in the future on purpose: ScreenMinutes clamps the negative difference to 0 until then.
  LastEyeBreak = *grace;
  if (*grace > EyeGraceUntil) EyeGraceUntil = *grace;
  return true;
}

BreakTimers::IdleStep BreakTimers::AccountIdle(int idle_sec, TimePoint now) {
  IdleStep step;
  const Duration u = NonNegative(now - LastIdleCheck);
  step.Elapsed = u;
  // For a 30 s step at 100 s idle, 12 s go to the sitting debt, 18 s count as work, and the eye
  // debt takes all 30 s.
  if (idle_sec < 60) {
    step.Worked = u;
  } else if (idle_sec < 180) {
    SittingIdleDebt += u * 4 / 10;
    step.Worked = u * 6 / 10;
  } else if (idle_sec < 300) {
    SittingIdleDebt += u * 7 / 10;
    step.Worked = u * 3 / 10;
  } else {
    SittingIdleDebt += u;
  }
  if (idle_sec >= 90) {
    EyeIdleDebt += u;
  } else if (idle_sec >= 30) {
    EyeIdleDebt += u / 2;
  }
  LastIdleCheck = now;
  return step;
}

std::optional<BreakTimers::Return> BreakTimers::TrackPresence(bool present, TimePoint now) {
  std::optional<Return> back;
  if (!present && !WasAwayLastTick && IsZero(AwayStart)) AwayStart = now;
  if (present && WasAwayLastTick) {
    back.emplace();
    if (!IsZero(AwayStart)) {
      back->Absence = now - AwayStart;
      AwayStart = TimePoint{};
    }
    // Has to be computed before the two lines below reset the stint.
    back->PreReturnSittingMins = std::max(0, MinutesOf(now - LastSittingBreak - SittingIdleDebt));
    LastSittingBreak = now;
    SittingIdleDebt = Duration::zero();
    if (back->Absence >= minutes(15)) {
      ApplyAbsenceGrace(now, back->Absence);
      EyeIdleDebt = Duration::zero();
    }
  }
  if (present) AwayStart = TimePoint{};
  WasAwayLastTick = !present;
  return back;
}

void BreakTimers::RestartAt(TimePoint now) {
  LastSittingBreak = LastEyeBreak = LastIdleCheck = now;
  SittingIdleDebt = EyeIdleDebt = Duration::zero();
  EngagementStreak = Duration::zero();
  WasAwayLastTick = false;
  AwayStart = TimePoint{};
}

void BreakTimers::ShiftBy(Duration d) {
  // The debts and the streak are lengths, not times, so they stay as they are.
  for (TimePoint* t : {&LastSittingBreak, &LastEyeBreak, &LastWaterBreak, &LastIdleCheck,
                       &SittingGraceUntil, &EyeGraceUntil, &AwayStart})
    *t = ShiftedIfSet(*t, d);
}

}  // namespace lumivane::engine
