#include "engine/day_counters.h"

#include <algorithm>

#include "engine/break_timers.h"

namespace lumivane::engine {

void DayCounters::DecayIgnoreCounts(Duration absence) {
  const int k = std::min(3, MinutesOf(absence) / 30);
  for (const BreakType& type : {kBreakEye, kBreakSitting, kBreakWater, kBreakStress}) {
    auto it = IgnoreCount.find(type);
    if (it != IgnoreCount.end() && it->second > 0) it->second = std::max(0, it->second - k);
  }
}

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

}  // namespace lumivane::engine
