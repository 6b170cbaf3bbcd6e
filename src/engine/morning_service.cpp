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
  const morningSignalSnapshot signals{s.IdleSec, s.KeysPerMin, s.ClicksPerMin, s.AppCategory};

  // 1. Judge the prompt being observed with this tick.
  if (!morning_.Prompt.ObserveID.empty()) evaluateMorningOutcome(s);

  // 2. The ring of the last three ticks.
  morning_.Signals.Push(signals);

  // 3–4. Mood and the latest signals.
  morning_.LastMood = detectMorningMoodDecision(morning_.Signals.Snapshots()).Mood;
  morning_.Last = signals;

  // 5. Offer today's prompt.
  if (!shouldShowMorningIntervention(s)) return;
  std::optional<MorningInterventionPayload> prompt =
      buildMorningIntervention(s.Now, morning_.LastMood);
  if (prompt) showMorningPromptLocked(*prompt, s.Now);
}

void HealthService::showMorningPromptLocked(const MorningInterventionPayload& prompt,
                                            TimePoint now) {
  status_.MorningIntervention = prompt;
  MorningPromptState& p = morning_.Prompt;
  p.ShownDate = LocalDateString(now);
  p.ShownAt = now;
  p.ShownID = prompt.PromptID;
  p.ObserveID = prompt.PromptID;
  p.ObserveEnd = now + kObserveWindow;
  p.WorkTicks = 0;
  if (!store_ || user_id_.empty()) return;
  PostWrite([store = store_, user = user_id_, id = prompt.PromptID, date = LocalDateString(now),
             type = prompt.InterventionType, mood = prompt.Mood, template_id = prompt.TemplateID,
             now] {
    if (auto st = store->CreateMorningPromptEvent(id, user, date, type, mood, template_id, now);
        !st)
      Logf("CreateMorningPromptEvent: %s", st.error().message.c_str());
  });
}

std::vector<std::string> HealthService::morningBlockReasonsLocked(
    const MorningTickSignals& s) const {
  std::vector<std::string> r;
  if (!switches_.Morning) r.push_back("module_disabled");
  if (morning_.Prompt.ShownDate == LocalDateString(s.Now)) r.push_back("already_shown_today");
  if (!isMorningWindow(s.Now, profile_.WorkStartHour, profile_.WorkEndHour))
    r.push_back("outside_morning_window");
  if (status_.MorningIntervention) r.push_back("already_pending");
  if (status_.PendingAlert) r.push_back("pending_break_alert");
  if (status_.PendingAppFeedback) r.push_back("pending_app_feedback");
  if (s.Fullscreen) r.push_back("fullscreen");
  if (s.Communication) r.push_back("communication_app");
  if (s.DeepWork) r.push_back("deep_work");
  if (s.IdleSec >= 300) r.push_back("away_from_desk");
  if (counters_.TotalWorkSeconds > 1200) r.push_back("already_working_over_20m");
  if (!morningInputQuietEnough({s.IdleSec, s.KeysPerMin, s.ClicksPerMin, s.AppCategory}))
    r.push_back("already_active");
  return r;
}

