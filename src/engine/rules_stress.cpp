// Stress rules: breathe after long, intense or fragmented work.

#include "common/time_util.h"
#include "engine/break_type.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {
namespace {

// SuppressBreaks is not consulted, so stress rules can speak while the other kinds are held;
// SuppressStress is their own switch.
bool StressGate(const RuleContext& c) {
  return !c.SuppressStress && !c.StressBusy && c.StressCooldownReady;
}

Candidate Make(const char* id, const char* type, const char* severity, int priority) {
  return Candidate{id, kBreakStress, type, severity, priority};
}

// A long meeting just ended.
std::optional<Candidate> R045(const RuleContext& c) {
  if (!StressGate(c) || !c.MeetingJustEnded || c.MeetingJustEndedDurationMins < 45)
    return std::nullopt;
  // The third ignore costs 15 points, here 65 to 50. R046, R050 and R052 step down by the same
  // amount.
  return Make("R045", "stress_soft", "soft", c.IgnoreCountStress < 3 ? 65 : 50);
}

// Many application switches in ten minutes.
std::optional<Candidate> R046(const RuleContext& c) {
  if (!StressGate(c) || c.AppSwitchCount10m < 18) return std::nullopt;
  return Make("R046", "stress_medium", "medium", c.IgnoreCountStress < 3 ? 75 : 60);
}

std::optional<Candidate> R048(const RuleContext& c) {
  // Works the other way round from its neighbours: ignores are required, not penalised. Its fixed
  // 62 therefore passes R046 and R052 once they have dropped to 60.
  if (!StressGate(c) || c.WorkHoursToday < 6 || c.IgnoreCountStress < 2) return std::nullopt;
  return Make("R048", "stress_soft", "soft", 62);
}

// A long uninterrupted stretch of typing or clicking.
std::optional<Candidate> R050(const RuleContext& c) {
  if (!StressGate(c) || !c.EngagementBreakReady) return std::nullopt;
  return Make("R050", "stress_soft", "soft", c.IgnoreCountStress < 3 ? 60 : 45);
}

std::optional<Candidate> R052(const RuleContext& c) {
  // Both limits are inclusive: hour 20 with a streak of 120 minutes is enough. The hour test fails
  // again from midnight.
  if (!StressGate(c) || LocalHour(c.Now) < 20 || c.EngagementStreakMins < 120) return std::nullopt;
  return Make("R052", "stress_medium", "medium", c.IgnoreCountStress < 3 ? 75 : 60);
}

}  // namespace

const RuleList& StressRules() {
  // Created once, on first use; engines copy the shared pointers, not the rules.
  static const RuleList rules = {
      std::make_shared<ruleFunc>("R045", R045), std::make_shared<ruleFunc>("R046", R046),
      std::make_shared<ruleFunc>("R048", R048), std::make_shared<ruleFunc>("R050", R050),
      std::make_shared<ruleFunc>("R052", R052),
  };
  return rules;
}

}  // namespace lumivane::engine
