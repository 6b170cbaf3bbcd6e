// Water rules: drink regularly through the day.

#include "common/time_util.h"
#include "engine/break_type.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {
namespace {

bool WaterGate(const RuleContext& c) {
  return c.WaterEnabled && !c.SuppressBreaks && !c.WaterBusy && c.WaterCooldownReady &&
         c.IgnoreCountWater <= 2;
}

Candidate Make(const char* id, const char* type, const char* severity, int priority) {
  return Candidate{id, kBreakWater, type, severity, priority};
}

// Due, and the user is not in a burst of typing or switching.
std::optional<Candidate> R080(const RuleContext& c) {
  if (!WaterGate(c) || !c.WaterThresholdMet || c.KeysPerMin > 80 || c.AppSwitchCount10m > 15)
    return std::nullopt;
  return Make("R080", "water_reminder", "soft", 40);
}

std::optional<Candidate> R081(const RuleContext& c) {
  if (!WaterGate(c) || c.SittingMins < 90 || c.WaterMinutes < 45) return std::nullopt;
  return Make("R081", "water_reminder", "soft", 60);
}

// The first glass of the morning.
std::optional<Candidate> R082(const RuleContext& c) {
  if (!WaterGate(c) || LocalHour(c.Now) > 9 || c.WaterFirstToday) return std::nullopt;
  return Make("R082", "water_morning", "soft", 65);
}

// The afternoon slump; a short pause in input is the best moment.
std::optional<Candidate> R083(const RuleContext& c) {
  const int h = LocalHour(c.Now);
  if (!WaterGate(c) || h < 14 || h > 17 || c.WaterMinutes < 45) return std::nullopt;
  return Make("R083", "water_reminder", "soft", c.IdleSec >= 30 && c.IdleSec <= 90 ? 65 : 62);
}

// A long dry spell: asked even after many ignores, and sooner then.
std::optional<Candidate> R085(const RuleContext& c) {
  if (!c.WaterEnabled || c.SuppressBreaks || c.WaterBusy || !c.WaterCooldownReady ||
      c.WorkHoursToday < 2)
    return std::nullopt;
  const bool many_ignores = c.IgnoreCountWater >= 5;
  if (c.WaterMinutes < (many_ignores ? 90 : 120)) return std::nullopt;
  return Make("R085", "water_reminder", "medium", many_ignores ? 80 : 70);
}

}  // namespace

const RuleList& WaterRules() {
  static const RuleList rules = {
      std::make_shared<ruleFunc>("R080", R080), std::make_shared<ruleFunc>("R081", R081),
      std::make_shared<ruleFunc>("R082", R082), std::make_shared<ruleFunc>("R083", R083),
      std::make_shared<ruleFunc>("R085", R085),
  };
  return rules;
}

}  // namespace lumivane::engine
