#include "engine/gate_snapshot.h"

namespace lumivane::engine {

Json ToJson(const alertTypeGate& g) {
  Json j;
  j["enabled"] = g.enabled;
  j["busy"] = g.busy;
  j["suppressed"] = g.suppressed;
  j["thresholdMet"] = g.thresholdMet;
  j["cooldownReady"] = g.cooldownReady;
  if (g.graceActive) j["graceActive"] = true;
  j["level"] = g.level;
  j["ready"] = g.ready;
  j["reasons"] = g.reasons;
  return j;
}

Json ToJson(const alertGateSnapshot& s) {
  Json j;
  j["breaksSuppressed"] = s.breaksSuppressed;
  j["stressSuppressed"] = s.stressSuppressed;
  j["hardSuppress"] = s.hardSuppress;
  j["deepWork"] = s.deepWork;
  j["extremelyOverdue"] = s.extremelyOverdue;
  j["workSessionStarted"] = s.workSessionStarted;
  j["dndActive"] = s.dndActive;
  j["inMeeting"] = s.inMeeting;
  j["fullscreen"] = s.fullscreen;
  j["awayFromDesk"] = s.awayFromDesk;
  j["sittingThreshold"] = s.sittingThreshold;
  j["eyeThreshold"] = s.eyeThreshold;
  j["sitting"] = ToJson(s.sitting);
  j["eye"] = ToJson(s.eye);
  return j;
}

}  // namespace lumivane::engine
