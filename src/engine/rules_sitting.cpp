// Sitting rules: stand up and move after a long sitting stint.

#include "engine/break_type.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {
namespace {

bool SittingGate(const RuleContext& c) {
  return c.SittingEnabled && !c.SuppressBreaks && !c.SittingBusy && c.SittingThresholdMet &&
         c.SittingCooldownReady && c.SittingRisk != "none";
}

// Soft and medium reminders step down after repeated ignores and up when the
// stint is far past its threshold.
int GradedPriority(const RuleContext& c, int base) {
  const bool extreme = c.SittingExtremelyOverdue;
  if (c.IgnoreCountSitting > 2) return extreme ? base - 7 : base - 15;
  return extreme ? base + 8 : base;
}

Candidate Make(const char* id, const char* type, const char* severity, int priority) {
  return Candidate{id, kBreakSitting, type, severity, priority};
}

std::optional<Candidate> R025(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingGraceActive || c.SittingRisk != "low") return std::nullopt;
  return Make("R025", "sitting_soft", "soft", GradedPriority(c, 60));
}

std::optional<Candidate> R026(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingGraceActive || c.SittingRisk != "medium") return std::nullopt;
  return Make("R026", "sitting_medium", "medium", GradedPriority(c, 75));
}

// High and critical risk ignore the grace.
std::optional<Candidate> R027(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingRisk != "high") return std::nullopt;
  return Make("R027", "sitting_critical", "critical", 90);
}

std::optional<Candidate> R028(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingRisk != "critical") return std::nullopt;
  return Make("R028", "sitting_critical", "critical", 95);
}

std::optional<Candidate> S006(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingMins < 150) return std::nullopt;
  return Make("S006", "sitting_critical", "critical", 96);
}

// A meeting just ended after a while seated: a good moment to stand.
std::optional<Candidate> R029(const RuleContext& c) {
  if (!c.SittingEnabled || c.SuppressBreaks || c.SittingBusy || !c.SittingCooldownReady ||
      !c.MeetingJustEnded || c.SittingMins < 30)
    return std::nullopt;
  return Make("R029", "sitting_soft", "soft", 65);
}

std::optional<Candidate> R030(const RuleContext& c) {
  if (!SittingGate(c) || c.SittingGraceActive || c.EngagementStreakMins < 60) return std::nullopt;
  return Make("R030", "sitting_soft", "soft", 68);
}

// Back from lunch after a long morning stint.
std::optional<Candidate> R032(const RuleContext& c) {
  if (!c.SittingEnabled || c.SuppressBreaks || c.SittingBusy || !c.SittingCooldownReady ||
      !c.LunchReturn || c.PreReturnSittingMins < 60)
    return std::nullopt;
  return Make("R032", "sitting_soft", "soft", 60);
}

}  // namespace

const RuleList& SittingRules() {
  static const RuleList rules = {
      std::make_shared<ruleFunc>("R025", R025), std::make_shared<ruleFunc>("R026", R026),
      std::make_shared<ruleFunc>("R027", R027), std::make_shared<ruleFunc>("R028", R028),
      std::make_shared<ruleFunc>("S006", S006), std::make_shared<ruleFunc>("R029", R029),
      std::make_shared<ruleFunc>("R030", R030), std::make_shared<ruleFunc>("R032", R032),
  };
  return rules;
}

}  // namespace lumivane::engine
