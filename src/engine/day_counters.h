#pragma once

// The day's counters of the engine: breaks taken, work time, the answers to
// reminders and the water log. Plain values; the engine holds them and
// changes them with its lock held. Most start again at midnight.

#include <cstdint>
#include <map>
#include <string>

#include "common/clock.h"
#include "common/time_util.h"
#include "engine/break_type.h"

namespace lumivane::engine {

struct DayCounters {
  int StandCount = 0, EyeBreakCount = 0;
  // Eye alerts issued since the last sitting alert or break.
  int EyeBreaksSinceSitting = 0;
  int64_t TotalWorkSeconds = 0;
  // Work since the engine started (not reset at midnight).
  int64_t SessionWorkSeconds = 0;
  int ReminderShown = 0, ReminderAccepted = 0, ReminderIgnored = 0, ReminderSuppressed = 0;
  int64_t AcceptLatencySumSec = 0;
  int AcceptLatencyCount = 0;
  // Weighted ignores per type, 0…6.
  std::map<BreakType, int> IgnoreCount;
  // Local date ("YYYY-MM-DD") the counters belong to; empty before the
  // first tick. It only moves forward: a clock set back into a day already
  // left keeps the counters (and their row) on this date.
  std::string Date;

  int IgnoreCountOf(const BreakType& type) const {
    auto it = IgnoreCount.find(type);
    return it == IgnoreCount.end() ? 0 : it->second;
  }
  // After an absence: every positive ignore count drops by one per whole 30
  // minutes away, by at most 3.
  void DecayIgnoreCounts(Duration absence);
  // Mean seconds from an alert to its acceptance; 0 without samples.
  double AvgAcceptLatencySec() const {
    return AcceptLatencyCount == 0
               ? 0.0
               : static_cast<double>(AcceptLatencySumSec) / static_cast<double>(AcceptLatencyCount);
  }
  // Midnight: every count of the day starts again at 0 (the ignore counts
  // keep their types).
  void StartNewDay();
};

struct WaterLog {
  int Count = 0;
  bool FirstToday = false;
  // Days in a row with at least one glass, and this ISO week's glasses.
  int StreakDays = 0;
  int WeekTotal = 0, WeekYear = 0, WeekNum = 0;

  // A glass taken.
  void Drink() {
    FirstToday = true;
    ++Count;
    ++WeekTotal;
  }
  // The week total starts again in a new ISO week.
  void FollowWeek(const IsoWeek& week) {
    if (week.year == WeekYear && week.week == WeekNum) return;
    WeekTotal = 0;
    WeekYear = week.year;
    WeekNum = week.week;
  }
  // Midnight: the streak grows when the day had a glass, else breaks.
  void StartNewDay() {
    StreakDays = Count < 1 ? 0 : StreakDays + 1;
    Count = 0;
    FirstToday = false;
  }
};

// The day's row of daily statistics as the tick and the stop write it.
struct DailyStatsRow {
  // Local "YYYY-MM-DD" of the day the counters belong to.
  std::string StatDate;
  int ActiveMinutes = 0, StandCount = 0, EyeBreakCount = 0, WaterCount = 0;
  int Shown = 0, Accepted = 0, Ignored = 0, Suppressed = 0;
  double HealthScore = 0, AvgAcceptLatencySec = 0;
};

// The row of the counters and the water log, with the given health score.
DailyStatsRow DailyRowOf(const std::string& stat_date, const DayCounters& c, const WaterLog& w,
                         int health_score);

}  // namespace lumivane::engine
