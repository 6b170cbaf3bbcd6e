// The morning activation prompt inside the engine: once a day, in the hour
// around the start of work, while the user is still warming up, offer one
// prompt chosen from the content banks with what earlier mornings taught;
// then watch five minutes of ticks to judge whether it got the user working.
// Everything here runs with the engine's write lock held; database writes go
// to the engine's ordered background writer.

#include <algorithm>

#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"
#include "engine/uuid.h"

namespace lumivane::engine {

namespace {

constexpr Duration kObserveWindow = std::chrono::seconds(300);
constexpr size_t kHistorySignals = 12;
constexpr size_t kRecentTemplateIDs = 4;
constexpr size_t kDebugRecentIDs = 12;

// The bank the engine's own picks and history use.
const morningLocaleBank* EngineBank() { return FindMorningBank("vi-VN"); }

std::vector<std::string> RecentTemplateIDs(const std::vector<model::MorningPromptEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& e : events) {
    if (ids.size() >= kRecentTemplateIDs) break;
    if (!e.TemplateID.empty() && std::find(ids.begin(), ids.end(), e.TemplateID) == ids.end())
      ids.push_back(e.TemplateID);
  }
  return ids;
}

MorningInterventionPayload PayloadFrom(const morningMessageTemplate& t, const std::string& type,
                                       const std::string& mood, TimePoint now) {
  MorningInterventionPayload p;
  p.PromptID = NewUUID();
  p.InterventionType = type;
  p.TemplateID = t.ID;
  p.Mood = mood;
  p.JobToBeDone = t.JobToBeDone;
  p.ToneFamily = t.ToneFamily;
  p.ContentClusters = t.ContentClusters;
  p.Title = t.Title;
  p.Message = t.Message;
  p.Actions = {{"primary", t.PrimaryLabel, t.PrimaryValue},
               {"secondary", t.SecondaryLabel, t.SecondaryValue}};
  p.Dismissible = true;
  p.ShownAt = FormatRFC3339(now);
  return p;
}

}  // namespace

void HealthService::observeMorningTick(const MorningTickSignals& s) {
  // A meeting is a communication application in front, so either blocks.
  updateMorningIntervention(s.Now, s.IdleSec, s.KeysPerMin, s.ClicksPerMin, s.AppCategory,
                            s.Fullscreen, s.InMeeting || s.AppCategory == "communication",
                            s.DeepWork);
}

std::vector<morningSignalSnapshot> HealthService::morningSnapshotsLocked() const {
  const int n = std::min(morningSignalIdx_, 3);
  std::vector<morningSignalSnapshot> out;
  for (int j = morningSignalIdx_ - n; j < morningSignalIdx_; ++j) {
    const size_t slot = static_cast<size_t>(j % 3);
    out.push_back({recentMorningIdle_[slot], recentMorningKeys_[slot], recentMorningClicks_[slot],
                   recentMorningApps_[slot]});
  }
  return out;
}

