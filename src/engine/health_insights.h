#pragma once

// The health score's breakdown into movement, eye breaks and active work,
// its advice texts, the history of past days and the hourly acceptance
// trends: the records the dashboard reads, their JSON form, and the pure
// functions that build them. Every function takes a locale already
// normalised by normalizeInsightLocale (anything unknown reads as
// Vietnamese).

#include <string>
#include <tuple>
#include <vector>

#include "engine/records.h"
#include "model/events.h"
#include "model/records.h"

namespace lumivane::engine {

struct HealthScoreComponent {
  std::string ID;  // "movement", "eyes" or "activity"
  std::string Label;
  int Actual = 0;
  int Target = 0;  // never negative
  int Score = 0;
  int MaxScore = 0;
  int Shortfall = 0;         // target − actual when short, else 0
  std::string Status;        // "needs_attention", "building" or "great"
  double ProgressRatio = 0;  // actual / target, at most 1
  std::string Hint;
};

struct HealthScoreBreakdown {
  int TotalScore = 0;
  int WorkMinutes = 0;
  std::vector<HealthScoreComponent> Components;  // movement, eyes, activity
  std::string StrongestID;
  std::string NeedsFocusID;
  std::string SummaryTitle;
  std::string SummaryMessage;
};

struct HealthInsights {
  std::string GeneratedAt;  // RFC 3339, UTC
  HealthStatus Status;
  HealthScoreBreakdown Breakdown;
  std::string FocusTitle;
  std::string FocusMessage;
  std::string SuggestedAction;
  std::string ConsistencyLabel;
};

struct HealthHistoryEntry {
  std::string Date;  // YYYY-MM-DD
  int Score = 0;
  int ActiveMinutes = 0;
  int CompletedBreaks = 0;
  int MovementBreaks = 0;
  int EyeBreaks = 0;
  int WaterBreaks = 0;
  int ReminderShownCount = 0;
  int ReminderAcceptCount = 0;
  int ReminderIgnoreCount = 0;
  int ReminderSuppressedCount = 0;
  int ReminderSuccessCount = 0;
  double AvgAcceptLatencySec = 0;
  int AcceptanceRate = 0;  // percent, 0–100
  int SuccessRate = 0;     // percent, 0–100
  std::string WorkLabel;
  std::string ScoreLabel;
  HealthScoreBreakdown Breakdown;
};

struct HourlyPattern {
  std::string HourBucket;  // "08-10"
  std::string BreakType;
  int ShownCount = 0;
  int AcceptCount = 0;
  int IgnoreCount = 0;
  int AcceptRate = 0;  // percent
};

struct AnalyticsTrends {
  std::string GeneratedAt;  // RFC 3339, UTC
  int DataDays = 0;
  int TotalEvents = 0;
  std::vector<HourlyPattern> Hourly;  // empty: JSON null
  std::vector<std::string> Insights;  // empty: JSON null
};

Json ToJson(const HealthScoreComponent& c);
Json ToJson(const HealthScoreBreakdown& b);
Json ToJson(const HealthInsights& i);
Json ToJson(const HealthHistoryEntry& e);
// The list, newest first; an empty list is null.
Json ToJson(const std::vector<HealthHistoryEntry>& history);
Json ToJson(const HourlyPattern& p);
Json ToJson(const AnalyticsTrends& t);

// A component from its actual value and target: below a target of 1 the
// component is complete. Status by ratio: < 0.45 "needs_attention",
// < 0.8 "building", else "great".
HealthScoreComponent buildHealthScoreComponent(const std::string& id, const std::string& label,
                                               int actual, int target, int max_score,
                                               const std::string& hint);

// The breakdown of a day with m work minutes, b movement and c eye breaks.
HealthScoreBreakdown buildHealthScoreBreakdownFromValuesForLocale(const std::string& locale,
                                                                  int work_minutes,
                                                                  int movement_breaks,
                                                                  int eye_breaks);

// (title, message) for a total score and the day's work minutes.
std::pair<std::string, std::string> describeHealthBreakdownSummary(const std::string& locale,
                                                                   int total, int work_minutes);
// (title, message, suggested action) for the component that needs focus.
std::tuple<std::string, std::string, std::string> describeHealthFocus(
    const std::string& locale, const HealthScoreBreakdown& breakdown);
std::string describeHealthConsistency(const std::string& locale, int score);
std::string formatHealthWorkLabel(const std::string& locale, int minutes);
// "8h–10h" (Vietnamese) or "8:00–10:00" for the bucket "08-10"; a bucket
// that is not two numbers comes back as it is.
std::string hourBucketLabel(bool vietnamese, const std::string& bucket);
std::vector<std::string> buildTrendInsights(const std::string& locale,
                                            const std::vector<HourlyPattern>& hourly);

// One day of history from its stored statistics.
HealthHistoryEntry buildHealthHistoryEntry(const std::string& locale,
                                           const model::DailyHealthStat& day);
// The trends record of the hourly groups read over `data_days` days.
AnalyticsTrends buildAnalyticsTrends(const std::string& locale,
                                     const std::vector<model::HourlyBreakStat>& groups,
                                     int data_days, const std::string& generated_at);

}  // namespace lumivane::engine
