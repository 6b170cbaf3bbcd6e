/*
 * Works out, from the inputs of one tick, whether a sitting and an eye alert could be issued and
 * names each reason against it. GateSnapshotFor copies the flags both types share and calls
 * TypeGate once for each type; the tick keeps the result, and the debug status later turns it into
 * JSON with the ToJson pair. The functions hold no state and depend on their arguments alone.
 */
#include "engine/gate_snapshot.h"

namespace lumivane::engine {

alertTypeGate TypeGate(const TypeGateInputs& in) {
  alertTypeGate g;
  g.enabled = in.Enabled;
  g.busy = in.Busy;
  g.suppressed = in.Suppressed;
  g.thresholdMet = in.ThresholdMet;
  g.cooldownReady = in.CooldownReady;
  g.graceActive = in.GraceActive;
  g.level = in.Level;
  // Only the exact text "none" counts as no level; an empty string does not hold the gate back.
  const bool level_none = in.Level == "none";
  const bool grace_blocks = in.Grace == GraceGate::kBlocks && g.graceActive;
  if (!g.enabled) g.reasons.push_back("module_disabled");
  if (g.suppressed) g.reasons.push_back("suppressed");
  if (g.busy) g.reasons.push_back("busy");
  if (!g.thresholdMet) g.reasons.push_back("threshold_not_met");
  if (!g.cooldownReady) g.reasons.push_back("cooldown_not_ready");
  if (level_none) g.reasons.push_back(in.NoneReason);
  if (grace_blocks) g.reasons.push_back("grace_active");
  // Each term here has its matching reason above, so ready is true exactly when reasons is empty.
  // A new condition has to go into both places to keep that so.
  g.ready = g.enabled && !g.suppressed && !grace_blocks && !g.busy && g.thresholdMet &&
            g.cooldownReady && !level_none;
  return g;
}

alertGateSnapshot GateSnapshotFor(const RuleContext& ctx, const GateExtras& extras) {
  alertGateSnapshot g;
  g.breaksSuppressed = ctx.SuppressBreaks;
  g.stressSuppressed = ctx.SuppressStress;
  g.hardSuppress = extras.HardSuppress;
  g.deepWork = ctx.DeepWork;
  g.extremelyOverdue = ctx.ExtremelyOverdue;
  g.workSessionStarted = extras.WorkSessionStarted;
  g.dndActive = ctx.DndActive;
  g.inMeeting = ctx.InMeeting;
  g.fullscreen = ctx.Fullscreen;
  g.awayFromDesk = ctx.AwayFromDesk;
  g.sittingThreshold = extras.SittingThreshold;
  g.eyeThreshold = extras.EyeThreshold;
  // The values are matched to TypeGateInputs by position. The first six are all bool, so two
  // swapped ones would still compile and give a wrong gate.
  g.sitting = TypeGate({ctx.SittingEnabled, ctx.SittingBusy, ctx.SuppressBreaks,
                        ctx.SittingThresholdMet, ctx.SittingCooldownReady, ctx.SittingGraceActive,
                        ctx.SittingRisk, "risk_none", GraceGate::kBlocks});
  // With kShownOnly an active grace does not count against the eye gate: graceActive can be true
  // while ready is true and reasons is empty.
  g.eye = TypeGate({ctx.EyeEnabled, ctx.EyeBusy, ctx.SuppressBreaks, ctx.EyeThresholdMet,
                    ctx.EyeCooldownReady, ctx.EyeGraceActive, ctx.EyeStrainLevel, "strain_none",
                    GraceGate::kShownOnly});
  return g;
}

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
