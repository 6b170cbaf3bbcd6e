/*
 * Chooses sitting, eye, eye timing and stress breaks by replaying earlier responses, held in
 * memory per break type. A decision passes through Decide, which first moves the history to the
 * current day, then reuses a remembered answer or runs the replay; the result is also kept as a
 * snapshot. The OnBreakResponse hooks edit the same histories and give them a new version, which
 * outdates remembered answers without touching the caches. Bind comes first, as it supplies the
 * store and the user.
 */
#include "engine/learned_break_policies.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "common/log.h"
#include "common/time_util.h"
#include "engine/learned_policy.h"

namespace lumivane::engine {

namespace {

using Event = model::BreakResponseEvent;

// Stored times carry whole seconds; the history in memory does the same so
// the age weights match what a read from storage would give.
TimePoint WholeSeconds(TimePoint t) { return std::chrono::floor<seconds>(t); }

// Local date `days` calendar days before t's date, "YYYY-MM-DD".
std::string LocalDateDaysBefore(TimePoint t, int days) {
  std::tm tm = LocalTm(t);
  tm.tm_mday -= days;
  tm.tm_hour = 12;  // noon never falls in a daylight-saving gap
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  // mktime turns an out-of-range day into a real date: 3 March less 21 days is day -18, which
  // becomes 10 February in a common year.
  std::mktime(&tm);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// The first instant at or after now where an event's age weight steps down;
// a decision computed at now holds until then.
TimePoint NextAgeStep(const std::vector<Event>& events, TimePoint now) {
  TimePoint next = TimePoint::max();
  for (const Event& e : events) {
    if (IsZero(e.ShownAt)) continue;
    for (const Duration step :
         {Duration(hours(48)), Duration(hours(24 * 7)), Duration(hours(24 * 14))}) {
      // Only the first step not yet passed counts. An event shown three days ago is past 48 hours,
      // so its next step is at seven days; one older than 14 days adds none.
      if (e.ShownAt + step >= now) {
        next = std::min(next, e.ShownAt + step);
        break;
      }
    }
  }
  return next;
}

// Deep work outside after hours gives "<bucket>|d-|<category>". A situation field that changes a
// replay's result must be part of the key, or one situation receives another's remembered answer.
std::string SituationKey(const PolicySituation& s) {
  std::string key = breakLearningHourBucket(s.Now);
  key += s.DeepWork ? "|d" : "|-";
  key += s.AfterHours ? "a|" : "-|";
  key += s.AppCategory;
  return key;
}

// The pointer holds only until the vector changes. Null means the event is not in the window.
Event* FindEvent(std::vector<Event>& events, const std::string& id) {
  for (Event& e : events)
    if (e.ID == id) return &e;
  return nullptr;
}

constexpr size_t kMaxCachedSituations = 64;

}  // namespace

void LearnedBreakPolicies::Bind(HealthStore* store, const std::string& user_id, TimePoint now) {
  store_ = store;
  user_id_ = user_id;
  // The decision caches can stay: versions come from a counter that never restarts, so answers for
  // an earlier user cannot match the newly loaded histories.
  histories_.clear();
  // Read every type now, before the engine queues anything for this store,
  // so that the changes it tells from here on complete the history.
  for (const char* type : {"sitting", "eye", "stress"}) Load(type, HistoryRef(type), now);
}

LearnedBreakPolicies::History& LearnedBreakPolicies::HistoryRef(const std::string& break_type) {
  auto it = histories_.find(break_type);
  if (it == histories_.end()) it = histories_.emplace(break_type, History{}).first;
  return it->second;
}

void LearnedBreakPolicies::Load(const std::string& break_type, History& h, TimePoint now) {
  h.events.clear();
  // Set before the read, so a failed read is not repeated at each decision.
  h.loaded = true;
  h.version = next_version_++;
  h.day_start = LocalMidnight(now);
  // Thirty hours after midnight lies in the next day even when a clock change makes this one 23 or
  // 25 hours long; 24 hours would not leave a 25-hour day.
  h.day_end = LocalMidnight(h.day_start + hours(30));
  h.since = LocalDateDaysBefore(now, kHistoryDays);
  if (!store_ || user_id_.empty()) return;
  ++storage_reads_;
  auto loaded = store_->LoadRecentBreakResponseEventsForType(user_id_, break_type, kHistoryDays);
  // An unreadable history counts as empty: the defaults apply.
  if (!loaded) {
    Logf("loadBreakResponseSignals: %s", loaded.error().message.c_str());
    return;
  }
  h.events = std::move(*loaded);
}

void LearnedBreakPolicies::Refresh(const std::string& break_type, History& h, TimePoint now) {
  // When time goes back before the window's day, events already dropped may belong to it again, so
  // only a new read can restore them.
  if (!h.loaded || now < h.day_start) {
    Load(break_type, h, now);
    return;
  }
  if (now < h.day_end) return;
  h.day_start = LocalMidnight(now);
  h.day_end = LocalMidnight(h.day_start + hours(30));
  h.since = LocalDateDaysBefore(now, kHistoryDays);
  // Zero-padded dates sort as text. On 22 March the limit is 1 March, which is kept, while 28
  // February goes.
  h.events.erase(std::remove_if(h.events.begin(), h.events.end(),
                                [&](const Event& e) { return e.PromptDate < h.since; }),
                 h.events.end());
  h.version = next_version_++;
}

const std::vector<Event>& LearnedBreakPolicies::HistoryFor(const std::string& break_type,
                                                           TimePoint now) {
  History& h = HistoryRef(break_type);
  Refresh(break_type, h, now);
  return h.events;
}

template <typename D, typename F>
D LearnedBreakPolicies::Decide(Cache<D>& cache, const std::string& break_type,
                               const std::string& key, TimePoint now, F replay) {
  History& h = HistoryRef(break_type);
  Refresh(break_type, h, now);
  auto it = cache.find(key);
  // The version guards against changed history, and the two time checks against a clock set back
  // and against an age step or midnight.
  if (it != cache.end() && it->second.version == h.version && it->second.computed_at <= now &&
      now <= it->second.valid_until)
    return it->second.decision;
  // Dropping everything bounds the memory simply; the cost is a replay for each situation seen
  // again.
  if (it == cache.end() && cache.size() >= kMaxCachedSituations) cache.clear();
  Cached<D>& c = cache[key];
  c.version = h.version;
  c.computed_at = now;
  // The limit is inclusive, so one tick is taken off to end before midnight.
  c.valid_until = std::min(NextAgeStep(h.events, now), h.day_end - Duration(1));
  c.decision = replay(h.events);
  return c.decision;
}

breakPolicyDecision LearnedBreakPolicies::chooseSittingPolicyDecision(
    const std::optional<sitting::Recommendation>& rec, const PolicySituation& s) {
  breakPolicyDecision d;
  if (!rec || !s.LearningEnabled) {
    d = DefaultSittingDecision(rec, s);
  } else {
    // The recommendation belongs in the key because the replay starts from it: the same situation
    // with another duration may decide differently.
    const std::string key = SituationKey(s) + "|" + rec->Type + "|" +
                            std::to_string(rec->DurationSec) + "|" + std::to_string(rec->Steps);
    d = Decide(sitting_cache_, "sitting", key, s.Now, [&](const std::vector<Event>& events) {
      return chooseSittingPolicyFromHistory(*rec, s, events);
    });
  }
  snapshots_.sitting = d;
  return d;
}

breakPolicyDecision LearnedBreakPolicies::chooseEyePolicyDecision(
    const std::optional<eyecare::Recommendation>& rec, const PolicySituation& s) {
  breakPolicyDecision d;
  if (!rec || !s.LearningEnabled) {
    d = DefaultEyeDecision(rec, s);
  } else {
    const std::string key =
        SituationKey(s) + "|" + rec->Type + "|" + std::to_string(rec->DurationSec);
    // Shares the "eye" history with the timing decision but has its own cache, as the result types
    // differ.
    d = Decide(eye_cache_, "eye", key, s.Now, [&](const std::vector<Event>& events) {
      return chooseEyePolicyFromHistory(*rec, s, events);
    });
  }
  snapshots_.eye = d;
  return d;
}

eyeTimingDecision LearnedBreakPolicies::chooseEyeTimingDecision(const PolicySituation& s) {
  eyeTimingDecision d;
  if (s.LearningEnabled) {
    d = Decide(
        eye_timing_cache_, "eye", SituationKey(s), s.Now,
        [&](const std::vector<Event>& events) { return chooseEyeTimingFromHistory(s, events); });
  }
  // With learning off, this stores a default-constructed decision, replacing any learned one.
  snapshots_.eyeTiming = d;
  return d;
}

// The base threshold is ignored, so it is not in the key either.
stressPolicyDecision LearnedBreakPolicies::chooseStressPolicyDecision(const std::string& action,
                                                                      int default_duration_sec,
                                                                      int /*base_threshold_min*/,
                                                                      const PolicySituation& s) {
  stressPolicyDecision d;
  if (!s.LearningEnabled) {
    d = DefaultStressDecision(action, default_duration_sec, s);
  } else {
    const std::string key =
        SituationKey(s) + "|" + action + "|" + std::to_string(default_duration_sec);
    d = Decide(stress_cache_, "stress", key, s.Now, [&](const std::vector<Event>& events) {
      return chooseStressPolicyFromHistory(action, default_duration_sec, s, events);
    });
  }
  snapshots_.stress = d;
  return d;
}

// --- keeping the history equal to storage ------------------------------------------

void LearnedBreakPolicies::OnBreakResponseCreated(const Event& created) {
  auto it = histories_.find(created.BreakType);
  // A history not loaded is skipped, since its next use reads it afresh.
  if (it == histories_.end() || !it->second.loaded) return;
  History& h = it->second;
  Event e = created;
  e.ShownAt = WholeSeconds(e.ShownAt);
  // Newest shown first; a new event goes before others shown at the same time.
  auto pos = std::find_if(h.events.begin(), h.events.end(),
                          [&](const Event& other) { return other.ShownAt <= e.ShownAt; });
  h.events.insert(pos, std::move(e));
  h.version = next_version_++;
}

void LearnedBreakPolicies::OnBreakResponseAction(const std::string& break_type,
                                                 const std::string& event_id,
                                                 const std::string& action, double latency_sec) {
  auto it = histories_.find(break_type);
  if (it == histories_.end()) return;
  // An answer to an event outside the window changes nothing, so the version stays and remembered
  // decisions remain usable.
  if (Event* e = FindEvent(it->second.events, event_id)) {
    e->ActionTaken = action;
    e->ActionLatencySec = latency_sec;
    it->second.version = next_version_++;
  }
}

void LearnedBreakPolicies::OnBreakResponseOutcome(const std::string& break_type,
                                                  const std::string& event_id, bool success) {
  auto it = histories_.find(break_type);
  if (it == histories_.end()) return;
  if (Event* e = FindEvent(it->second.events, event_id)) {
    e->SuccessProxy = success;
    it->second.version = next_version_++;
  }
}

void LearnedBreakPolicies::OnBreakHistoryUncertain() {
  // Nothing is read here. The next decision of each type reloads its history, and the new version
  // outdates its remembered answers.
  for (auto& [type, h] : histories_) h.loaded = false;
}

}  // namespace lumivane::engine
