#pragma once

// Notify sessions keep one popup from being shown twice: a key names a popup
// and its content; a key in progress, or delivered less than its minimum gap
// ago, is refused.

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "common/clock.h"

namespace lumivane::app {

class NotifySessions {
 public:
  explicit NotifySessions(const Clock& clock) : clock_(clock) {}

  // An empty key always passes. Refused when the key is active or was
  // delivered less than `gap` ago; otherwise the key becomes active.
  bool Begin(const std::string& key, Duration gap);
  // Unmarks the key; a delivered popup records its time. Deliveries older
  // than 10 minutes are forgotten.
  void End(const std::string& key, bool delivered);

 private:
  const Clock& clock_;
  std::mutex mu_;
  std::set<std::string> active_;
  std::map<std::string, TimePoint> recent_;
};

}  // namespace lumivane::app