void HealthService::updateMorningIntervention(TimePoint now, int idle_sec, int keys_per_min,
                                              int clicks_per_min, const std::string& app_category,
                                              bool fullscreen, bool communication, bool deep_work) {
  // 1. Judge the prompt being observed with this tick.
  if (!morningObserveID_.empty())
    evaluateMorningOutcome(now, idle_sec, keys_per_min, clicks_per_min, app_category);

  // 2. The ring of the last three ticks.
  const size_t slot = static_cast<size_t>(morningSignalIdx_ % 3);
  recentMorningIdle_[slot] = idle_sec;
  recentMorningKeys_[slot] = keys_per_min;
  recentMorningClicks_[slot] = clicks_per_min;
  recentMorningApps_[slot] = app_category;
  ++morningSignalIdx_;

  // 3–4. Mood and the latest signals.
  morningLastMood_ = detectMorningMoodDecision(morningSnapshotsLocked()).Mood;
  morningLastIdle_ = idle_sec;
  morningLastKeys_ = keys_per_min;
  morningLastClicks_ = clicks_per_min;
  morningLastAppCat_ = app_category;

  // 5. Offer today's prompt.
  if (!shouldShowMorningIntervention(now, idle_sec, keys_per_min, clicks_per_min, app_category,
                                     fullscreen, communication, deep_work))
    return;
  std::optional<MorningInterventionPayload> prompt =
      buildMorningIntervention(now, morningLastMood_);
  if (!prompt) return;
  status_.MorningIntervention = *prompt;
  morningShownDate_ = LocalDateString(now);
  morningShownAt_ = now;
  morningShownID_ = prompt->PromptID;
  morningObserveID_ = prompt->PromptID;
  morningObserveEnd_ = now + kObserveWindow;
  morningWorkTicks_ = 0;
  if (!store_ || user_id_.empty()) return;
  PostWrite([store = store_, user = user_id_, id = prompt->PromptID, date = LocalDateString(now),
             type = prompt->InterventionType, mood = prompt->Mood, template_id = prompt->TemplateID,
             now] {
    if (auto st = store->CreateMorningPromptEvent(id, user, date, type, mood, template_id, now);
        !st)
      Logf("CreateMorningPromptEvent: %s", st.error().message.c_str());
  });
}

std::vector<std::string> HealthService::morningBlockReasonsLocked(
    TimePoint now, int idle_sec, int keys_per_min, int clicks_per_min,
    const std::string& app_category, bool fullscreen, bool communication, bool deep_work) const {
  std::vector<std::string> r;
  if (!morningEnabled_) r.push_back("module_disabled");
  if (morningShownDate_ == LocalDateString(now)) r.push_back("already_shown_today");
  if (!isMorningWindow(now, workStartHour_, workEndHour_)) r.push_back("outside_morning_window");
  if (status_.MorningIntervention) r.push_back("already_pending");
  if (status_.PendingAlert) r.push_back("pending_break_alert");
  if (status_.PendingAppFeedback) r.push_back("pending_app_feedback");
  if (fullscreen) r.push_back("fullscreen");
  if (communication) r.push_back("communication_app");
  if (deep_work) r.push_back("deep_work");
  if (idle_sec >= 300) r.push_back("away_from_desk");
  if (totalWorkSeconds_ > 1200) r.push_back("already_working_over_20m");
  if (!morningInputQuietEnough({idle_sec, keys_per_min, clicks_per_min, app_category}))
    r.push_back("already_active");
  return r;
}

bool HealthService::shouldShowMorningIntervention(TimePoint now, int idle_sec, int keys_per_min,
                                                  int clicks_per_min,
                                                  const std::string& app_category, bool fullscreen,
                                                  bool communication, bool deep_work) {
  morningLastBlockReasons_ =
      morningBlockReasonsLocked(now, idle_sec, keys_per_min, clicks_per_min, app_category,
                                fullscreen, communication, deep_work);
  if (!morningLastBlockReasons_.empty()) return false;
  if (shouldSkipMorningPromptFromHistory(loadMorningPromptEventsLocked(7))) {
    morningLastBlockReasons_.push_back("dismissed_twice");
    return false;
  }
  return true;
}

std::vector<model::MorningPromptEvent> HealthService::loadMorningPromptEventsLocked(int days) {
  if (!store_ || user_id_.empty()) return {};
  auto events = store_->LoadRecentMorningPromptEvents(user_id_, days);
  if (!events) {
    Logf("LoadRecentMorningPromptEvents: %s", events.error().message.c_str());
    return {};
  }
  return std::move(*events);
}

