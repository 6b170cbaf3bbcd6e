#pragma once

// The sitting, screen and water timers of the tick: when each break was last
// taken, the idle time that counts against the sitting and screen minutes,
// the graces after a break or an absence, and presence at the desk. A plain
// value; the engine holds one and changes it with its lock held.

#include <algorithm>
#include <optional>

#include "common/clock.h"

namespace lumivane::engine {

// Minutes of a duration, truncated toward zero.
inline int MinutesOf(Duration d) {
  return static_cast<int>(std::chrono::duration_cast<minutes>(d).count());
}

inline Duration NonNegative(Duration d) { return std::max(d, Duration::zero()); }

// Eye-timer hold after an absence of length a, starting at t: the time until
// which screen minutes stay at 0, or nullopt for short absences.
std::optional<TimePoint> AbsenceGrace(TimePoint t, Duration a);

struct BreakTimers {
  TimePoint LastSittingBreak{}, LastEyeBreak{}, LastWaterBreak{};
  // Idle time that does not count as sitting or screen time.
  Duration SittingIdleDebt{}, EyeIdleDebt{};
  TimePoint LastIdleCheck{};
  TimePoint SittingGraceUntil{}, EyeGraceUntil{};
  // Start of the current absence (zero when present or unknown).
  TimePoint AwayStart{};
  bool WasAwayLastTick = false;
  // Time of uninterrupted engaged work, for the stress break.
  Duration EngagementStreak{};

  // Every break and the idle check at t.
  static BreakTimers StartingAt(TimePoint t);

  // Sitting and screen minutes at now, never negative.
  int SittingMinutes(TimePoint now) const {
    return MinutesOf(NonNegative(now - LastSittingBreak - SittingIdleDebt));
  }
  int ScreenMinutes(TimePoint now) const {
    return MinutesOf(NonNegative(now - LastEyeBreak - EyeIdleDebt));
  }

  // Holds the eye timer after an absence of length away ending at now (see
  // AbsenceGrace); false when the absence was too short for a grace.
  bool ApplyAbsenceGrace(TimePoint now, Duration away);

  // The time since the last idle check, split by how idle the user was:
  // elapsed is the whole (a clock that went backwards counts as no time),
  // worked the part that counts as work. Moves the idle check to now.
  struct IdleStep {
    Duration Elapsed{};
    Duration Worked{};
  };
  IdleStep AccountIdle(int idle_sec, TimePoint now);

  // The user came back to the desk after an absence (ending at now).
  struct Return {
    Duration Absence{};
    // Sitting minutes of the stint before the absence.
    int PreReturnSittingMins = 0;
  };
  // Follows presence from tick to tick. On a return the sitting timer
  // restarts and a long absence holds the eye timer; returns what the
  // absence was, nullopt when nobody returned at this tick.
  std::optional<Return> TrackPresence(bool present, TimePoint now);

  // After the machine slept or the session was unlocked: every timer starts
  // again at now and nobody is away.
  void RestartAt(TimePoint now);

  // The wall clock was set by d: every time moves with it, so the minutes
  // and graces go on as if the clock had not been touched.
  void ShiftBy(Duration d);
};

}  // namespace lumivane::engine
