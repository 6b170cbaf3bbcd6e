#pragma once

// Why sitting and eye alerts are or are not ready at the last tick. Shown by
// the debug status only; the rules decide.

#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/rule_engine.h"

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

// One type's gate. A grace that blocks adds the reason "grace_active" and
// keeps the alert from being ready; otherwise the grace is only shown.
enum class GraceGate { kBlocks, kShownOnly };
struct TypeGateInputs {
  bool Enabled = false;
  bool Busy = false;
  bool Suppressed = false;
  bool ThresholdMet = false;
  bool CooldownReady = false;
  bool GraceActive = false;
  // The risk or strain level; "none" adds none_reason and is never ready.
  std::string Level;
  const char* NoneReason = "";
  GraceGate Grace = GraceGate::kBlocks;
};
alertTypeGate TypeGate(const TypeGateInputs& in);

// What the tick knew that the rule context does not hold.
struct GateExtras {
  bool HardSuppress = false;
  bool WorkSessionStarted = false;
  int SittingThreshold = 0;
  int EyeThreshold = 0;
};
// The snapshot of a tick from its rule context: the sitting gate waits out
// its grace, the eye gate only shows its grace.
alertGateSnapshot GateSnapshotFor(const RuleContext& ctx, const GateExtras& extras);

Json ToJson(const alertTypeGate& g);
Json ToJson(const alertGateSnapshot& s);

}  // namespace lumivane::engine