bool HealthService::shouldShowMorningIntervention(const MorningTickSignals& s) {
  morning_.LastBlockReasons = morningBlockReasonsLocked(s);
  if (!morning_.LastBlockReasons.empty()) return false;
  if (shouldSkipMorningPromptFromHistory(loadMorningPromptEventsLocked(7))) {
    morning_.LastBlockReasons.push_back("dismissed_twice");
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
  in.Type = chooseMorningInterventionTypeDecision(profile_.Profession, in.Signals, now).Type;
  in.RecentIDs = RecentTemplateIDs(loadMorningPromptEventsLocked(14));
  in.Prefix = in.Type == kMorningFocus ? "focus" : "tiny";
  in.Profession = profile_.Profession;
  in.Mood = mood;
  in.Now = now;
  const morningMessageTemplate t = pickMorningTemplateWithSignals(*bank, in);
  if (t.ID.empty()) return std::nullopt;
  return PayloadFrom(t, in.Type, mood, now);
}

void HealthService::evaluateMorningOutcome(const MorningTickSignals& s) {
  MorningPromptState& p = morning_.Prompt;
  if (isMorningWorkTick({s.IdleSec, s.KeysPerMin, s.ClicksPerMin, s.AppCategory})) ++p.WorkTicks;
  if (p.WorkTicks >= 2) {
    recordMorningOutcome(p.ObserveID, true, s.Now);
  } else if (s.Now > p.ObserveEnd) {
    recordMorningOutcome(p.ObserveID, false, s.Now);
  }
}

void HealthService::recordMorningOutcome(const std::string& prompt_id, bool success, TimePoint t) {
  if (store_ && !user_id_.empty()) {
    PostWrite([store = store_, prompt_id, success, t] {
      if (auto st = store->RecordMorningPromptOutcome(prompt_id, success, t); !st)
        Logf("RecordMorningPromptOutcome: %s", st.error().message.c_str());
    });
  }
  if (prompt_id == morning_.Prompt.ObserveID) morning_.Prompt.EndObservation();
}

void HealthService::SubmitMorningIntervention(const std::string& prompt_id,
                                              const std::string& value, bool dismissed) {
  Lock lock(mu_);
  if (prompt_id.empty() || !status_.MorningIntervention ||
      status_.MorningIntervention->PromptID != prompt_id)
    return;
  const TimePoint now = NowLocked();
  double latency = 0;
  if (!IsZero(morning_.Prompt.ShownAt))
    latency = std::max(0.0, std::chrono::duration<double>(now - morning_.Prompt.ShownAt).count());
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
  j["enabled"] = switches_.Morning;
  j["today"] = LocalDateString(now);
  j["shownDate"] = morning_.Prompt.ShownDate;
  j["shownAt"] =
      IsZero(morning_.Prompt.ShownAt) ? std::string() : FormatRFC3339(morning_.Prompt.ShownAt);
  j["shownId"] = morning_.Prompt.ShownID;
  j["inMorningWindow"] = isMorningWindow(now, profile_.WorkStartHour, profile_.WorkEndHour);
  j["blockReasons"] = morning_.LastBlockReasons;
  j["signals"] = {{"idleSec", morning_.Last.IdleSec},
                  {"keysPerMin", morning_.Last.KeysPerMin},
                  {"clicksPerMin", morning_.Last.ClicksPerMin},
                  {"appCategory", morning_.Last.AppCategory},
                  {"ticksSeen", morning_.Signals.Count}};
  const morningMoodDecision mood = detectMorningMoodDecision(morning_.Signals.Snapshots());
  j["mood"] = mood.Mood;
  j["moodMargin"] = mood.Margin;
  j["moodScores"] = mood.Scores;
  // The suggested type from the profession alone: reading history here would
  // put a database read on the debug view.
  const morningTypeDecision type =
      chooseMorningInterventionTypeDecision(profile_.Profession, {}, now);
  j["suggestedType"] = type.Type;
  j["typeMargin"] = type.Margin;
  j["observeId"] = morning_.Prompt.ObserveID;
  j["observeEnd"] = IsZero(morning_.Prompt.ObserveEnd) ? std::string()
                                                       : FormatRFC3339(morning_.Prompt.ObserveEnd);
  j["workTicks"] = morning_.Prompt.WorkTicks;
  if (status_.MorningIntervention)
    j["activePrompt"] = ToJson(*status_.MorningIntervention);
  else
    j["activePrompt"] = nullptr;
  return j;
}

void HealthService::forgetTodaysMorningPromptLocked() {
  morning_.Prompt = MorningPromptState{};
  status_.MorningIntervention.reset();
}

void HealthService::DebugResetMorningState() {
  Lock lock(mu_);
  forgetTodaysMorningPromptLocked();
  morning_.Signals.Clear();
  morning_.DebugRecent.clear();
}

std::optional<MorningInterventionPayload> HealthService::DebugBuildMorningPayloadForScenario(
    const std::string& type, const std::string& mood) {
  Lock lock(mu_);
  const morningLocaleBank* bank = EngineBank();
  if (!bank) return std::nullopt;
  const TimePoint now = NowLocked();
  morningPickInput in;
  if (type.empty()) {
    in.Profession = profile_.Profession;
    in.Type = chooseMorningInterventionTypeDecision(profile_.Profession, {}, now).Type;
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
  std::vector<std::string>& recent = morning_.DebugRecent[key];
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
    const int start =
        (profile_.WorkStartHour == 0 && profile_.WorkEndHour == 0) ? 8 : profile_.WorkStartHour;
    const TimePoint wall = clock_.Now();
    offset = LocalTimeOnDay(wall, start, 5) - wall;
    forgetTodaysMorningPromptLocked();
  }
  SetDebugTimeOffset(offset);
}

}  // namespace lumivane::engine
