// The user's answers to break alerts: taken, ignored, snoozed, and the later
// success check. Counters, timers and the in-memory traits change first; the
// database writes follow on the background writer, in order.

#include <algorithm>

#include "common/log.h"
#include "engine/health_service.h"

namespace lumivane::engine {

using std::chrono::duration_cast;

namespace {

// Moves a trait a fraction alpha of the way to the target and clamps it to 0..1. With alpha 0.1, a
// trait at 0.5 and target 1.0 becomes 0.9 * 0.5 + 0.1 * 1.0 = 0.55.
double Ema(double old_value, double target, double alpha) {
  return std::min(1.0, std::max(0.0, (1 - alpha) * old_value + alpha * target));
}

}  // namespace

// Holds the lock for the whole answer and uses one time t throughout, so the counters, timers and
// recorded event agree. The shared bookkeeping runs first, then the part for the break type; a
// type outside the four changes no timers.
void HealthService::MarkBreakTaken(const BreakType& type) {
  Lock lock(mu_);
  applyWriteFailuresLocked();
  const TimePoint t = NowLocked();
  recordBreakAccepted(type, t);
  recordBreakResponseAction(type, "accept", type, t);

  if (type == kBreakEye) {
    timers_.LastEyeBreak = t;
    timers_.EyeIdleDebt = Duration{};
    counters_.IgnoreCount[kBreakEye] = 0;
    status_.EyeBreakCount = ++counters_.EyeBreakCount;
    timers_.EyeGraceUntil = TimePoint{};
    // An eye break holds back sitting for 8 minutes: taken at 10:00, the sitting grace lasts until
    // 10:08. Its own eye grace is cleared just before.
    timers_.SittingGraceUntil = t + minutes(8);
    recordBreakSuccessProxy(kBreakEye, true, t);
  } else if (type == kBreakWater) {
    timers_.LastWaterBreak = t;
    water_.Drink();
    status_.WaterCount = water_.Count;
    counters_.IgnoreCount[kBreakWater] = 0;
    recordBreakSuccessProxy(kBreakWater, true, t);
  } else if (type == kBreakStress) {
    timers_.EngagementStreak = Duration{};
    counters_.IgnoreCount[kBreakStress] = 0;
    recordBreakSuccessProxy(kBreakStress, true, t);
  } else if (type == kBreakSitting) {
    takeSittingBreakLocked(t);
  }

  if (status_.PendingAlert) {
    // This reference points into the pending alert, so it must not be read after the reset below.
    // Sitting and eye breaks clear each other's pending alert; a pending water or stress alert
    // needs its own type.
    const BreakType& pending = status_.PendingAlert->Type;
    if (pending == type || (type == kBreakSitting && pending == kBreakEye) ||
        (type == kBreakEye && pending == kBreakSitting))
      status_.PendingAlert.reset();
  }
}

// Caller must hold the lock. A sitting break also rests the eyes, so the eye timer and idle debt
// restart too, and both grace periods end. The eye ignore count and eye break count are left
// alone.
void HealthService::takeSittingBreakLocked(TimePoint t) {
  timers_.LastSittingBreak = t;
  timers_.SittingIdleDebt = Duration{};
  counters_.IgnoreCount[kBreakSitting] = 0;
  counters_.EyeBreaksSinceSitting = 0;
  status_.StandCount = ++counters_.StandCount;
  // The action of the alert taken becomes the preferred sitting break.
  if (auto it = alerts_.LastAlertByType.find(kBreakSitting);
      it != alerts_.LastAlertByType.end() && !it->second.Action.empty()) {
    // The preference changes in memory even without a store or user; just the save depends on
    // them.
    preferredSitting_.PreferredBreakType = it->second.Action;
    preferredSitting_.PreferredDurationSeconds = it->second.DurationSec;
    preferredSitting_.PreferredSteps = it->second.Steps;
    if (store_ && !user_id_.empty()) {
      // The lambda owns copies of the user id and preference, so the later write does not read
      // service state outside the lock.
      PostWrite([store = store_, user = user_id_, p = preferredSitting_] {
        if (auto st = store->SaveBehaviorProfile(user, p.PreferredBreakType,
                                                 p.PreferredDurationSeconds, p.PreferredSteps);
            !st)
          Logf("SaveBehaviorProfile: %s", st.error().message.c_str());
      });
    }
  }
  timers_.LastEyeBreak = t;
  timers_.EyeIdleDebt = Duration{};
  timers_.SittingGraceUntil = TimePoint{};
  timers_.EyeGraceUntil = TimePoint{};
  recordBreakSuccessProxy(kBreakSitting, true, t);
}

// The time since the alert was shown decides how much the answer counts: under 4 s is a fast
// dismissal worth 2, from 85 s on it closed by itself and is worth 0, and anything between is a
// plain ignore worth 1. With no known show time it stays a plain ignore.
void HealthService::MarkBreakIgnored(const BreakType& type) {
  Lock lock(mu_);
  applyWriteFailuresLocked();
  const TimePoint t = NowLocked();
  std::string answer = "ignore";
  int weight = 1;
  auto shown = alerts_.LastShownAt.find(type);
  if (shown != alerts_.LastShownAt.end() && !IsZero(shown->second)) {
    const Duration e = t - shown->second;
    if (e < seconds(4)) {
      answer = "dismiss_fast";
      weight = 2;
    } else if (e >= seconds(85)) {
      answer = "auto_close";
      weight = 0;
    }
  }
  int& count = counters_.IgnoreCount[type];
  // Caps the count at 6: from 5, a fast dismissal gives 7 and is stored as 6, while an automatic
  // close leaves it at 5.
  count = count + weight < 7 ? count + weight : 6;
  ++counters_.ReminderIgnored;
  recordBreakResponseAction(type, answer, answer, t);
}

// A snooze adds to the ignored total but not to the per-type IgnoreCount, so it does not bring the
// gentle fallback closer.
void HealthService::MarkBreakSnoozed(const BreakType& type) {
  Lock lock(mu_);
  applyWriteFailuresLocked();
  ++counters_.ReminderIgnored;
  recordBreakResponseAction(type, "snoozed", "snoozed", NowLocked());
}

void HealthService::RecordSuccessCheck(const BreakType& type, const std::string& event_id,
                                       bool success) {
  // A successful check changes nothing here, so it returns before taking the lock.
  if (success) return;
  Lock lock(mu_);
  if (event_id.empty() || !store_ || user_id_.empty()) return;
  const TimePoint t = NowLocked();
  PostWrite([store = store_, event_id, t] {
    if (auto st = store->RecordBreakResponseOutcome(event_id, false, t); !st)
      Logf("RecordSuccessCheck outcome: %s", st.error().message.c_str());
  });
  policies_->OnBreakResponseOutcome(type, event_id, false);
  updateBehavioralVectorFalseAccept(type);
}

void HealthService::recordBreakAccepted(const BreakType& type, TimePoint t) {
  ++counters_.ReminderAccepted;
  auto shown = alerts_.LastShownAt.find(type);
  if (shown == alerts_.LastShownAt.end()) return;
  const Duration latency = t - shown->second;
  // If the clock moved back, the latency is negative and stays out of the average; the acceptance
  // above is still counted. Sum and count change together so that their ratio stays valid.
  if (latency < Duration{}) return;
  counters_.AcceptLatencySumSec += duration_cast<seconds>(latency).count();
  ++counters_.AcceptLatencyCount;
}

void HealthService::recordBreakResponseAction(const BreakType& type, const std::string& action,
                                              const std::string& value, TimePoint t) {
  if (!store_ || user_id_.empty()) return;
  auto id = alerts_.ResponseEventID.find(type);
  // Without an event id the answer cannot be tied to a shown alert, so the database, the policies
  // and the traits all skip it.
  if (id == alerts_.ResponseEventID.end() || id->second.empty()) return;
  double latency = 0;
  if (auto shown = alerts_.LastShownAt.find(type); shown != alerts_.LastShownAt.end()) {
    latency = std::chrono::duration<double>(t - shown->second).count();
    if (latency < 0) latency = 0;
  }
  PostWrite([store = store_, event_id = id->second, action, value, latency, t] {
    if (auto st = store->RecordBreakResponseAction(event_id, action, value, latency, t); !st)
      Logf("RecordBreakResponseAction: %s", st.error().message.c_str());
  });
  policies_->OnBreakResponseAction(type, id->second, action, latency);
  updateBehavioralVector(type, action, latency);
}

// Each known action pulls the traits toward its own targets by a tenth of the distance. Prompt
// fatigue aims at 1.0 for a fast dismissal, 0.7 for an automatic close, 0.6 for an ignore, 0.2 for
// a snooze and 0.0 for an accept. An unknown action still adds a sample and is saved.
void HealthService::updateBehavioralVector(const BreakType& type, const std::string& action,
                                           double latency) {
  constexpr double kAlpha = 0.1;
  model::BehavioralVector& v = behavioralVec_;
  ++v.SampleCount;
  // Scales latency to 0..1 with 90 s as the top: 45 s gives 0.5, and 180 s is capped at 1.
  const double lambda = std::min(latency / 90.0, 1.0);
  auto move = [&](double& trait, double target) { trait = Ema(trait, target, kAlpha); };
  // Water and stress answers have no trait of their own here, so they move just the general ones.
  auto move_kind = [&](double target) {
    if (type == kBreakSitting)
      move(v.MovementLikelihood, target);
    else if (type == kBreakEye)
      move(v.EyeAffinity, target);
  };
  if (action == "accept") {
    move(v.InterruptionTolerance, 1.0);
    move(v.PromptFatigue, 0.0);
    // Quick accepts raise this more: after 9 s the target is 1 - 0.1 = 0.9. A latency of 0 can
    // mean the show time was unknown, so a neutral 0.8 is used and ResponseLatency is not touched.
    move(v.RoutinePreference, latency > 0 ? 1 - lambda : 0.8);
    move_kind(1.0);
    if (latency > 0) move(v.ResponseLatency, lambda);
  } else if (action == "ignore") {
    move(v.InterruptionTolerance, 0.3);
    move(v.PromptFatigue, 0.6);
    move(v.RoutinePreference, 0.3);
    move_kind(0.0);
  } else if (action == "snoozed") {
    move(v.InterruptionTolerance, 0.7);
    move(v.PromptFatigue, 0.2);
    move(v.RoutinePreference, 0.5);
  } else if (action == "auto_close") {
    move(v.InterruptionTolerance, 0.2);
    move(v.PromptFatigue, 0.7);
    move(v.RoutinePreference, 0.2);
  } else if (action == "dismiss_fast") {
    move(v.InterruptionTolerance, 0.0);
    move(v.PromptFatigue, 1.0);
    move(v.RoutinePreference, 0.1);
    move_kind(0.0);
  }
  v.UpdatedAt = NowLocked();
  SaveBehavioralVectorLocked("SaveBehavioralVector");
}

void HealthService::updateBehavioralVectorFalseAccept(const BreakType& type) {
  constexpr double kAlpha = 0.1;
  model::BehavioralVector& v = behavioralVec_;
  ++v.SampleCount;
  v.PromptFatigue = Ema(v.PromptFatigue, 0.7, kAlpha);
  if (type == kBreakEye) v.EyeAffinity = Ema(v.EyeAffinity, 0.0, kAlpha);
  if (type == kBreakSitting) v.MovementLikelihood = Ema(v.MovementLikelihood, 0.0, kAlpha);
  v.UpdatedAt = NowLocked();
  SaveBehavioralVectorLocked("SaveBehavioralVector(false accept)");
}

// Caller must hold the lock, since the traits are copied here and the write works on that copy.
// The user id is set on the copy alone, and the prefix becomes an owned string because the write
// runs later.
void HealthService::SaveBehavioralVectorLocked(const char* log_prefix) {
  if (!store_ || user_id_.empty()) return;
  model::BehavioralVector copy = behavioralVec_;
  copy.UserID = user_id_;
  PostWrite([store = store_, copy, prefix = std::string(log_prefix)] {
    if (auto st = store->SaveBehavioralVector(copy); !st)
      Logf("%s: %s", prefix.c_str(), st.error().message.c_str());
  });
}

}  // namespace lumivane::engine
