/*
 * Counts recent alerts, pruning old ones on the way, and moves the remembered times when the wall
 * clock is set.
 */
#include "engine/alert_book.h"

#include <algorithm>

namespace lumivane::engine {

int AlertBook::PromptsLastHour(TimePoint now) {
  const TimePoint two_hours_ago = now - hours(2), one_hour_ago = now - hours(1);
  RecentAlertTimes.erase(std::remove_if(RecentAlertTimes.begin(), RecentAlertTimes.end(),
                                        [&](TimePoint t) { return t <= two_hours_ago; }),
                         RecentAlertTimes.end());
  // Both limits are exclusive: an alert exactly one hour old stays in the list but is not counted.
  return static_cast<int>(std::count_if(RecentAlertTimes.begin(), RecentAlertTimes.end(),
                                        [&](TimePoint t) { return t > one_hour_ago; }));
}

void AlertBook::ShiftBy(Duration d) {
  for (auto* times : {&LastAlertTime, &LastShownAt, &LastSuppressedAt})
    for (auto& [type, t] : *times) t = ShiftedIfSet(t, d);
  for (TimePoint& t : RecentAlertTimes) t = ShiftedIfSet(t, d);
}

}  // namespace lumivane::engine
