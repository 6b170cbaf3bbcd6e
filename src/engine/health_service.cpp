#include "engine/health_service.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "common/log.h"
#include "common/strings.h"
#include "common/time_util.h"
#include "engine/insight_texts.h"
#include "engine/learned_break_policies.h"

namespace lumivane::engine {

using std::chrono::duration_cast;

namespace {

constexpr Duration kDefaultTick = std::chrono::seconds(30);
constexpr Duration kMinTick = std::chrono::milliseconds(200);

TimePoint ValueOr(const std::map<BreakType, TimePoint>& m, const BreakType& k) {
  auto it = m.find(k);
  return it == m.end() ? TimePoint{} : it->second;
}

}  // namespace

std::optional<TimePoint> AbsenceGrace(TimePoint t, Duration a) {
  if (a >= hours(2)) return t + minutes(40);
  if (a >= hours(1)) return t + minutes(35);
  if (a >= minutes(30)) return t + minutes(30);
  if (a >= minutes(15)) return t + minutes(25);
  return std::nullopt;
}

std::string NormalizeLocale(std::string_view locale) {
  const std::string t = ToLowerAscii(TrimSpace(locale));
  return t == "en-us" ? "en-US" : "vi-VN";
}

HealthService::HealthService(const Clock& clock, std::unique_ptr<ActivityTracker> tracker)
    : clock_(clock),
      tracker_(std::move(tracker)),
      policies_(std::make_unique<LearnedBreakPolicies>()),
      ruleEngine_(NewDefaultRuleEngine()),
      stop_ch_(std::make_shared<Signal>()) {
  const TimePoint t = clock_.Now();
  lastSittingBreak_ = lastEyeBreak_ = lastIdleCheck_ = lastWaterBreak_ = t;
}

HealthService::~HealthService() {
  Stop();
  writer_.Shutdown();
  handler_tasks_.WaitIdle(std::chrono::seconds(5));
}

// --- lifecycle ---------------------------------------------------------------

void HealthService::Start() {
  std::lock_guard lifecycle(lifecycle_mu_);
  if (running_) return;
  if (!stop_ch_) stop_ch_ = std::make_shared<Signal>();
  if (tracker_) {
    if (auto st = tracker_->Start(); !st)
      Logf("HealthService.Start tracker: %s", st.error().message.c_str());
  }
  running_ = true;
  loop_thread_ = std::thread([this, stop = stop_ch_] { MonitorLoop(stop); });
}

void HealthService::Stop() {
  std::shared_ptr<Signal> stop;
  std::thread loop;
  {
    std::lock_guard lifecycle(lifecycle_mu_);
    if (!running_) return;
    stop = std::move(stop_ch_);
    stop_ch_.reset();
    running_ = false;
    loop = std::move(loop_thread_);
  }
  stop->Close();
  if (loop.joinable()) loop.join();
  {
    Lock lock(mu_);
    if (appObserver_ && appObserver_->ForceFinalizeCurrentSession())
      status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
  }
  if (tracker_) {
    if (auto st = tracker_->Stop(); !st)
      Logf("HealthService.Stop tracker: %s", st.error().message.c_str());
  }
  // Queued writes land before the final session, which therefore wins.
  if (!writer_.Drain(std::chrono::minutes(1)))
    Log("HealthService.Stop: database writes still pending");
  flushSessionSync();
}

bool HealthService::Running() const {
  std::lock_guard lifecycle(lifecycle_mu_);
  return running_;
}

void HealthService::MonitorLoop(std::shared_ptr<Signal> stop) {
  Duration interval;
  {
    ReadLock lock(mu_);
    interval = tickInterval_;
  }
  auto next = SteadyClock::now() + interval;
  while (true) {
    try {
      compute();
      if (stop->WaitUntil(next)) break;
      Duration current;
      {
        ReadLock lock(mu_);
        current = tickInterval_;
      }
      const auto now = SteadyClock::now();
      if (current != interval) {
        interval = current;
        next = now + interval;
      } else {
        next += interval;
        // Like a periodic timer, missed periods are dropped, not caught up.
        if (next <= now) next = now + interval;
      }
    } catch (const std::exception& e) {
      // Keep ticking: an engine marked running must not stop reminding.
      Logf("HealthService.monitorLoop panic: %s", e.what());
      if (stop->WaitFor(std::chrono::seconds(1))) break;
      next = SteadyClock::now() + interval;
    }
  }
}

void HealthService::compute() {
  Lock lock(mu_);
  try {
    computeLocked(lock);
  } catch (const std::exception& e) {
    Logf("HealthService.compute panic: %s", e.what());
  } catch (...) {
    Logf("HealthService.compute panic: %s", "unknown exception");
  }
}

void HealthService::TriggerCompute() {
  handler_tasks_.Run("trigger_compute", [this] { compute(); });
}

void HealthService::TriggerAlertOnWindowShow() { TriggerCompute(); }

bool HealthService::WaitForHandlers(SteadyClock::duration timeout) {
  return handler_tasks_.WaitIdle(timeout);
}

bool HealthService::DrainWrites(SteadyClock::duration timeout) { return writer_.Drain(timeout); }

void HealthService::PostWrite(std::function<void()> job) { writer_.Post(std::move(job)); }

void HealthService::SetAppObserver(std::unique_ptr<model::AppObserver> observer) {
  Lock lock(mu_);
  appObserver_ = std::move(observer);
  // The classifier's saves join the engine's writes, off the tick.
  if (appObserver_)
    appObserver_->BindWriter([this](std::function<void()> job) { PostWrite(std::move(job)); });
}

// --- storage -------------------------------------------------------------------

void HealthService::LoadFromDB(HealthStore* store, const std::string& user_id) {
  Lock lock(mu_);
  const TimePoint t = clock_.Now();
  // Jobs hold the previous store; let them finish before it may go away.
  // They never take the engine's lock, so waiting here cannot deadlock.
  writer_.Drain(std::chrono::minutes(1));
  store_ = store;
  user_id_ = user_id;
  policies_->Bind(store_, user_id_, NowLocked());
  if (!store_) return;

  if (auto p = store_->LoadProfile(user_id_); !p) {
    Logf("LoadProfile: %s", p.error().message.c_str());
  } else {
    if (!p->DisplayName.empty()) profileDisplayName_ = p->DisplayName;
    if (!p->AgeGroup.empty()) {
      profileAgeGroup_ = p->AgeGroup;
      profileProfession_ = p->Profession;
    }
    if (p->WorkStartHour != 0 || p->WorkEndHour != 0) {
      workStartHour_ = p->WorkStartHour;
      workEndHour_ = p->WorkEndHour;
    }
  }

  if (auto s = store_->LoadSettings(user_id_); !s) {
    Logf("LoadSettings: %s", s.error().message.c_str());
  } else {
    sittingEnabled_ = s->SittingModuleEnabled;
    eyeEnabled_ = s->EyeModuleEnabled;
    stressEnabled_ = s->StressModuleEnabled;
    waterEnabled_ = s->WaterModuleEnabled;
    morningEnabled_ = s->MorningModuleEnabled;
    learningEnabled_ = s->LearningEnabled;
  }

  if (auto loaded = store_->LoadHealthSession(user_id_); !loaded) {
    Logf("LoadHealthSession: %s", loaded.error().message.c_str());
  } else {
    const model::HealthSession& s = *loaded;
    const TimePoint ref = IsZero(s.UpdatedAt) ? s.LastSittingBreak : s.UpdatedAt;
    if (SameLocalDay(ref, t)) {
      standCount_ = s.StandCount;
      eyeBreakCount_ = s.EyeBreakCount;
      totalWorkSeconds_ = s.TotalWorkSeconds;
      ignoreCount_[kBreakEye] = s.EyeIgnoreCount;
      ignoreCount_[kBreakSitting] = s.SittingIgnoreCount;
      ignoreCount_[kBreakStress] = s.StressIgnoreCount;
      ignoreCount_[kBreakWater] = s.WaterIgnoreCount;
      waterStreakDays_ = s.WaterStreakDays;
      waterWeekYear_ = s.WaterWeekYear;
      waterWeekNum_ = s.WaterWeekNum;
      waterWeekTotal_ = s.WaterWeekTotal;
      waterFirstToday_ = s.WaterFirstToday;
      if (!IsZero(s.LastWaterBreak) && SameLocalDay(s.LastWaterBreak, ref))
        lastWaterBreak_ = s.LastWaterBreak;
      if (SameLocalDay(s.LastWaterAlert, ref)) lastAlertTime_[kBreakWater] = s.LastWaterAlert;
      if (SameLocalDay(s.LastStressAlert, ref)) lastAlertTime_[kBreakStress] = s.LastStressAlert;
      // The session row does not hold the water count and the reminder
      // counters, yet every tick rewrites today's statistics row with them:
      // take them from that row so that a restart never lowers them.
      if (auto day = store_->LoadDailyStatsForDate(user_id_, LocalDateString(t)); !day) {
        Logf("LoadDailyStatsForDate: %s", day.error().message.c_str());
      } else if (day->has_value()) {
        const model::DailyHealthStat& d = **day;
        waterCount_ = d.WaterCount;
        reminderShownCount_ = d.ReminderShownCount;
        reminderAcceptCount_ = d.ReminderAcceptCount;
        reminderIgnoreCount_ = d.ReminderIgnoreCount;
        reminderSuppressedCount_ = d.ReminderSuppressedCount;
        // Only the mean latency is stored; count every accept as a sample so
        // the mean carries over unchanged.
        acceptLatencyCount_ = d.AvgAcceptLatencySec > 0 ? d.ReminderAcceptCount : 0;
        acceptLatencySumSec_ =
            static_cast<int64_t>(d.AvgAcceptLatencySec * acceptLatencyCount_ + 0.5);
      }
      const Duration gap = t - ref;
      if (gap < minutes(5) && SameLocalDay(s.LastSittingBreak, ref) &&
          SameLocalDay(s.LastEyeBreak, ref)) {
        lastSittingBreak_ = s.LastSittingBreak;
        lastEyeBreak_ = s.LastEyeBreak;
        if (SameLocalDay(s.LastSittingAlert, ref))
          lastAlertTime_[kBreakSitting] = s.LastSittingAlert;
        if (SameLocalDay(s.LastEyeAlert, ref)) lastAlertTime_[kBreakEye] = s.LastEyeAlert;
      } else {
        lastSittingBreak_ = t;
        lastAlertTime_.erase(kBreakSitting);
        lastAlertTime_.erase(kBreakEye);
        sittingIdleDebt_ = eyeIdleDebt_ = Duration{};
        continuousEngagementStreak_ = Duration{};
        wasAwayLastTick_ = false;
        if (gap >= minutes(30)) {
          ignoreCount_[kBreakEye] = 0;
          ignoreCount_[kBreakSitting] = 0;
        }
        if (auto grace = AbsenceGrace(t, gap)) {
          lastEyeBreak_ = *grace;
          if (*grace > eyeGraceUntil_) eyeGraceUntil_ = *grace;
        } else {
          lastEyeBreak_ = t;
        }
      }
    } else {
      if (CalendarDaysBetween(ref, t) == 1) {
        if (s.WaterFirstToday) {
          waterStreakDays_ = s.WaterStreakDays + 1;
        } else if (s.WaterStreakDays > 0) {
          waterStreakDays_ = s.WaterStreakDays;
        }
      }
      const IsoWeek week = IsoWeekOf(t);
      if (week.year == s.WaterWeekYear && week.week == s.WaterWeekNum) {
        waterWeekTotal_ = s.WaterWeekTotal;
        waterWeekYear_ = s.WaterWeekYear;
        waterWeekNum_ = s.WaterWeekNum;
      }
    }
    lastIdleCheck_ = t;
    lastDay_ = DayOfYear(t);
  }

  if (auto b = store_->LoadBehaviorProfile(user_id_); !b) {
    Logf("LoadBehaviorProfile: %s", b.error().message.c_str());
  } else {
    preferredSittingType_ = b->PreferredBreakType;
    preferredSittingDur_ = b->PreferredDurationSeconds;
    preferredSittingStep_ = b->PreferredSteps;
  }

  behavioralVec_ = store_->LoadBehavioralVector(user_id_);

  if (auto ev = store_->LatestMorningPromptEvent(user_id_); ev && ev->has_value()) {
    const model::MorningPromptRef& m = **ev;
    if (m.PromptDate == LocalDateString(t)) {
      morningShownDate_ = m.PromptDate;
      morningShownAt_ = m.ShownAt;
      morningShownID_ = m.ID;
      if (IsZero(m.ActivationCheckAt) && !IsZero(m.ShownAt) && t < m.ShownAt + minutes(5)) {
        morningObserveID_ = m.ID;
        morningObserveEnd_ = m.ShownAt + minutes(5);
      }
    }
  }

  wasAfterHours_ = IsAfterHours(t, workStartHour_, workEndHour_);
  loadedAt_ = clock_.Now();
}

model::HealthSession HealthService::SessionSnapshotLocked() const {
  model::HealthSession s;
  s.StandCount = standCount_;
  s.EyeBreakCount = eyeBreakCount_;
  s.TotalWorkSeconds = static_cast<int>(totalWorkSeconds_);
  s.LastSittingBreak = lastSittingBreak_;
  s.LastEyeBreak = lastEyeBreak_;
  s.LastSittingAlert = ValueOr(lastAlertTime_, kBreakSitting);
  s.LastEyeAlert = ValueOr(lastAlertTime_, kBreakEye);
  s.LastWaterAlert = ValueOr(lastAlertTime_, kBreakWater);
  s.LastStressAlert = ValueOr(lastAlertTime_, kBreakStress);
  auto count = [&](const BreakType& k) {
    auto it = ignoreCount_.find(k);
    return it == ignoreCount_.end() ? 0 : it->second;
  };
  s.EyeIgnoreCount = count(kBreakEye);
  s.SittingIgnoreCount = count(kBreakSitting);
  s.StressIgnoreCount = count(kBreakStress);
  s.WaterIgnoreCount = count(kBreakWater);
  s.WaterStreakDays = waterStreakDays_;
  s.WaterWeekYear = waterWeekYear_;
  s.WaterWeekNum = waterWeekNum_;
  s.WaterWeekTotal = waterWeekTotal_;
  s.LastWaterBreak = lastWaterBreak_;
  s.WaterFirstToday = waterFirstToday_;
  return s;
}

void HealthService::flushSessionSync() {
  HealthStore* store;
  std::string user;
  model::HealthSession session;
  {
    ReadLock lock(mu_);
    if (!store_ || user_id_.empty()) return;
    store = store_;
    user = user_id_;
    session = SessionSnapshotLocked();
  }
  if (auto st = store->SaveHealthSession(user, session); !st)
    Logf("flushSessionSync: %s", st.error().message.c_str());
}

// --- status and handlers -------------------------------------------------------

HealthStatus HealthService::GetStatus() const {
  ReadLock lock(mu_);
  return status_;
}

alertGateSnapshot HealthService::DebugGateSnapshot() const {
  ReadLock lock(mu_);
  return debugGateSnapshot_;
}

void HealthService::SetAlertHandler(AlertHandler h) {
  Lock lock(mu_);
  alertHandler_ = std::move(h);
}

void HealthService::SetStatusHandler(StatusHandler h) {
  Lock lock(mu_);
  statusHandler_ = std::move(h);
}

void HealthService::SetModeChangeHandler(ModeChangeHandler h) {
  Lock lock(mu_);
  modeChangeHandler_ = std::move(h);
}

void HealthService::PublishLocked(HealthStatus status, std::optional<BreakAlert> alert) {
  if (alert && alertHandler_) {
    handler_tasks_.Run("alert_handler", [h = alertHandler_, a = std::move(*alert)] { h(a); });
  }
  if (statusHandler_) {
    handler_tasks_.Run("status_handler", [h = statusHandler_, st = std::move(status)]() mutable {
      h(std::move(st));
    });
  }
}

void HealthService::emitMode(const std::string& title, const std::string& message) {
  // Called by the tick with the lock held.
  if (!modeChangeHandler_) return;
  if (!IsZero(loadedAt_) && clock_.Now() - loadedAt_ < std::chrono::seconds(60)) return;
  ModeChangeHandler h = modeChangeHandler_;
  ModeEvent ev{title, message};
  handler_tasks_.Run("mode_change_handler", [h, ev] { h(ev); });
}

// --- setters -------------------------------------------------------------------

void HealthService::SetProfile(const std::string& display_name, const std::string& age_group,
                               const std::string& profession) {
  Lock lock(mu_);
  profileDisplayName_ = display_name;
  profileAgeGroup_ = age_group;
  profileProfession_ = profession;
  saveProfileLocked("SaveProfile");
}

void HealthService::saveProfileLocked(const char* what) {
  if (!store_) return;
  // On the background writer: a slow or locked database never holds the
  // engine's lock, so the tick and every reader go on meanwhile.
  PostWrite([store = store_, user = user_id_, what,
             p = model::Profile{profileDisplayName_, profileAgeGroup_, profileProfession_,
                                workStartHour_, workEndHour_}] {
    if (auto st = store->SaveProfile(user, p); !st)
      Logf("%s: %s", what, st.error().message.c_str());
  });
}

model::Profile HealthService::Profile() const {
  ReadLock lock(mu_);
  return {profileDisplayName_, profileAgeGroup_, profileProfession_, workStartHour_, workEndHour_};
}

void HealthService::SetWorkHours(int start_hour, int end_hour) {
  Lock lock(mu_);
  workStartHour_ = start_hour;
  workEndHour_ = end_hour;
  saveProfileLocked("SaveProfile(workHours)");
}

void HealthService::SetLanguage(const std::string& locale) {
  Lock lock(mu_);
  language_ = NormalizeLocale(locale);
  insightLanguage_ = normalizeInsightLocale(locale);
}

std::string HealthService::Language() const {
  ReadLock lock(mu_);
  return language_;
}

void HealthService::SetModuleSettings(bool sitting, bool eye, bool stress, bool water) {
  Lock lock(mu_);
  sittingEnabled_ = sitting;
  eyeEnabled_ = eye;
  stressEnabled_ = stress;
  waterEnabled_ = water;
  auto switch_off = [&](const BreakType& type) {
    busyBreakTypes_.erase(type);
    if (status_.PendingAlert && status_.PendingAlert->Type == type) status_.PendingAlert.reset();
  };
  if (!sitting) {
    switch_off(kBreakSitting);
    status_.NextSittingBreak = 0;
  }
  if (!eye) {
    switch_off(kBreakEye);
    status_.NextEyeBreak = 0;
  }
  if (!stress) switch_off(kBreakStress);
  if (!water) {
    switch_off(kBreakWater);
    status_.NextWaterBreakIn = 0;
  }
}

std::tuple<bool, bool, bool, bool> HealthService::ModuleSettings() const {
  ReadLock lock(mu_);
  return {sittingEnabled_, eyeEnabled_, stressEnabled_, waterEnabled_};
}

void HealthService::SetMorningEnabled(bool enabled) {
  Lock lock(mu_);
  morningEnabled_ = enabled;
  if (!enabled) status_.MorningIntervention.reset();
}

bool HealthService::MorningEnabled() const {
  ReadLock lock(mu_);
  return morningEnabled_;
}

void HealthService::SetLearningEnabled(bool enabled) {
  Lock lock(mu_);
  learningEnabled_ = enabled;
}

void HealthService::RefreshDNDStatusLocked(TimePoint now) {
  const bool active = !IsZero(dndUntil_) && now < dndUntil_;
  status_.DNDActive = active || dndIndefinite_;
  status_.DNDIndefinite = dndIndefinite_;
  // Minutes left, counting a started minute as whole: 60 right after "1h",
  // still 60 half a minute later, 1 in the last minute. (Rounded down plus
  // one, except that an exact whole minute is not counted twice.)
  status_.DNDMinutesLeft =
      active ? static_cast<int>(
                   duration_cast<minutes>(dndUntil_ - now + minutes(1) - Duration(1)).count())
             : 0;
}

void HealthService::SetDNDMode(const std::string& mode) {
  Lock lock(mu_);
  const TimePoint now = NowLocked();
  if (mode == "30m") {
    dndUntil_ = now + minutes(30);
    dndIndefinite_ = false;
  } else if (mode == "1h") {
    dndUntil_ = now + minutes(60);
    dndIndefinite_ = false;
  } else if (mode == "indefinite") {
    dndUntil_ = TimePoint{};
    dndIndefinite_ = true;
  } else if (mode == "off") {
    dndUntil_ = TimePoint{};
    dndIndefinite_ = false;
  } else {
    return;
  }
  RefreshDNDStatusLocked(now);
}

void HealthService::SetNotifierBusy(const BreakType& type, bool busy) {
  Lock lock(mu_);
  if (busy)
    busyBreakTypes_[type] = true;
  else
    busyBreakTypes_.erase(type);
}

bool HealthService::IsNotifierBusy() const {
  ReadLock lock(mu_);
  return !busyBreakTypes_.empty();
}

bool HealthService::IsFullscreenActive() const {
  ActivityTracker* tracker;
  {
    ReadLock lock(mu_);
    tracker = tracker_.get();
  }
  if (!tracker) return false;
  auto fs = tracker->IsFullscreen();
  return fs && *fs;
}

void HealthService::ClearPendingAlert(const BreakType& type) {
  Lock lock(mu_);
  if (status_.PendingAlert && status_.PendingAlert->Type == type) status_.PendingAlert.reset();
}

void HealthService::ClearUnseenAlert(const BreakAlert& alert) {
  Lock lock(mu_);
  if (status_.PendingAlert && status_.PendingAlert->Type == alert.Type)
    status_.PendingAlert.reset();
  // The response event of this very alert is closed without a verdict, so
  // the next alert of the type does not count it as "not taken".
  auto shown = lastAlertByType_.find(alert.Type);
  if (shown != lastAlertByType_.end() && shown->second.Seq == alert.Seq &&
      lastBreakResponseEventID_.count(alert.Type))
    lastBreakResponseResolved_[alert.Type] = true;
}

void HealthService::ClearPendingAlertIfMatches(const BreakAlert& alert) {
  Lock lock(mu_);
  if (status_.PendingAlert && status_.PendingAlert->Seq == alert.Seq) status_.PendingAlert.reset();
}

void HealthService::SetPendingAlertVariant(const BreakAlert& alert, const std::string& variant_id) {
  Lock lock(mu_);
  if (status_.PendingAlert && status_.PendingAlert->Seq == alert.Seq)
    status_.PendingAlert->VariantID = variant_id;
}

void HealthService::SubmitAppFeedback(const std::string& process_name, const std::string& category,
                                      bool confirmed) {
  if (process_name.empty()) return;
  Lock lock(mu_);
  if (appObserver_) appObserver_->SetFeedback(process_name, category, confirmed);
  status_.PendingAppFeedback.reset();
}

void HealthService::ResetAlertTimeForRetry(const BreakType& type, Duration d) {
  Lock lock(mu_);
  lastAlertTime_[type] = NowLocked() - d;
}

// --- screen lock ----------------------------------------------------------------

void HealthService::NotifySessionLock() {
  Lock lock(mu_);
  lockedWithPendingBreak_ = status_.PendingAlert ? status_.PendingAlert->Type : BreakType();
}

void HealthService::NotifySessionUnlock(Duration locked) {
  Lock lock(mu_);
  if (locked < std::chrono::seconds(30)) return;
  const TimePoint now = NowLocked();
  const int threshold = lastSittingThreshold_ > 0 ? lastSittingThreshold_ : 45;
  if (now - lastSittingBreak_ - sittingIdleDebt_ >= minutes(threshold)) ++standCount_;
  status_.PendingAlert.reset();
  for (auto& [type, busy] : busyBreakTypes_) busy = false;
  lastSittingBreak_ = lastEyeBreak_ = now;
  sittingIdleDebt_ = eyeIdleDebt_ = Duration{};
  const BreakType remembered = std::exchange(lockedWithPendingBreak_, BreakType());
  if (remembered == kBreakEye) {
    ignoreCount_[kBreakEye] = 0;
    ++eyeBreakCount_;
    status_.EyeBreakCount = eyeBreakCount_;
    sittingGraceUntil_ = now + minutes(8);
  } else if (remembered == kBreakWater) {
    lastWaterBreak_ = now;
    waterFirstToday_ = true;
    ++waterCount_;
    ++waterWeekTotal_;
    status_.WaterCount = waterCount_;
    ignoreCount_[kBreakWater] = 0;
    lastAlertTime_.erase(kBreakWater);
  } else if (remembered == kBreakSitting) {
    ignoreCount_[kBreakSitting] = 0;
    eyeBreaksSinceSitting_ = 0;
  }
  lastAlertTime_.erase(kBreakSitting);
  lastAlertTime_.erase(kBreakEye);
  wasAwayLastTick_ = false;
  awayStartTime_ = TimePoint{};
  continuousEngagementStreak_ = Duration{};
  lastIdleCheck_ = now;
  if (locked >= minutes(30)) {
    const int k = std::min<int>(3, static_cast<int>(duration_cast<minutes>(locked).count() / 30));
    for (const auto& type : {kBreakEye, kBreakSitting, kBreakWater, kBreakStress}) {
      auto it = ignoreCount_.find(type);
      if (it != ignoreCount_.end() && it->second > 0) it->second = std::max(0, it->second - k);
    }
  }
}

void HealthService::ResetLockTimers() {
  Lock lock(mu_);
  lastSittingBreak_ = lastEyeBreak_ = NowLocked();
  sittingIdleDebt_ = eyeIdleDebt_ = Duration{};
}

// --- test clock -----------------------------------------------------------------

void HealthService::SetDebugTimeOffset(Duration offset) {
  {
    Lock lock(mu_);
    const Duration previous = debug_time_offset_;
    debug_time_offset_ = offset;
    if (previous != offset) {
      const Duration shift = previous - offset;
      lastSittingBreak_ += shift;
      lastEyeBreak_ += shift;
      lastIdleCheck_ += shift;
    }
  }
  compute();
}

void HealthService::SetTickSpeed(double speed) {
  {
    Lock lock(mu_);
    if (speed <= 0) speed = 1;
    Duration d = duration_cast<Duration>(
        std::chrono::duration<double>(std::chrono::duration<double>(kDefaultTick).count() / speed));
    tickInterval_ = std::max(d, Duration(kMinTick));
  }
  compute();
}

Duration HealthService::TickInterval() const {
  ReadLock lock(mu_);
  return tickInterval_;
}

}  // namespace lumivane::engine
