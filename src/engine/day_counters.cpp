/*
 * Lowers the ignore counts after an absence, clears the day's counts at midnight, and turns
 * counters and water log into one statistics row.
 */
#include "engine/day_counters.h"

#include <algorithm>

#include "engine/break_timers.h"

namespace lumivane::engine {

// 65 minutes away give k = 2, so a count of 5 becomes 3 and a count of 1 stops at 0. Types without
// an entry get none.
void DayCounters::DecayIgnoreCounts(Duration absence) {
  const int k = std::min(3, MinutesOf(absence) / 30);
  for (const BreakType& type : {kBreakEye, kBreakSitting, kBreakWater, kBreakStress}) {
    auto it = IgnoreCount.find(type);
    if (it != IgnoreCount.end() && it->second > 0) it->second = std::max(0, it->second - k);
  }
}

// SessionWorkSeconds and Date are not touched here.
void DayCounters::StartNewDay() {
  TotalWorkSeconds = 0;
  StandCount = 0;
  EyeBreakCount = 0;
  EyeBreaksSinceSitting = 0;
  for (auto& [type, count] : IgnoreCount) count = 0;
  ReminderShown = ReminderAccepted = ReminderIgnored = ReminderSuppressed = 0;
  AcceptLatencySumSec = 0;
  AcceptLatencyCount = 0;
}

DailyStatsRow DailyRowOf(const std::string& stat_date, const DayCounters& c, const WaterLog& w,
                         int health_score) {
  DailyStatsRow row;
  row.StatDate = stat_date;
  // Whole minutes only: 119 seconds give 1.
  row.ActiveMinutes = static_cast<int>(c.TotalWorkSeconds / 60);
  row.StandCount = c.StandCount;
  row.EyeBreakCount = c.EyeBreakCount;
  row.WaterCount = w.Count;
  row.Shown = c.ReminderShown;
  row.Accepted = c.ReminderAccepted;
  row.Ignored = c.ReminderIgnored;
  row.Suppressed = c.ReminderSuppressed;
  row.HealthScore = static_cast<double>(health_score);
  row.AvgAcceptLatencySec = c.AvgAcceptLatencySec();
  return row;
}

}  // namespace lumivane::engine
