/*
 * Ticks add up in one open session until another process, another title category or a long absence
 * closes it. Closing folds the session into the process's pattern, classifies the process again,
 * may raise a question and posts the writes. A classification is looked up in the cache, then in
 * the stored row, then guessed from the pattern, and the result is cached. The maps are keyed by
 * normalised process name, so names from outside are normalised before use. Posted writes hold
 * copies, because the pattern may change before they run.
 */
#include "learning/observer.h"

#include <utility>

#include "common/log.h"

namespace lumivane::learning {

namespace {

constexpr int kIdleEndsSession = 300;          // seconds
constexpr double kMinRecordedMinutes = 2;      // shorter sessions are dropped
constexpr double kMinSavedMinutes = 5;         // shorter sessions are not stored
constexpr double kAskFromMinutes = 10;         // no question before this much use
constexpr double kAskUnknownFromMinutes = 12;  // ... nor about "other" before this
constexpr double kAskBelowConfidence = 0.8;
constexpr Duration kFeedbackCooldown = minutes(30);
constexpr Duration kDeclineSnooze = hours(24 * 30);

double MinutesOf(Duration d) { return std::chrono::duration<double, std::ratio<60>>(d).count(); }

// A stored answer has no accepted flag, so feedback with the category "other" is what marks a
// decline.
bool IsDeclined(const Classification& c) {
  return c.Source == kSourceFeedback && c.Category == "other";
}

}  // namespace

Observer::Observer(const Clock& clock, AppStore* store, std::string user_id)
    : clock_(clock), db_(store), userID_(std::move(user_id)) {}

void Observer::BindWriter(WritePoster post) { post_ = std::move(post); }

void Observer::PostWrite(std::function<void()> job) {
  if (post_) {
    post_(std::move(job));
  } else {
    job();
  }
}

void Observer::NoteDisplayName(const std::string& process_name, const std::string& display_name) {
  if (display_name.empty()) return;
  const std::string p = normalizeProcessName(process_name);
  if (p.empty()) return;
  // The latest non-empty name wins; comparing first avoids rewriting an unchanged string.
  auto [it, inserted] = displayNames_.try_emplace(p, display_name);
  if (!inserted && it->second != display_name) it->second = display_name;
}

std::string Observer::displayName(const std::string& process_name) const {
  if (auto it = displayNames_.find(process_name); it != displayNames_.end()) return it->second;
  return displayNameFromProcess(process_name);
}

std::optional<model::AppPattern> Observer::CachedPattern(const std::string& process_name) const {
  auto it = patternCache_.find(process_name);
  if (it == patternCache_.end()) return std::nullopt;
  return it->second;
}

void Observer::Tick(const std::string& process_name, const std::string& title_category,
                    int keys_per_min, int clicks_per_min, int idle_sec, Duration tick) {
  std::string p = normalizeProcessName(process_name);
  // The tick that reports the absence is not counted, so idle time up to the limit adds no extra
  // minutes here.
  if (idle_sec >= kIdleEndsSession || p.empty()) {
    endCurrentSession();
    return;
  }
  std::string t = normalizeTitleCategory(title_category);
  // The tick that differs closes the old session and counts as the first one of the new session.
  if (!current_ || current_->processName != p || current_->titleCategory != t) {
    endCurrentSession();
    current_ = currentSession{};
    current_->processName = std::move(p);
    current_->titleCategory = std::move(t);
  }
  current_->sessionDur += tick > Duration::zero() ? tick : Duration(seconds(30));
  // Rates are summed and later divided by the tick count, so ticks weigh the same whatever their
  // length.
  current_->totalKeys += keys_per_min;
  current_->totalClicks += clicks_per_min;
  ++current_->tickCount;
}

Classification Observer::CurrentClassification() {
  if (!current_) return Classification{"other", 0, ""};
  return getClassification(current_->processName, current_->titleCategory);
}

std::optional<model::AppFeedbackRequest> Observer::GetPendingFeedback() { return pendingFeedback_; }

void Observer::ClearPendingFeedback() { pendingFeedback_.reset(); }

bool Observer::ForceFinalizeCurrentSession() {
  const bool had = current_.has_value();
  endCurrentSession();
  return had;
}

// Asks the store once per process and run; after a failed load an empty pattern is cached. The
// reference stays valid while other processes are added, because std::map does not move its
// elements.
model::AppPattern& Observer::getOrCreatePattern(const std::string& p) {
  if (auto it = patternCache_.find(p); it != patternCache_.end()) return it->second;
  model::AppPattern pattern;
  pattern.ProcessName = p;
  if (db_) {
    if (auto loaded = db_->LoadAppPattern(p); !loaded) {
      Logf("LoadAppPattern: %s", loaded.error().message.c_str());
    } else {
      pattern = std::move(*loaded);
      pattern.ProcessName = p;
    }
  }
  return patternCache_.emplace(p, std::move(pattern)).first->second;
}

void Observer::endCurrentSession() {
  if (!current_) return;
  // The session is taken out before the checks, so one too short to record is closed as well.
  const currentSession s = std::move(*current_);
  current_.reset();
  const double m = MinutesOf(s.sessionDur);
  if (s.tickCount <= 1 || m < kMinRecordedMinutes) return;

  const TimePoint now = clock_.Now();
  const std::string& p = s.processName;
  model::AppPattern& pattern = getOrCreatePattern(p);
  const double before = pattern.TotalMinutes;
  // Rates are weighted by minutes: 10 minutes at 20 keys plus a 5-minute session at 60 give (60*5
  // + 10*20) / 15, about 33.3.
  const double after = before + m;
  if (after > 0) {
    const double keys = static_cast<double>(s.totalKeys) / s.tickCount;
    const double clicks = static_cast<double>(s.totalClicks) / s.tickCount;
    pattern.AvgKeysPerMin = (keys * m + before * pattern.AvgKeysPerMin) / after;
    pattern.AvgClicksPerMin = (clicks * m + before * pattern.AvgClicksPerMin) / after;
  }
  const int sessions = pattern.TotalSessions + 1;
  // Session length is averaged per session, not per minute: two sessions averaging 5 and one of 8
  // give 18 / 3 = 6.
  pattern.AvgSessionMinutes = (pattern.TotalSessions * pattern.AvgSessionMinutes + m) / sessions;
  pattern.TotalSessions = sessions;
  pattern.TotalMinutes = after;
  pattern.LastSeen = now;

  const Classification c = Classify(s.titleCategory, pattern.AvgKeysPerMin, pattern.AvgClicksPerMin,
                                    pattern.AvgSessionMinutes);
  // What the process is known as so far (cache, stored row, or the same
  // behaviour guess). The user's answer is never overridden, and a
  // catalogue entry at least as sure as the behaviour guess is kept.
  const Classification known = getClassification(p, s.titleCategory);
  // An earlier behaviour guess gives way to the new one, so it follows the averages. A catalogue
  // entry of 0.79 stays against a guess of 0.75 but yields to one of 0.9.
  if (known.Source != kSourceFeedback) {
    const Classification kept =
        (known.Source == kSourceSeed && known.Confidence >= c.Confidence) ? known : c;
    classCache_[p] = kept;
    auto cooldown = feedbackCooldownUntil_.find(p);
    const bool cooled = cooldown == feedbackCooldownUntil_.end() || now >= cooldown->second;
    if (cooled && after >= kAskFromMinutes) {
      const bool unknown = kept.Category == "other";
      // A named category is asked about from 10 minutes, and only below 0.8; "other" waits until
      // 12 minutes, whatever its confidence.
      if ((unknown && after >= kAskUnknownFromMinutes) ||
          (!unknown && kept.Confidence < kAskBelowConfidence)) {
        model::AppFeedbackRequest q;
        q.ProcessName = p;
        q.DisplayName = displayName(p);
        q.SuggestedCategory = kept.Category;
        q.SuggestedLabel = FeedbackLabel(kept.Category);
        q.Confidence = kept.Confidence;
        q.UsedMinutes = static_cast<int>(after);
        pendingFeedback_ = std::move(q);
        // The cooldown starts when the question is raised, not when it is answered, and holds for
        // this process alone.
        feedbackCooldownUntil_[p] = now + kFeedbackCooldown;
      }
    }
  }

  // This tests the session's own length. A 3-minute session stays in the cached pattern and
  // reaches the store with the next session of at least 5 minutes.
  if (m >= kMinSavedMinutes && db_) {
    AppStore* store = db_;
    PostWrite([store, saved = pattern] {
      if (auto st = store->SaveAppPattern(saved); !st)
        Logf("SaveAppPattern: %s", st.error().message.c_str());
    });
    // SetFeedback stores the user's answers itself. Writing one again here would give a decline a
    // new time and so prolong its 30 days.
    if (auto it = classCache_.find(p);
        it != classCache_.end() && it->second.Source != kSourceFeedback) {
      model::AppClassification row{p, it->second.Category, it->second.Confidence, it->second.Source,
                                   now};
      PostWrite([store, row = std::move(row)] {
        if (auto st = store->SaveAppClassification(row); !st)
          Logf("SaveAppClassification: %s", st.error().message.c_str());
      });
    }
  }
}

// The cache is keyed by process alone, so t matters only when no cached or stored entry applies
// and the pattern has to be used.
Classification Observer::getClassification(const std::string& p, const std::string& t) {
  const TimePoint now = clock_.Now();
  if (auto it = classCache_.find(p); it != classCache_.end()) {
    auto snooze = feedbackSnoozeUntil_.find(p);
    // A declined question is asked again once its snooze has passed.
    if (!(IsDeclined(it->second) && snooze != feedbackSnoozeUntil_.end() && now >= snooze->second))
      return it->second;
    // The code below then reads the stored row, whose decline is normally just as old and is
    // passed over too, leaving the behaviour guess.
    classCache_.erase(it);
    feedbackSnoozeUntil_.erase(snooze);
  }
  if (db_) {
    auto stored = db_->LoadAppClassification(p);
    if (!stored) {
      Logf("LoadAppClassification: %s", stored.error().message.c_str());
    } else if (stored->has_value()) {
      const model::AppClassification& row = **stored;
      Classification c{row.Category, row.Confidence, row.Source};
      if (!IsDeclined(c)) return classCache_[p] = c;
      // A decline stored 10 days ago holds for 20 more; one stored 31 days ago is ignored. Without
      // a time, the 30 days count from now.
      if (IsZero(row.UpdatedAt) || now - row.UpdatedAt < kDeclineSnooze) {
        feedbackSnoozeUntil_[p] =
            IsZero(row.UpdatedAt) ? now + kDeclineSnooze : row.UpdatedAt + kDeclineSnooze;
        return classCache_[p] = c;
      }
    }
  }
  const model::AppPattern& pattern = getOrCreatePattern(p);
  return classCache_[p] =
             Classify(t, pattern.AvgKeysPerMin, pattern.AvgClicksPerMin, pattern.AvgSessionMinutes);
}

void Observer::SetFeedback(const std::string& process_name, const std::string& category,
                           bool accepted) {
  const std::string p = normalizeProcessName(process_name);
  if (p.empty()) return;
  const TimePoint now = clock_.Now();
  // Cached before the write is posted, so the answer applies at once even if the write waits or
  // fails.
  classCache_[p] = Classification{category, 1.0, std::string(kSourceFeedback)};
  feedbackCooldownUntil_[p] = now + kFeedbackCooldown;
  pendingFeedback_.reset();
  if (!accepted && category == "other") {
    feedbackSnoozeUntil_[p] = now + kDeclineSnooze;
  } else {
    feedbackSnoozeUntil_.erase(p);
  }
  if (db_) {
    AppStore* store = db_;
    model::AppClassification row{p, category, 1.0, std::string(kSourceFeedback), now};
    // The writer must keep the order of its jobs: a guess for the same process may still be
    // queued, and run later it would overwrite this answer.
    PostWrite([store, row = std::move(row)] {
      if (auto st = store->SaveAppClassification(row); !st)
        Logf("SaveAppClassification(feedback): %s", st.error().message.c_str());
    });
  }
}

}  // namespace lumivane::learning