std::optional<MorningInterventionPayload> HealthService::buildMorningIntervention(
    TimePoint now, const std::string& mood) {
  const morningLocaleBank* bank = EngineBank();
  if (!bank) return std::nullopt;
  morningPickInput in;
  in.Signals = morningHistorySignalsFromEvents(*bank, loadMorningPromptEventsLocked(21),
                                               kHistorySignals, now);
  in.Type = chooseMorningInterventionTypeDecision(profileProfession_, in.Signals, now).Type;
  in.RecentIDs = RecentTemplateIDs(loadMorningPromptEventsLocked(14));
  in.Prefix = in.Type == kMorningFocus ? "focus" : "tiny";
  in.Profession = profileProfession_;
  in.Mood = mood;
  in.Now = now;
  const morningMessageTemplate t = pickMorningTemplateWithSignals(*bank, in);
  if (t.ID.empty()) return std::nullopt;
  return PayloadFrom(t, in.Type, mood, now);
}

void HealthService::evaluateMorningOutcome(TimePoint now, int idle_sec, int keys_per_min,
                                           int clicks_per_min, const std::string& app_category) {
  if (isMorningWorkTick({idle_sec, keys_per_min, clicks_per_min, app_category}))
    ++morningWorkTicks_;
  if (morningWorkTicks_ >= 2) {
    recordMorningOutcome(morningObserveID_, true, now);
  } else if (now > morningObserveEnd_) {
    recordMorningOutcome(morningObserveID_, false, now);
  }
}

void HealthService::recordMorningOutcome(const std::string& prompt_id, bool success, TimePoint t) {
  if (store_ && !user_id_.empty()) {
    PostWrite([store = store_, prompt_id, success, t] {
      if (auto st = store->RecordMorningPromptOutcome(prompt_id, success, t); !st)
        Logf("RecordMorningPromptOutcome: %s", st.error().message.c_str());
    });
  }
  if (prompt_id == morningObserveID_) {
    morningObserveID_.clear();
    morningObserveEnd_ = TimePoint{};
    morningWorkTicks_ = 0;
  }
}

void HealthService::SubmitMorningIntervention(const std::string& prompt_id,
                                              const std::string& value, bool dismissed) {
  Lock lock(mu_);
  if (prompt_id.empty() || !status_.MorningIntervention ||
      status_.MorningIntervention->PromptID != prompt_id)
    return;
  const TimePoint now = NowLocked();
  double latency = 0;
  if (!IsZero(morningShownAt_))
    latency = std::max(0.0, std::chrono::duration<double>(now - morningShownAt_).count());
  const std::string action = dismissed ? "dismiss" : "accept";
  const std::string stored_value = dismissed && value.empty() ? "dismiss" : value;
  if (store_ && !user_id_.empty()) {
    PostWrite([store = store_, prompt_id, action, stored_value, latency, now] {
      if (auto st = store->RecordMorningPromptAction(prompt_id, action, stored_value, latency, now);
          !st)
        Logf("RecordMorningPromptAction: %s", st.error().message.c_str());
    });
  }
  updateBehavioralVector(kBreakStress, dismissed ? "ignore" : "accept", 0);
  status_.MorningIntervention.reset();
}

// --- debug ------------------------------------------------------------------------

