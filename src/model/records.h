#pragma once

// Plain records that storage, the health engine and the application shell
// pass between each other. No behaviour lives here.

#include <string>

#include "common/clock.h"

namespace lumivane::model {

// The single local user's id.
inline constexpr const char kLocalUserID[] = "local";

// The user's settings row. Defaults are those used when no row exists.
struct Settings {
  std::string UserID;
  bool NotificationsEnabled = true;
  bool SoundEnabled = false;
  std::string PopupStyle;
  bool LearningEnabled = false;
  bool QuietModeEnabled = false;
  bool CollectAppCategory = false;
  int RetentionDays = 0;
  bool SittingModuleEnabled = true;
  bool EyeModuleEnabled = true;
  bool PostureModuleEnabled = false;
  bool StressModuleEnabled = true;
  bool WaterModuleEnabled = true;
  bool MorningModuleEnabled = true;
  bool EnergyModuleEnabled = false;
  bool FocusModuleEnabled = false;
  std::string Theme = "system";
  std::string Language = "vi-VN";
  TimePoint UpdatedAt{};
  std::string FirebaseUID;
  bool FirebaseSyncEnabled = false;
  TimePoint FirebaseLinkedAt{};
};

// The persisted part of the health engine's current day. Unset times are
// the zero TimePoint.
struct HealthSession {
  int StandCount = 0;
  int EyeBreakCount = 0;
  int TotalWorkSeconds = 0;
  TimePoint LastSittingBreak{};
  TimePoint LastEyeBreak{};
  TimePoint LastSittingAlert{};
  TimePoint LastEyeAlert{};
  int EyeIgnoreCount = 0;
  int SittingIgnoreCount = 0;
  int StressIgnoreCount = 0;
  int WaterIgnoreCount = 0;
  int WaterStreakDays = 0;
  int WaterWeekYear = 0;
  int WaterWeekNum = 0;
  int WaterWeekTotal = 0;
  TimePoint LastWaterBreak{};
  TimePoint LastWaterAlert{};
  TimePoint LastStressAlert{};
  bool WaterFirstToday = false;
  TimePoint UpdatedAt{};
};

// The profile row as the engine reads and writes it.
struct Profile {
  std::string DisplayName;
  std::string AgeGroup;
  std::string Profession;
  int WorkStartHour = 0;
  int WorkEndHour = 0;
};

// Preferred sitting break, learned from taken breaks.
struct BehaviorProfile {
  std::string PreferredBreakType;
  int PreferredDurationSeconds = 0;
  int PreferredSteps = 0;
};

// Eight learned traits in [0, 1] with a sample count.
struct BehavioralVector {
  std::string UserID;
  double InterruptionTolerance = 0.5;
  double DeepFocusScore = 0.5;
  double ResponseLatency = 0.5;
  double MovementLikelihood = 0.5;
  double EyeAffinity = 0.5;
  double RoutinePreference = 0.5;
  double ContextSwitchLoad = 0.5;
  double PromptFatigue = 0.5;
  int SampleCount = 0;
  TimePoint UpdatedAt{};
};

// One day of statistics, as read back for history and trends.
struct DailyHealthStat {
  std::string StatDate;
  int ActiveMinutes = 0;
  int BreakCount = 0;
  int CompletedBreakCount = 0;
  int MovementBreakCount = 0;
  int EyeBreakCount = 0;
  int WaterCount = 0;
  int LongestSessionMinutes = 0;
  int ReminderShownCount = 0;
  int ReminderAcceptCount = 0;
  int ReminderIgnoreCount = 0;
  int ReminderSuppressedCount = 0;
  int ReminderSuccessCount = 0;
  int ResponseEventCount = 0;
  double AvgAcceptLatencySec = 0;
  double WellnessScore = 0;
};

// The application-category question the classifier wants to ask.
struct AppFeedbackRequest {
  std::string ProcessName;
  std::string DisplayName;
  std::string SuggestedCategory;
  std::string SuggestedLabel;
  double Confidence = 0;
  int UsedMinutes = 0;
};

// The fields of a stored morning prompt event the engine restores from.
struct MorningPromptRef {
  std::string ID;
  std::string PromptDate;
  TimePoint ShownAt{};
  TimePoint ActivationCheckAt{};
};

}  // namespace lumivane::model
