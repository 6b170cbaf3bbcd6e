// Suppress rules: veto candidates. None of them ever drops a critical one.

#include "engine/break_type.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {
namespace {

// Fast typing defers soft reminders, unless that stint is far overdue.
bool R059(const RuleContext& c, const Candidate& cand) {
  if (cand.Severity != "soft" || c.KeysPerMin <= 80) return false;
  if (cand.Kind == kBreakEye && c.EyeExtremelyOverdue) return false;
  if (cand.Kind == kBreakSitting && c.SittingExtremelyOverdue) return false;
  return true;
}

// At most three non-critical prompts per hour.
bool R060(const RuleContext& c, const Candidate& cand) {
  return c.PromptsLastHour >= 3 && cand.Severity != "critical";
}

// No water reminder while a sitting or eye alert is on screen.
bool R061(const RuleContext& c, const Candidate& cand) {
  return cand.Kind == kBreakWater && cand.Severity != "critical" && (c.SittingBusy || c.EyeBusy);
}

}  // namespace

const SuppressRuleList& SuppressRules() {
  static const SuppressRuleList rules = {
      std::make_shared<suppressFunc>("R059", R059),
      std::make_shared<suppressFunc>("R060", R060),
      std::make_shared<suppressFunc>("R061", R061),
  };
  return rules;
}

}  // namespace lumivane::engine
