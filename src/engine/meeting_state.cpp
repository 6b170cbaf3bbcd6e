/*
 * Turns the per-tick call flag into a meeting's start, length and end, where a zero SessionStart
 * means that no meeting is running.
 */
#include "engine/meeting_state.h"

#include "common/time_util.h"
#include "engine/break_timers.h"

namespace lumivane::engine {

MeetingState::Tick MeetingState::Advance(bool communication, TimePoint now) {
  Tick tick;
  if (communication) {
    if (IsZero(SessionStart)) SessionStart = now;
  } else if (!IsZero(SessionStart)) {
    LastDuration = now - SessionStart;
    JustEndedAt = now;
    SessionStart = TimePoint{};
    tick.LongMeetingEnded = LastDuration >= minutes(15);
  }
  tick.MeetingMinutes = communication ? MinutesOf(now - SessionStart) : 0;
  tick.JustEnded =
      !IsZero(JustEndedAt) && now - JustEndedAt < minutes(3) && tick.MeetingMinutes == 0;
  // At 4 minutes this is still false; 5 is the first value that passes.
  tick.InMeeting = communication && tick.MeetingMinutes > 4;
  return tick;
}

}  // namespace lumivane::engine
