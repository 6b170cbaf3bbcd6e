// Eye rules: rest the eyes after a long screen stint.

#include "common/time_util.h"
#include "engine/break_type.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {
namespace {

// Shared precondition of the threshold rules. Grace is left out because R039 must fire in spite of
// it. R038 and R044 need neither threshold nor strain level, so they list their own conditions.
bool EyeGate(const RuleContext& c) {
  return c.EyeEnabled && !c.SuppressBreaks && !c.EyeBusy && c.EyeThresholdMet &&
         c.EyeCooldownReady && c.EyeStrainLevel != "none";
}

int GradedPriority(const RuleContext& c, int base) {
  const bool extreme = c.EyeExtremelyOverdue;
  // From the third ignore the result stays below base even when extreme: 75 becomes 60, or 68 when
  // far overdue, instead of 75 or 83.
  if (c.IgnoreCountEye > 2) return extreme ? base - 7 : base - 15;
  return extreme ? base + 8 : base;
}

Candidate Make(const char* id, const char* type, const char* severity, int priority) {
  // The kind set here is what R059 compares to find the matching overdue flag.
  return Candidate{id, kBreakEye, type, severity, priority};
}

std::optional<Candidate> R035(const RuleContext& c) {
  if (!EyeGate(c) || c.EyeGraceActive || c.EyeStrainLevel != "low") return std::nullopt;
  return Make("R035", "eye_soft", "soft", GradedPriority(c, 60));
}

std::optional<Candidate> R036(const RuleContext& c) {
  if (!EyeGate(c) || c.EyeGraceActive || c.EyeStrainLevel != "medium") return std::nullopt;
  return Make("R036", "eye_medium", "medium", GradedPriority(c, 75));
}

std::optional<Candidate> R037(const RuleContext& c) {
  if (!EyeGate(c) || c.EyeGraceActive || c.EyeStrainLevel != "high") return std::nullopt;
  // Fixed, so ignores never lower a critical reminder.
  return Make("R037", "eye_critical", "critical", 90);
}

// Data entry strains the eyes sooner: 40 minutes are enough whatever the
// threshold and level say.
std::optional<Candidate> R038(const RuleContext& c) {
  if (!c.EyeEnabled || c.SuppressBreaks || c.EyeGraceActive || c.EyeBusy || !c.EyeCooldownReady ||
      c.AppCategory != "master_data" || c.ScreenMins < 40)
    return std::nullopt;
  return Make("R038", "eye_medium", "medium", 75);
}

// Far past the threshold at high strain: the grace no longer holds it back.
std::optional<Candidate> R039(const RuleContext& c) {
  // Without grace R037 fires as well; 93 against 90 puts this one first.
  if (!EyeGate(c) || !c.EyeExtremelyOverdue || c.EyeStrainLevel != "high") return std::nullopt;
  return Make("R039", "eye_critical", "critical", 93);
}

std::optional<Candidate> R043(const RuleContext& c) {
  // Accepts any strain level except "none", but only in hours 20 to 23; after midnight the hour is
  // small again.
  if (!EyeGate(c) || c.EyeGraceActive || LocalHour(c.Now) < 20 || c.ScreenMins < 40)
    return std::nullopt;
  return Make("R043", "eye_soft", "soft", 66);
}

// After a meeting: a short look into the distance.
std::optional<Candidate> R044(const RuleContext& c) {
  if (!c.EyeEnabled || c.SuppressBreaks || c.EyeBusy || !c.EyeCooldownReady || !c.MeetingJustEnded)
    return std::nullopt;
  // The lowest priority in the default sets, so any other surviving candidate goes ahead.
  return Make("R044", "eye_soft", "soft", 35);
}

}  // namespace

const RuleList& EyeRules() {
  // Built on the first call and shared afterwards. List order decides ties.
  static const RuleList rules = {
      std::make_shared<ruleFunc>("R035", R035), std::make_shared<ruleFunc>("R036", R036),
      std::make_shared<ruleFunc>("R037", R037), std::make_shared<ruleFunc>("R038", R038),
      std::make_shared<ruleFunc>("R039", R039), std::make_shared<ruleFunc>("R043", R043),
      std::make_shared<ruleFunc>("R044", R044),
  };
  return rules;
}

}  // namespace lumivane::engine
