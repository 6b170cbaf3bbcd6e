/*
 * Turns a candidate chosen by the engine into the alert to show. candidateToAlert picks a builder
 * by kind and, for two rules, a gentler fixed variant. The sitting and eye builders start from a
 * recommendation, let BreakPolicies adjust it, then apply the profile's ignore counts, so later
 * steps override earlier ones. Water alerts depend on the candidate and the hour, and stress
 * alerts use a decision already in the context.
 */
#include "engine/alerts.h"

#include "common/time_util.h"

namespace lumivane::engine {

namespace {

constexpr char kMediumStand[] = "breaks.sitting.medium_stand";
constexpr char kLowStand[] = "breaks.sitting.low_stand";
constexpr char kLowLookFar[] = "breaks.eyes.low_look_far";
constexpr char kMediumLookFar[] = "breaks.eyes.medium_look_far";
constexpr char kHighBreak[] = "breaks.eyes.high_break";

PolicySituation Situation(const alertBuildContext& ctx, const AlertProfile& p, bool deep) {
  return {p.AppCategory, deep, ctx.AfterHours, ctx.Now, p.LearningEnabled};
}

// Leaves DurationSec as it was, so a walk turned into a stand keeps its length unless the caller
// sets another.
void ToStand(sitting::Recommendation& r) {
  r.Type = "stand";
  r.Steps = 0;
  r.Message = kMediumStand;
}

std::optional<BreakAlert> SittingAlert(const alertBuildContext& ctx, const AlertProfile& p,
                                       BreakPolicies& policies) {
  std::optional<sitting::Recommendation> rec =
      sitting::Recommender().GenerateRecommendationForProfile(ctx.SittingMins, ctx.SittingRisk,
                                                              p.AgeGroup, p.Profession);
  // Without a recommendation there is no alert, and the policies are not asked.
  if (!rec) return std::nullopt;
  const bool medium_walk = rec->Type == "walk" && ctx.SittingRisk == "medium";
  // Done before the policy call, so the policy sees the stand and not the walk.
  if (p.PreferredSittingType == "stand" && medium_walk) ToStand(*rec);
  // A recent eye break already interrupted the deep work.
  const breakPolicyDecision d = policies.chooseSittingPolicyDecision(
      rec, Situation(ctx, p, ctx.DeepWork && !ctx.RecentEyeBreak));
  // A learned stand replaces a walk only at medium risk; at other levels the walk remains.
  if (d.learned && d.chosenAction == "stand" && rec->Type == "walk" && ctx.SittingRisk == "medium")
    ToStand(*rec);
  // Learned numbers belong to the chosen action. If that is "stand" but a walk was kept, the walk
  // keeps its own duration and steps.
  if (d.chosenAction == rec->Type) {
    if (d.learnedDurationSec > 0) rec->DurationSec = d.learnedDurationSec;
    if (rec->Type == "walk" && d.learnedSteps > 0) rec->Steps = d.learnedSteps;
  }
  // From the third ignored sitting alert on, a walk of any risk level shrinks to a 20-second
  // stand. This comes last so that it also overrides learned values.
  if (p.IgnoreCountSitting > 2 && rec->Type == "walk") {
    ToStand(*rec);
    rec->DurationSec = 20;
  }
  BreakAlert a;
  a.Type = kBreakSitting;
  a.RiskLevel = ctx.SittingRisk;
  a.MessageKey = rec->Message;
  a.Action = rec->Type;
  a.DurationSec = rec->DurationSec;
  a.Steps = rec->Steps;
  a.ToneFamily = d.chosenToneFamily;
  a.ContentClusters = d.contentClusters;
  return a;
}

// Starts from a fixed 20-second stand at low risk. The policy can change its duration, tone and
// content, but not the action.
BreakAlert LunchReturnSittingAlert(const alertBuildContext& ctx, const AlertProfile& p,
                                   BreakPolicies& policies) {
  sitting::Recommendation rec{"stand", 20, 0, kLowStand, 0, "low"};
  const breakPolicyDecision d = policies.chooseSittingPolicyDecision(
      rec, Situation(ctx, p, ctx.DeepWork && !ctx.RecentEyeBreak));
  if (d.chosenAction == "stand" && d.learnedDurationSec > 0) rec.DurationSec = d.learnedDurationSec;
  BreakAlert a;
  a.Type = kBreakSitting;
  a.RiskLevel = "low";
  a.MessageKey = kLowStand;
  a.Action = "stand";
  a.DurationSec = rec.DurationSec;
  a.Steps = 0;
  a.ToneFamily = d.chosenToneFamily;
  a.ContentClusters = d.contentClusters;
  return a;
}

std::optional<BreakAlert> EyeAlert(const alertBuildContext& ctx, const AlertProfile& p,
                                   BreakPolicies& policies) {
  std::optional<eyecare::Recommendation> rec =
      eyecare::Recommender().GenerateRecommendationForProfile(ctx.ScreenMins, ctx.EyeStrainLevel,
                                                              p.AgeGroup, p.Profession);
  if (!rec) return std::nullopt;
  const breakPolicyDecision d =
      policies.chooseEyePolicyDecision(rec, Situation(ctx, p, ctx.DeepWork));
  // The message has to change with the action, or the card would describe another break. look_far
  // has one text for low strain and one for the higher levels.
  if (d.learned && d.chosenAction != rec->Type) {
    rec->Type = d.chosenAction;
    if (d.chosenAction == "look_far") {
      rec->Message = ctx.EyeStrainLevel == "low" ? kLowLookFar : kMediumLookFar;
    } else if (d.chosenAction == "screen_break") {
      rec->Message = kHighBreak;
    }
  }
  if (d.learnedDurationSec > 0) rec->DurationSec = d.learnedDurationSec;
  // Overrides the policy after more than two ignored eye alerts: a count of 3 gives a 20-second
  // look_far. Tone and content clusters still come from the decision.
  if (p.IgnoreCountEye > 2) {
    rec->Type = "look_far";
    rec->DurationSec = 20;
    rec->Message = kLowLookFar;
  }
  BreakAlert a;
  a.Type = kBreakEye;
  a.RiskLevel = ctx.EyeStrainLevel;
  a.MessageKey = rec->Message;
  a.Action = rec->Type;
  a.DurationSec = rec->DurationSec;
  a.ToneFamily = d.chosenToneFamily;
  a.ContentClusters = d.contentClusters;
  return a;
}

// Unlike EyeAlert, this needs no recommendation from screen time and does not look at the ignore
// count, so it always yields an alert at low risk.
BreakAlert MeetingReturnEyeAlert(const alertBuildContext& ctx, const AlertProfile& p,
                                 BreakPolicies& policies) {
  eyecare::Recommendation rec{"look_far", 20, kLowLookFar, 0, "low"};
  const breakPolicyDecision d =
      policies.chooseEyePolicyDecision(rec, Situation(ctx, p, ctx.DeepWork));
  // Without a learned decision the 20-second look_far stands, even if the decision names another
  // action.
  if (d.learned) {
    if (d.chosenAction == "screen_break") {
      rec.Type = "screen_break";
      rec.Message = kHighBreak;
    } else if (d.chosenAction == "look_far") {
      rec.Type = "look_far";
      rec.Message = kLowLookFar;
    }
    if (d.learnedDurationSec > 0) rec.DurationSec = d.learnedDurationSec;
  }
  BreakAlert a;
  a.Type = kBreakEye;
  a.RiskLevel = "low";
  a.MessageKey = rec.Message;
  a.Action = rec.Type;
  a.DurationSec = rec.DurationSec;
  a.ToneFamily = d.chosenToneFamily;
  a.ContentClusters = d.contentClusters;
  return a;
}

BreakAlert WaterAlert(const Candidate& c, const alertBuildContext& ctx) {
  BreakAlert a;
  a.Type = kBreakWater;
  a.RiskLevel = "low";
  const int h = LocalHour(ctx.Now);
  // The morning type wins over the clock. Otherwise hours 14 to 17 get the afternoon text, so
  // 17:59 still does and 18:00 gets the general reminder.
  if (c.Type == "water_morning") {
    a.MessageKey = "breaks.water.morning";
  } else if (h >= 14 && h <= 17) {
    a.MessageKey = "breaks.water.afternoon";
  } else {
    a.MessageKey = "breaks.water.reminder";
  }
  a.Action = "drink";
  a.DurationSec = 0;
  return a;
}

BreakAlert StressAlert(const alertBuildContext& ctx, const AlertProfile& p) {
  BreakAlert a;
  a.Type = kBreakStress;
  a.RiskLevel = "high";
  a.MessageKey = "breaks.stress.sustained_engagement";
  // After more than two ignored stress alerts the decision in the context is set aside for a fixed
  // 30-second breathing break.
  if (p.IgnoreCountStress > 2) {
    a.Action = "breathe";
    a.DurationSec = 30;
    a.ToneFamily = "soft";
    a.ContentClusters = {"breathe"};
  } else {
    const stressPolicyDecision& d = ctx.StressDecision;
    a.Action = d.chosenAction;
    a.DurationSec = d.chosenDurationSec;
    a.ToneFamily = d.chosenToneFamily;
    a.ContentClusters = d.contentClusters;
  }
  return a;
}

}  // namespace

// The rule ID is compared only within its own kind. A kind that matches none of the four gives
// nullopt, so callers must handle having no alert.
std::optional<BreakAlert> candidateToAlert(const Candidate& c, const alertBuildContext& ctx,
                                           const AlertProfile& profile, BreakPolicies& policies) {
  if (c.Kind == kBreakSitting) {
    if (c.RuleID == "R032") return LunchReturnSittingAlert(ctx, profile, policies);
    return SittingAlert(ctx, profile, policies);
  }
  if (c.Kind == kBreakEye) {
    if (c.RuleID == "R044") return MeetingReturnEyeAlert(ctx, profile, policies);
    return EyeAlert(ctx, profile, policies);
  }
  if (c.Kind == kBreakWater) return WaterAlert(c, ctx);
  if (c.Kind == kBreakStress) return StressAlert(ctx, profile);
  return std::nullopt;
}

}  // namespace lumivane::engine
