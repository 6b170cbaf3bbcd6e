#pragma once

// Why sitting and eye alerts are or are not ready at the last tick. Shown by
// the debug status only; the rules decide.

#include <string>
#include <vector>

#include "engine/records.h"

namespace lumivane::engine {

struct alertTypeGate {
  bool enabled = false;
  bool busy = false;
  bool suppressed = false;
  bool thresholdMet = false;
  bool cooldownReady = false;
  bool graceActive = false;  // omitted from JSON when false
  std::string level;
  bool ready = false;
  std::vector<std::string> reasons;
};

struct alertGateSnapshot {
  bool breaksSuppressed = false;
  bool stressSuppressed = false;
  bool hardSuppress = false;
  bool deepWork = false;
  bool extremelyOverdue = false;
  bool workSessionStarted = false;
  bool dndActive = false;
  bool inMeeting = false;
  bool fullscreen = false;
  bool awayFromDesk = false;
  int sittingThreshold = 0;
  int eyeThreshold = 0;
  alertTypeGate sitting;
  alertTypeGate eye;
};

Json ToJson(const alertTypeGate& g);
Json ToJson(const alertGateSnapshot& s);

}  // namespace lumivane::engine
