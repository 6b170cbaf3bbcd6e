#pragma once

// Meetings as the tick sees them: a communication application in front
// starts one, anything else ends it. A plain value; the engine holds one
// and advances it once per tick with its lock held.

#include "common/clock.h"

namespace lumivane::engine {

struct MeetingState {
  TimePoint SessionStart{}, JustEndedAt{};
  Duration LastDuration{};

  struct Tick {
    int MeetingMinutes = 0;
    bool JustEnded = false;
    bool InMeeting = false;
    // A meeting of 15 minutes or more ended at this tick: it rested the eyes.
    bool LongMeetingEnded = false;
  };
  // One tick at now with (communication) or without a call in front.
  Tick Advance(bool communication, TimePoint now);
  // The wall clock was set by d: the meeting's times move with it.
  void ShiftBy(Duration d) {
    SessionStart = ShiftedIfSet(SessionStart, d);
    JustEndedAt = ShiftedIfSet(JustEndedAt, d);
  }
};

}  // namespace lumivane::engine
