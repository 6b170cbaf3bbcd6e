#pragma once

// The engine's published records and their JSON form. Key names and order
// are what the dashboard and the popup path read.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/break_type.h"
#include "model/records.h"

namespace lumivane::engine {

using Json = nlohmann::ordered_json;

// One reminder handed from the engine to the application.
struct BreakAlert {
  BreakType Type;
  std::string RiskLevel;
  std::string MessageKey;
  std::string Action;
  int DurationSec = 0;
  int Steps = 0;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  std::string VariantID;

  // Identity of the issued alert, so that a copy can be matched with the
  // alert it was taken from. Not part of the JSON form.
  uint64_t Seq = 0;
};

struct MorningInterventionAction {
  std::string ID;
  std::string Label;
  std::string Value;
};

struct MorningInterventionPayload {
  std::string PromptID;
  std::string InterventionType;
  std::string TemplateID;
  std::string Mood;
  std::string JobToBeDone;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  std::string Title;
  std::string Message;
  std::vector<MorningInterventionAction> Actions;
  bool Dismissible = true;
  std::string ShownAt;
};

// The engine's status snapshot: payload of "health:status".
struct HealthStatus {
  int SittingMinutes = 0;
  std::string SittingRisk = "none";
  int NextSittingBreak = 0;
  int ScreenMinutes = 0;
  std::string EyeStrainLevel = "none";
  int NextEyeBreak = 0;
  int IdleSeconds = 0;
  std::string ActiveApp;
  std::string AppCategory;
  int TotalWorkMinutes = 0;
  int StandCount = 0;
  int EyeBreakCount = 0;
  int WaterCount = 0;
  int NextWaterBreakIn = 0;
  int WaterStreak = 0;
  int WaterGoal = 0;
  int WaterWeekTotal = 0;
  int HealthScore = 0;
  bool DNDActive = false;
  int DNDMinutesLeft = 0;
  bool DNDIndefinite = false;
  // The desktop's own do-not-disturb holds reminders (the program's own
  // setting is DNDActive); a call holds them as a meeting.
  bool DesktopDnd = false;
  bool InCall = false;
  bool DeepWork = false;
  double ActivityScore = 0;
  int AppSwitchCount10m = 0;
  std::optional<BreakAlert> PendingAlert;
  std::optional<model::AppFeedbackRequest> PendingAppFeedback;
  std::optional<MorningInterventionPayload> MorningIntervention;
  // The local date ("YYYY-MM-DD") the day counters above belong to, set by
  // the same tick; empty before the first tick. Not part of the JSON.
  std::string Date;
};

// A change of mode: work hours begin or after-hours begin.
struct ModeEvent {
  std::string Title;
  std::string Message;
};

Json ToJson(const BreakAlert& a);
Json ToJson(const MorningInterventionPayload& p);
Json ToJson(const model::AppFeedbackRequest& r);
Json ToJson(const model::BehavioralVector& v);
Json ToJson(const HealthStatus& s);

}  // namespace lumivane::engine
