#pragma once

// Whole working days as data: a start, a profile and stretches of ticks with
// what the tracker reports during each. The engine's day tests and the
// simulator's tests drive the same days, so the simulator cannot drift from
// the engine's own scenarios.

#include <string>
#include <vector>

#include "engine/testing/day_driver.h"

namespace lumivane::engine::testing {

struct DayStretch {
  int ticks = 0;
  // Idle seconds at every tick; when away, idle grows by 30 s per tick from
  // the stretch's start instead.
  int idle = 0;
  bool away = false;
  std::string process, app, category;
  int keys = 0, clicks = 0;
  bool fullscreen = false;
};

struct DayScenario {
  int year, month, day, hour;  // local start
  model::Profile profile;
  std::vector<DayStretch> stretches;
};

// A developer (26_35, 8–17) typing in an editor from 08:00 to 17:00, away
// for lunch from 12:00 to 13:00.
inline DayScenario DeveloperDayWithLunchAway() {
  const DayStretch coding{480, 3, false, "code", "Code", "coding", 60, 10, false};
  DayStretch lunch = coding;
  lunch.ticks = 120;
  lunch.away = true;
  lunch.keys = lunch.clicks = 0;
  return {2026, 5, 4, 8, {"Linh", "26_35", "developer", 8, 17}, {coding, lunch, coding}};
}

// Ticks through the stretches, 30 seconds apart (the first tick at start is
// the caller's).
inline void RunStretches(DayDriver& d, const std::vector<DayStretch>& stretches) {
  for (const auto& st : stretches) {
    for (int i = 1; i <= st.ticks; ++i) {
      d.clock.Advance(std::chrono::seconds(30));
      auto& s = d.tracker->state();
      s.process = st.process;
      s.app = st.app;
      s.category = st.category;
      s.fullscreen = st.fullscreen;
      s.idle = st.away ? 30 * i : st.idle;
      s.keys = st.keys;
      s.clicks = st.clicks;
      d.Tick();
    }
  }
}

}  // namespace lumivane::engine::testing
