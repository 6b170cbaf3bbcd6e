#pragma once

// Plain records of what the system observes and learns: break response
// events, morning prompt events, message-variant arms, application usage and
// classification, paired phones and the cloud sync queue. Unset times are
// the zero TimePoint. No behaviour lives here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"

namespace lumivane::model {

// One break reminder shown, with the user's answer and the later check of
// whether the break was really taken.
struct BreakResponseEvent {
  std::string ID;
  std::string UserID;
  std::string BreakType;   // "sitting", "eye", "stress" or "water"
  std::string PromptDate;  // local YYYY-MM-DD of the showing
  std::string HourBucket;  // "08-10" style learning bucket
  TimePoint ShownAt{};
  std::string AppCategory;
  bool DeepWork = false;
  bool AfterHours = false;
  std::string RiskLevel;
  std::string SuggestedAction;
  int SuggestedDurationSec = 0;
  int SuggestedSteps = 0;
  std::string ToneFamily;
  std::vector<std::string> ContentClusters;
  // "accept", "ignore", "dismiss_fast", "auto_close" or "snoozed"; empty
  // until answered.
  std::string ActionTaken;
  std::string ActionValue;
  TimePoint ActedAt{};
  double ActionLatencySec = 0;
  std::optional<bool> SuccessProxy;  // absent until judged
  TimePoint SuccessCheckedAt{};
};

// One (break type, hour bucket) group of the hourly acceptance summary.
struct HourlyBreakStat {
  std::string BreakType;
  std::string HourBucket;
  int ShownCount = 0;
  int AcceptCount = 0;
  int IgnoreCount = 0;
};

// One morning activation prompt, its answer and whether it got the user
// working.
struct MorningPromptEvent {
  std::string ID;
  std::string UserID;
  std::string PromptDate;
  std::string PromptType;
  std::string PromptMood;
  std::string TemplateID;
  TimePoint ShownAt{};
  std::string ActionTaken;
  std::string ActionValue;
  TimePoint ActedAt{};
  double LatencySec = 0;
  bool ActivationSuccess = false;
  TimePoint ActivationCheckedAt{};
};

// One message variant's Beta posterior as the selector stores it.
struct BanditArm {
  std::string ArmID;
  std::string PoolKey;
  int VariantIdx = 0;
  std::string ContextKey;
  double Alpha = 0;
  double Beta = 0;
  int TotalShown = 0;
};

// Behaviour accumulated for one process name.
struct AppPattern {
  std::string ProcessName;
  int TotalSessions = 0;
  double TotalMinutes = 0;
  double AvgKeysPerMin = 0;
  double AvgClicksPerMin = 0;
  double AvgSessionMinutes = 0;
  TimePoint LastSeen{};
};

// The category of one process name, with where it came from ("seed",
// "rule", "behavior", "user", ...).
struct AppClassification {
  std::string ProcessName;
  std::string Category;
  double Confidence = 0;
  std::string Source;
  TimePoint UpdatedAt{};
};

// Which version of a built-in seed was applied.
struct AppSeedState {
  std::string SeedName;
  std::string SeedVersion;
  std::string Checksum;
  TimePoint AppliedAt{};
};

// A paired mobile device. The push token is plain here and encrypted on disk.
struct PairedDevice {
  std::string DeviceID;
  std::string Type;
  std::string Platform;
  std::string FCMToken;
  std::string DisplayName;
  TimePoint PairedAt{};
  TimePoint LastSeen{};
};

// One pending cloud write. The payload is plain here and encrypted on disk.
struct SyncQueueItem {
  int64_t ID = 0;
  std::string Operation;
  std::string Collection;
  std::string DocPath;
  std::string Payload;
  TimePoint CreatedAt{};
  int RetryCount = 0;
  std::string LastError;
};

}  // namespace lumivane::model
