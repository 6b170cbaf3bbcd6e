#pragma once

// What the engine remembers about the alerts it issued, per break type: when
// each was issued and shown, whether its card is still up, and the break
// response event that records the user's answer. A plain value; the engine
// holds one and changes it with its lock held.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/break_type.h"
#include "engine/records.h"

namespace lumivane::engine {

struct AlertBook {
  // When the type's last alert was issued (drives the cooldowns).
  std::map<BreakType, TimePoint> LastAlertTime;
  // Types whose card is up (or being delivered).
  std::map<BreakType, bool> Busy;
  std::map<BreakType, TimePoint> LastShownAt;
  std::map<BreakType, BreakAlert> LastAlertByType;
  // The type's current break response event and whether it has an outcome.
  std::map<BreakType, std::string> ResponseEventID;
  std::map<BreakType, bool> ResponseResolved;
  std::map<BreakType, TimePoint> LastSuppressedAt;
  // Alerts shown in the last two hours.
  std::vector<TimePoint> RecentAlertTimes;
  uint64_t NextSeq = 1;

  // Time since the type's last alert; an alert never issued is infinitely
  // long ago.
  Duration SinceLastAlert(const BreakType& type, TimePoint now) const {
    auto it = LastAlertTime.find(type);
    if (it == LastAlertTime.end()) return Duration::max();
    return now - it->second;
  }
  bool IsBusy(const BreakType& type) const {
    auto it = Busy.find(type);
    return it != Busy.end() && it->second;
  }
  // Forgets alerts shown two hours or more before now; returns how many
  // were shown within the last hour.
  int PromptsLastHour(TimePoint now);
  // The wall clock was set by d: every remembered time moves with it, so the
  // cooldowns run on as if the clock had not been touched.
  void ShiftBy(Duration d);
  // Midnight: the day's shown alerts and response events are forgotten
  // (issue times, cards up and the last alert of each type stay).
  void StartNewDay() {
    LastShownAt.clear();
    RecentAlertTimes.clear();
    ResponseEventID.clear();
    ResponseResolved.clear();
    LastSuppressedAt.clear();
  }
};

}  // namespace lumivane::engine
