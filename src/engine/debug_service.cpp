// The engine's side of the debug backend: a status map for the developer's
// view, the test clock's offset, forcing the classifier's question, and the
// stored morning prompts with what their templates were about.

#include <algorithm>

#include "common/log.h"
#include "engine/health_service.h"
#include "engine/morning_content.h"
#include "engine/policy_json.h"

namespace lumivane::engine {

namespace {

// The caller must hold the engine's lock, since the arguments are references to live state.
// acceptRate is a percentage: 3 accepted of 4 shown gives 75.0, and it is capped, so 5 of 4 gives
// 100.0. With nothing shown, or no latency measured, the figure is 0.0 instead of a division by
// zero.
Json LearningMetricsJson(const model::BehavioralVector& v, const EngineTimers& t,
                         const std::map<BreakType, int>& ignores) {
  Json j;
  j["behaviorSamples"] = v.SampleCount;
  j["reminderShown"] = t.ReminderShown;
  j["reminderAccepted"] = t.ReminderAccepted;
  j["reminderIgnored"] = t.ReminderIgnored;
  j["reminderSuppressed"] = t.ReminderSuppressed;
  j["acceptRate"] =
      t.ReminderShown == 0
          ? 0.0
          : std::min(100.0, 100.0 * t.ReminderAccepted / static_cast<double>(t.ReminderShown));
  j["avgAcceptLatencySec"] =
      t.AcceptLatencyCount == 0
          ? 0.0
          : static_cast<double>(t.AcceptLatencySumSec) / static_cast<double>(t.AcceptLatencyCount);
  // Walking kAllBreakTypes and not the map gives each listed type a key, with 0 for a type that
  // has no entry in ignores.
  Json counts = Json::object();
  for (const auto& type : kAllBreakTypes) {
    auto it = ignores.find(type);
    counts[type] = it == ignores.end() ? 0 : it->second;
  }
  j["ignoreCounts"] = std::move(counts);
  return j;
}

}  // namespace

// Holds the read lock from start to end, so the values cannot come from two different ticks. The
// status_ fields and the alert gate are as the last tick left them; the learning metrics and the
// policies are taken at the moment of the call.
Json HealthService::DebugStatus() const {
  ReadLock lock(mu_);
  Json j;
  j["sittingMinutes"] = status_.SittingMinutes;
  j["screenMinutes"] = status_.ScreenMinutes;
  j["nextSittingBreakIn"] = status_.NextSittingBreak;
  j["nextEyeBreakIn"] = status_.NextEyeBreak;
  j["healthScore"] = status_.HealthScore;
  j["standCount"] = status_.StandCount;
  j["eyeBreakCount"] = status_.EyeBreakCount;
  j["totalWorkMin"] = status_.TotalWorkMinutes;
  j["activeApp"] = status_.ActiveApp;
  j["appCategory"] = status_.AppCategory;
  j["hasAppFeedback"] = status_.PendingAppFeedback.has_value();
  j["learningEnabled"] = switches_.Learning;
  j["learningMetrics"] = LearningMetricsJson(behavioralVec_, TimersLocked(), counters_.IgnoreCount);
  const Json policies = ToJson(policies_->Snapshots());
  j["sittingPolicy"] = policies["sittingPolicy"];
  j["eyePolicy"] = policies["eyePolicy"];
  j["stressPolicy"] = policies["stressPolicy"];
  j["alertGate"] = ToJson(debugGateSnapshot_);
  return j;
}

Duration HealthService::DebugTimeOffset() const {
  ReadLock lock(mu_);
  return debug_time_offset_;
}

// Takes the write lock because it changes the classifier and status_. The result can be empty even
// after the session was closed, when the classifier has nothing to ask. Storing it in status_ lets
// the question show before the next tick copies it there.
std::optional<model::AppFeedbackRequest> HealthService::DebugFinalizeAppSession() {
  Lock lock(mu_);
  if (!appObserver_) {
    Log("[DEBUG] DebugFinalizeAppSession: no application classifier");
    return std::nullopt;
  }
  appObserver_->ForceFinalizeCurrentSession();
  status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
  return status_.PendingAppFeedback;
}

// Feeds the classifier made-up activity and then closes the session, all under one write lock so
// that no real tick can mix in. An empty name or category falls back to the tracker's, then to a
// constant; a number of zero or less gets its default.
std::optional<model::AppFeedbackRequest> HealthService::DebugSimulateAppCollection(
    const std::string& process_name, const std::string& category, int keys_per_min,
    int clicks_per_min, int minutes) {
  Lock lock(mu_);
  if (!appObserver_) {
    Log("[DEBUG] DebugSimulateAppCollection: no application classifier");
    return std::nullopt;
  }
  std::string process = process_name;
  if (process.empty() && tracker_) process = tracker_->GetActiveProcessName();
  if (process.empty()) process = "excel.exe";
  std::string cat = category;
  if (cat.empty() && tracker_) cat = tracker_->GetActiveAppCategory().value_or(std::string());
  if (cat.empty()) cat = "other";
  if (minutes <= 0) minutes = 12;
  if (keys_per_min <= 0) keys_per_min = 20;
  if (clicks_per_min <= 0) clicks_per_min = 15;
  // Two ticks of 30 seconds make one simulated minute: the default of 12 minutes feeds 24 ticks.
  // The idle time is passed as 0, so the whole stretch counts as activity.
  for (int i = 0; i < 2 * minutes; ++i)
    appObserver_->Tick(process, cat, keys_per_min, clicks_per_min, 0, std::chrono::seconds(30));
  appObserver_->ForceFinalizeCurrentSession();
  status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
  return status_.PendingAppFeedback;
}

// Copies the store, the user and the time under the lock and queries after releasing it, so a slow
// database does not hold up the tick. Without a store or a user the answer is an empty array; a
// failed load passes its error on.
Result<Json> HealthService::DebugMorningHistory(int days) const {
  HealthStore* store;
  std::string user;
  TimePoint now;
  {
    ReadLock lock(mu_);
    store = store_;
    user = user_id_;
    now = NowLocked();
  }
  Json list = Json::array();
  if (!store || user.empty()) return list;
  auto events = store->LoadRecentMorningPromptEvents(user, days);
  if (!events) return events.error();
  // The vi-VN bank is used whatever language the engine is set to. The metadata is worked out
  // again from the stored type, mood and time shown; if the bank is not found, those fields keep
  // their default values.
  const morningLocaleBank* bank = FindMorningBank("vi-VN");
  for (const auto& e : *events) {
    morningTemplateMetadata meta;
    if (bank)
      meta = resolveMorningTemplateMetadata(*bank, e.PromptType, e.PromptMood, e.ShownAt, now);
    Json j;
    j["date"] = e.PromptDate;
    j["type"] = e.PromptType;
    j["mood"] = e.PromptMood;
    j["template"] = e.TemplateID;
    j["jobToBeDone"] = meta.JobToBeDone;
    j["toneFamily"] = meta.ToneFamily;
    j["contentClusters"] = meta.ContentClusters;
    j["action"] = e.ActionTaken;
    j["value"] = e.ActionValue;
    j["success"] = e.ActivationSuccess;
    list.push_back(std::move(j));
  }
  return list;
}

}  // namespace lumivane::engine