Json HealthService::DebugGetMorningState() const {
  ReadLock lock(mu_);
  const TimePoint now = NowLocked();
  Json j;
  j["enabled"] = morningEnabled_;
  j["today"] = LocalDateString(now);
  j["shownDate"] = morningShownDate_;
  j["shownAt"] = IsZero(morningShownAt_) ? std::string() : FormatRFC3339(morningShownAt_);
  j["shownId"] = morningShownID_;
  j["inMorningWindow"] = isMorningWindow(now, workStartHour_, workEndHour_);
  j["blockReasons"] = morningLastBlockReasons_;
  j["signals"] = {{"idleSec", morningLastIdle_},
                  {"keysPerMin", morningLastKeys_},
                  {"clicksPerMin", morningLastClicks_},
                  {"appCategory", morningLastAppCat_},
                  {"ticksSeen", morningSignalIdx_}};
  const morningMoodDecision mood = detectMorningMoodDecision(morningSnapshotsLocked());
  j["mood"] = mood.Mood;
  j["moodMargin"] = mood.Margin;
  j["moodScores"] = mood.Scores;
  // The suggested type from the profession alone: reading history here would
  // put a database read on the debug view.
  const morningTypeDecision type =
      chooseMorningInterventionTypeDecision(profileProfession_, {}, now);
  j["suggestedType"] = type.Type;
  j["typeMargin"] = type.Margin;
  j["observeId"] = morningObserveID_;
  j["observeEnd"] = IsZero(morningObserveEnd_) ? std::string() : FormatRFC3339(morningObserveEnd_);
  j["workTicks"] = morningWorkTicks_;
  if (status_.MorningIntervention)
    j["activePrompt"] = ToJson(*status_.MorningIntervention);
  else
    j["activePrompt"] = nullptr;
  return j;
}

void HealthService::DebugResetMorningState() {
  Lock lock(mu_);
  morningShownDate_.clear();
  morningShownAt_ = TimePoint{};
  morningShownID_.clear();
  recentMorningIdle_.fill(0);
  recentMorningKeys_.fill(0);
  recentMorningClicks_.fill(0);
  recentMorningApps_.fill(std::string());
  morningSignalIdx_ = 0;
  morningObserveID_.clear();
  morningObserveEnd_ = TimePoint{};
  morningWorkTicks_ = 0;
  morningDebugRecent_.clear();
  status_.MorningIntervention.reset();
}

std::optional<MorningInterventionPayload> HealthService::DebugBuildMorningPayloadForScenario(
    const std::string& type, const std::string& mood) {
  Lock lock(mu_);
  const morningLocaleBank* bank = EngineBank();
  if (!bank) return std::nullopt;
  const TimePoint now = NowLocked();
  morningPickInput in;
  if (type.empty()) {
    in.Profession = profileProfession_;
    in.Type = chooseMorningInterventionTypeDecision(profileProfession_, {}, now).Type;
  } else if (type == kMorningFocus) {
    in.Profession = "developer";
    in.Type = std::string(kMorningFocus);
  } else {
    in.Profession = "admin";
    in.Type = std::string(kMorningTinyStart);
  }
  in.Mood = normalizeMorningMood(mood);
  in.Prefix = in.Type == kMorningFocus ? "focus" : "tiny";
  in.Now = now;
  in.Signals = morningHistorySignalsFromEvents(*bank, loadMorningPromptEventsLocked(21),
                                               kHistorySignals, now);
  const std::string key =
      in.Type + "|" + in.Profession + "|" + in.Mood + "|" + LocalDateString(now);
  std::vector<std::string>& recent = morningDebugRecent_[key];
  in.RecentIDs = recent;
  const morningMessageTemplate t = pickMorningTemplateWithSignals(*bank, in);
  if (t.ID.empty()) return std::nullopt;
  recent.insert(recent.begin(), t.ID);
  if (recent.size() > kDebugRecentIDs) recent.resize(kDebugRecentIDs);
  return PayloadFrom(t, in.Type, in.Mood, now);
}

void HealthService::DebugJumpToMorningWindow() {
  Duration offset;
  {
    Lock lock(mu_);
    const int start = (workStartHour_ == 0 && workEndHour_ == 0) ? 8 : workStartHour_;
    const TimePoint wall = clock_.Now();
    offset = LocalMidnight(wall) + hours(start) + minutes(5) - wall;
    morningShownDate_.clear();
    morningShownAt_ = TimePoint{};
    morningShownID_.clear();
    morningObserveID_.clear();
    morningObserveEnd_ = TimePoint{};
    morningWorkTicks_ = 0;
    status_.MorningIntervention.reset();
  }
  SetDebugTimeOffset(offset);
}

}  // namespace lumivane::engine
