#pragma once

// The values of one tick as its steps derive them, in step order. Each step
// of HealthService::computeLocked fills its part and the later steps read
// it; nothing outlives the tick.

#include <string>

#include "common/clock.h"
#include "engine/gate_snapshot.h"
#include "engine/meeting_state.h"
#include "engine/policy.h"
#include "engine/thresholds.h"
#include "engine/tick_inputs.h"

namespace lumivane::engine {

struct TickState {
  // 1. The platform.
  TickInputs In;

  // 3. Thresholds.
  bool AfterHours = false;
  int LocalHour = 0;
  eyeTimingDecision EyeTiming;
  Thresholds Th;

  // 5–6. Idle accounting and the return to the desk.
  Duration Elapsed{};
  bool Returned = false;
  int PreReturnSittingMins = 0;

  // 7–8. Minutes, levels and the score.
  int SittingMins = 0, ScreenMins = 0, WaterMins = 0;
  std::string SittingRisk, Strain;
  int HealthScore = 0;

  // 9. Context.
  bool DeepWork = false;
  int AppSwitches = 0;
  MeetingState::Tick Meeting;
  bool LunchReturn = false;
  int PromptsLastHour = 0;
  stressPolicyDecision StressDecision;
  // Engaged work the stress break waits for.
  Duration EngagementNeed{};
  bool DndActive = false;

  // 10. Suppression.
  bool AwayFromDesk = false;
  bool HardSuppress = false;
  bool SuppressBreaks = false;
  bool SuppressStress = false;
  bool NewWorkSession = false;
  bool EngagementBreakReady = false;
};

}  // namespace lumivane::engine
