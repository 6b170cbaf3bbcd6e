// The engine's side of break response events: counting an alert as shown,
// creating its event, judging its success, and counting held-back reminders.
// Database writes go through the background writer; what it could not write
// comes back through write_failures_ and is applied at the next tick.

#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"
#include "engine/policy.h"
#include "engine/uuid.h"

namespace lumivane::engine {

// The stored time moves only when a suppression is counted, so a reminder held back on every tick
// still counts again later. Counted at 9:00:00, it is not counted at 9:10:00 but is at 9:10:30. A
// clock set back gives a negative difference, which also counts nothing.
void HealthService::trackSuppressed(const BreakType& type, TimePoint t) {
  // A reminder held back for a long time counts once per 10 minutes.
  auto it = alerts_.LastSuppressedAt.find(type);
  if (it != alerts_.LastSuppressedAt.end() && !IsZero(it->second) && t - it->second <= minutes(10))
    return;
  ++counters_.ReminderSuppressed;
  alerts_.LastSuppressedAt[type] = t;
}

// Takes no lock itself; the readers below look at alerts_ under mu_, so the caller must hold it
// for writing.
void HealthService::recordAlertShown(const BreakAlert& alert, TimePoint t) {
  ++counters_.ReminderShown;
  alerts_.LastShownAt[alert.Type] = t;
  alerts_.RecentAlertTimes.push_back(t);
  alerts_.LastAlertByType[alert.Type] = alert;
  createBreakResponseEvent(alert, t);
}

// Closes the type's previous event if it is still open, makes the new one current in memory, and
// queues the insert. Without a store or a user id, the current event of the type stays as it was.
void HealthService::createBreakResponseEvent(const BreakAlert& alert, TimePoint shown_at) {
  if (!store_ || user_id_.empty()) return;
  HealthStore* store = store_;
  const BreakType& type = alert.Type;

  // Copied before the maps are overwritten: the old id is needed both to close that event and to
  // bring it back if the new insert fails.
  std::string previous_id;
  bool previous_resolved = false;
  if (auto it = alerts_.ResponseEventID.find(type); it != alerts_.ResponseEventID.end())
    previous_id = it->second;
  if (auto it = alerts_.ResponseResolved.find(type); it != alerts_.ResponseResolved.end())
    previous_resolved = it->second;
  // A new alert of the type while the previous one is unjudged: that break
  // was not taken.
  if (!previous_id.empty() && !previous_resolved) {
    // The task runs later, so it holds its own copies of the id and the time. It is queued ahead
    // of the new event's insert.
    PostWrite([store, id = previous_id, shown_at] {
      if (auto st = store->RecordBreakResponseOutcome(id, false, shown_at); !st)
        Logf("RecordBreakResponseOutcome(false): %s", st.error().message.c_str());
    });
    // The policies hear the outcome at once, without waiting for the write.
    policies_->OnBreakResponseOutcome(type, previous_id, false);
  }

  model::BreakResponseEvent e;
  e.ID = NewUUID();
  e.UserID = user_id_;
  e.BreakType = type;
  e.PromptDate = LocalDateString(shown_at);
  e.HourBucket = breakLearningHourBucket(shown_at);
  e.ShownAt = shown_at;
  e.AppCategory = status_.AppCategory;
  // The sum covers the last three ticks, so this asks for a mean above 50 keys per minute: 60, 50
  // and 40 add up to 150 and do not qualify, while 60, 50 and 41 do.
  e.DeepWork = rings_.KeyRateSum() > 150;
  e.AfterHours = IsAfterHours(shown_at, profile_.WorkStartHour, profile_.WorkEndHour);
  e.RiskLevel = alert.RiskLevel;
  e.SuggestedAction = alert.Action;
  e.SuggestedDurationSec = alert.DurationSec;
  e.SuggestedSteps = alert.Steps;
  e.ToneFamily = alert.ToneFamily;
  e.ContentClusters = alert.ContentClusters;

  // The event becomes current now, so answers given before the write lands
  // refer to it; the writer runs them after the insert.
  alerts_.ResponseEventID[type] = e.ID;
  alerts_.ResponseResolved[type] = false;
  policies_->OnBreakResponseCreated(e);
  // Must be filled before e is moved into the task below, because it copies the event's ID.
  WriteFailure failure{WriteFailure::kEventCreate, type, e.ID, previous_id, previous_resolved};
  PostWrite([this, store, e = std::move(e), failure] {
    if (auto st = store->CreateBreakResponseEvent(e); !st) {
      Logf("CreateBreakResponseEvent: %s", st.error().message.c_str());
      // This runs on the background writer, so it does not touch alerts_; it only queues the
      // failure under a mutex of its own, and applyWriteFailuresLocked does the undoing.
      std::lock_guard l(write_failures_mu_);
      write_failures_.push_back(failure);
    }
  });
}

// Judges the current event of the type once: the first outcome marks it resolved, and later calls
// return without telling the policies or the store.
void HealthService::recordBreakSuccessProxy(const BreakType& type, bool success, TimePoint t) {
  // Comes before the lookup, so that an event whose insert is known to have failed is no longer
  // current and cannot receive the outcome.
  applyWriteFailuresLocked();
  if (!store_ || user_id_.empty()) return;
  auto id_it = alerts_.ResponseEventID.find(type);
  if (id_it == alerts_.ResponseEventID.end() || id_it->second.empty()) return;
  if (auto it = alerts_.ResponseResolved.find(type);
      it != alerts_.ResponseResolved.end() && it->second)
    return;
  // Set before the write has landed, so a second answer in the meantime is ignored. A failed write
  // sets it back to false.
  alerts_.ResponseResolved[type] = true;
  policies_->OnBreakResponseOutcome(type, id_it->second, success);
  HealthStore* store = store_;
  WriteFailure failure{WriteFailure::kOutcome, type, id_it->second, {}, false};
  PostWrite([this, store, failure, success, t] {
    if (auto st = store->RecordBreakResponseOutcome(failure.event_id, success, t); !st) {
      Logf("RecordBreakResponseOutcome: %s", st.error().message.c_str());
      std::lock_guard l(write_failures_mu_);
      write_failures_.push_back(failure);
    }
  });
}

void HealthService::applyWriteFailuresLocked() {
  std::vector<WriteFailure> failures;
  {
    std::lock_guard l(write_failures_mu_);
    if (write_failures_.empty()) return;
    // Takes the whole list and releases the mutex before working on it, so the writer can queue
    // new failures meanwhile and each one is handled once.
    failures.swap(write_failures_);
  }
  // What storage holds is no longer what the policies were told.
  policies_->OnBreakHistoryUncertain();
  for (const WriteFailure& f : failures) {
    auto it = alerts_.ResponseEventID.find(f.type);
    // A later event of the type has taken over; nothing to undo.
    if (it == alerts_.ResponseEventID.end() || it->second != f.event_id) continue;
    if (f.kind == WriteFailure::kEventCreate) {
      // With no earlier event the type goes back to having none, and recordBreakSuccessProxy then
      // does nothing for it.
      if (f.previous_id.empty()) {
        alerts_.ResponseEventID.erase(f.type);
        alerts_.ResponseResolved.erase(f.type);
      } else {
        // If A was resolved and the insert of B failed, A becomes current again and stays
        // resolved, so it is not judged a second time.
        it->second = f.previous_id;
        alerts_.ResponseResolved[f.type] = f.previous_resolved;
      }
    } else {
      // The outcome is not in storage, so the event opens again: a later answer can record one, or
      // the next alert of the type closes it as not taken.
      alerts_.ResponseResolved[f.type] = false;
    }
  }
}

// Empty when the type has no event. The id is available as soon as the alert is shown, even while
// its insert is still queued.
std::string HealthService::GetLastBreakResponseEventID(const BreakType& type) const {
  ReadLock lock(mu_);
  auto it = alerts_.ResponseEventID.find(type);
  return it == alerts_.ResponseEventID.end() ? std::string() : it->second;
}

EngineTimers HealthService::DebugTimers() const {
  ReadLock lock(mu_);
  return TimersLocked();
}

// Copies the values without locking; the caller must hold mu_, as DebugTimers does, to get a
// consistent set.
EngineTimers HealthService::TimersLocked() const {
  EngineTimers t;
  t.LastSittingBreak = timers_.LastSittingBreak;
  t.LastEyeBreak = timers_.LastEyeBreak;
  t.LastWaterBreak = timers_.LastWaterBreak;
  t.SittingIdleDebt = timers_.SittingIdleDebt;
  t.EyeIdleDebt = timers_.EyeIdleDebt;
  t.EngagementStreak = timers_.EngagementStreak;
  t.SittingGraceUntil = timers_.SittingGraceUntil;
  t.EyeGraceUntil = timers_.EyeGraceUntil;
  t.TotalWorkSeconds = counters_.TotalWorkSeconds;
  t.SessionWorkSeconds = counters_.SessionWorkSeconds;
  // IgnoreCountOf reads a type without an entry as 0 and does not add one to the map.
  t.IgnoreSitting = counters_.IgnoreCountOf(kBreakSitting);
  t.IgnoreEye = counters_.IgnoreCountOf(kBreakEye);
  t.IgnoreStress = counters_.IgnoreCountOf(kBreakStress);
  t.IgnoreWater = counters_.IgnoreCountOf(kBreakWater);
  t.ReminderShown = counters_.ReminderShown;
  t.ReminderAccepted = counters_.ReminderAccepted;
  t.ReminderIgnored = counters_.ReminderIgnored;
  t.ReminderSuppressed = counters_.ReminderSuppressed;
  t.AcceptLatencySumSec = counters_.AcceptLatencySumSec;
  t.AcceptLatencyCount = counters_.AcceptLatencyCount;
  t.EyeBreaksSinceSitting = counters_.EyeBreaksSinceSitting;
  t.SittingThreshold = lastThresholds_.Sitting;
  t.EyeThreshold = lastThresholds_.Eye;
  return t;
}

model::BehavioralVector HealthService::GetBehavioralVector() const {
  ReadLock lock(mu_);
  return behavioralVec_;
}

}  // namespace lumivane::engine
