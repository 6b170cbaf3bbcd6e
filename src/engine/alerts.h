#pragma once

// Alert building: turns the rule engine's chosen candidate into a BreakAlert.
// The base proposal comes from the sitting and eye recommenders; the break
// policies may change action, duration and wording; repeated ignores fall
// back to fixed gentle suggestions.

#include <optional>
#include <string>

#include "common/clock.h"
#include "engine/policy.h"
#include "engine/records.h"
#include "engine/rule_engine.h"

namespace lumivane::engine {

// What the tick hands to alert building with the chosen candidate.
struct alertBuildContext {
  int SittingMins = 0;
  int ScreenMins = 0;
  std::string SittingRisk;
  std::string EyeStrainLevel;
  bool DeepWork = false;
  bool AfterHours = false;
  // The last eye break began less than 8 minutes ago (and not in the future).
  bool RecentEyeBreak = false;
  TimePoint Now{};
  stressPolicyDecision StressDecision;
};

// The engine state the builders read besides the context.
struct AlertProfile {
  std::string AgeGroup;
  std::string Profession;
  // Effective category of the current work.
  std::string AppCategory;
  // Preferred sitting break type from the behaviour profile ("stand", "walk"
  // or empty).
  std::string PreferredSittingType;
  int IgnoreCountSitting = 0;
  int IgnoreCountEye = 0;
  int IgnoreCountStress = 0;
  bool LearningEnabled = false;
};

// nullopt when the candidate's kind is unknown or there is no recommendation
// for its level (an eye candidate of R038 at strain "none").
std::optional<BreakAlert> candidateToAlert(const Candidate& c, const alertBuildContext& ctx,
                                           const AlertProfile& profile, BreakPolicies& policies);

}  // namespace lumivane::engine
