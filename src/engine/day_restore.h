#pragma once

// Restoring the engine's day from the rows storage holds, as a pure function
// of the rows, the state before and the time: LoadFromDB reads the rows and
// applies the result; a test calls RestoreDay without a store.

#include <map>
#include <optional>

#include "common/clock.h"
#include "engine/alert_book.h"
#include "engine/break_timers.h"
#include "engine/day_counters.h"
#include "engine/module_switches.h"
#include "engine/morning_state.h"
#include "model/records.h"

namespace lumivane::engine {

// The rows LoadFromDB reads; a row that could not be read (or was not read)
// is nullopt.
struct StoredDay {
  std::optional<model::Profile> Profile;
  std::optional<model::Settings> Settings;
  std::optional<model::HealthSession> Session;
  // Today's statistics row; read only for a session of today.
  std::optional<model::DailyHealthStat> TodayStats;
  std::optional<model::BehaviorProfile> Behavior;
  model::BehavioralVector Vector;
  std::optional<model::MorningPromptRef> LatestMorningPrompt;
};

// The part of the engine's state a restore changes.
struct RestorableState {
  model::Profile Profile;
  ModuleSwitches Switches;
  BreakTimers Timers;
  DayCounters Counters;
  WaterLog Water;
  std::map<BreakType, TimePoint> LastAlertTime;
  model::BehaviorProfile PreferredSitting;
  model::BehavioralVector Vector;
  MorningPromptState MorningPrompt;
};

// The instant a stored session belongs to: its update time, or for rows
// written before that was stored, its last sitting break.
TimePoint SessionReference(const model::HealthSession& s);
// The stored session is of today's local date at now (its counters carry).
bool SessionIsToday(const model::HealthSession& s, TimePoint now);

// The state after loading rows at now. A session of today carries its
// counters and, after a gap of under five minutes, its timers; a longer gap
// restarts the sitting timer and holds the eye timer as after an absence. A
// session of an earlier day carries only the water streak and week.
RestorableState RestoreDay(RestorableState state, const StoredDay& rows, TimePoint now);

}  // namespace lumivane::engine
