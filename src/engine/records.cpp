/*
 * Converts the engine's published records to JSON by hand, one overload per record. Keys come out
 * in the order they are assigned, so moving a line changes the output. Optional parts are left out
 * when empty rather than written as null, and the status record nests the other records through
 * their own overloads.
 */
#include "engine/records.h"

namespace lumivane::engine {

Json ToJson(const BreakAlert& a) {
  Json j;
  j["type"] = a.Type;
  j["riskLevel"] = a.RiskLevel;
  j["messageKey"] = a.MessageKey;
  j["action"] = a.Action;
  j["durationSec"] = a.DurationSec;
  // From here on a key is written only when it has a value, so a break with 0 steps has no "steps"
  // key and readers must allow for its absence.
  if (a.Steps != 0) j["steps"] = a.Steps;
  if (!a.ToneFamily.empty()) j["toneFamily"] = a.ToneFamily;
  if (!a.ContentClusters.empty()) j["contentClusters"] = a.ContentClusters;
  if (!a.VariantID.empty()) j["variantId"] = a.VariantID;
  return j;
}

Json ToJson(const MorningInterventionPayload& p) {
  Json j;
  j["promptId"] = p.PromptID;
  j["interventionType"] = p.InterventionType;
  j["templateId"] = p.TemplateID;
  j["mood"] = p.Mood;
  j["jobToBeDone"] = p.JobToBeDone;
  j["toneFamily"] = p.ToneFamily;
  // The one optional key of this record; the other strings are written even when empty.
  if (!p.ContentClusters.empty()) j["contentClusters"] = p.ContentClusters;
  j["title"] = p.Title;
  j["message"] = p.Message;
  // Created as an array up front so that a prompt without actions gives [] and not null.
  Json actions = Json::array();
  for (const auto& a : p.Actions) {
    Json action;
    action["id"] = a.ID;
    action["label"] = a.Label;
    action["value"] = a.Value;
    // The finished object is moved into the array, and the next pass starts with a new one, so no
    // key carries over between actions.
    actions.push_back(std::move(action));
  }
  j["actions"] = std::move(actions);
  j["dismissible"] = p.Dismissible;
  j["shownAt"] = p.ShownAt;
  return j;
}

Json ToJson(const model::BehavioralVector& v) {
  Json j;
  j["interruptionTolerance"] = v.InterruptionTolerance;
  j["deepFocusScore"] = v.DeepFocusScore;
  j["responseLatency"] = v.ResponseLatency;
  j["movementLikelihood"] = v.MovementLikelihood;
  j["eyeAffinity"] = v.EyeAffinity;
  j["routinePreference"] = v.RoutinePreference;
  j["contextSwitchLoad"] = v.ContextSwitchLoad;
  j["promptFatigue"] = v.PromptFatigue;
  j["sampleCount"] = v.SampleCount;
  return j;
}

Json ToJson(const model::AppFeedbackRequest& r) {
  Json j;
  j["processName"] = r.ProcessName;
  j["displayName"] = r.DisplayName;
  j["suggestedCategory"] = r.SuggestedCategory;
  j["suggestedLabel"] = r.SuggestedLabel;
  j["confidence"] = r.Confidence;
  j["usedMinutes"] = r.UsedMinutes;
  return j;
}

// Two keys differ from their fields: NextSittingBreak becomes "nextSittingBreakIn" and
// NextEyeBreak "nextEyeBreakIn". The plain counters and flags are written even when zero or false.
Json ToJson(const HealthStatus& s) {
  Json j;
  j["sittingMinutes"] = s.SittingMinutes;
  j["sittingRisk"] = s.SittingRisk;
  j["nextSittingBreakIn"] = s.NextSittingBreak;
  j["screenMinutes"] = s.ScreenMinutes;
  j["eyeStrainLevel"] = s.EyeStrainLevel;
  j["nextEyeBreakIn"] = s.NextEyeBreak;
  j["idleSeconds"] = s.IdleSeconds;
  j["activeApp"] = s.ActiveApp;
  j["appCategory"] = s.AppCategory;
  j["totalWorkMinutes"] = s.TotalWorkMinutes;
  j["standCount"] = s.StandCount;
  j["eyeBreakCount"] = s.EyeBreakCount;
  j["waterCount"] = s.WaterCount;
  j["nextWaterBreakIn"] = s.NextWaterBreakIn;
  j["waterStreak"] = s.WaterStreak;
  j["waterGoal"] = s.WaterGoal;
  j["waterWeekTotal"] = s.WaterWeekTotal;
  j["healthScore"] = s.HealthScore;
  j["dndActive"] = s.DNDActive;
  j["dndMinutesLeft"] = s.DNDMinutesLeft;
  j["dndIndefinite"] = s.DNDIndefinite;
  j["deepWork"] = s.DeepWork;
  j["activityScore"] = s.ActivityScore;
  j["appSwitchCount10m"] = s.AppSwitchCount10m;
  // Added after the dashboard's own keys, which keep their order.
  j["desktopDnd"] = s.DesktopDnd;
  j["inCall"] = s.InCall;
  // These three keys exist only while something is pending, so their presence is the signal. A
  // reader that keeps the previous status must treat a missing key as cleared.
  if (s.PendingAlert) j["pendingAlert"] = ToJson(*s.PendingAlert);
  if (s.PendingAppFeedback) j["pendingAppFeedback"] = ToJson(*s.PendingAppFeedback);
  if (s.MorningIntervention) j["morningIntervention"] = ToJson(*s.MorningIntervention);
  return j;
}

}  // namespace lumivane::engine
