/*
 * Runs a background thread that recomputes the health status on a steady tick, while setters and
 * screen-lock events change the same state between ticks. That state is guarded by mu_; starting
 * and stopping have their own lock, lifecycle_mu_. Profile saves go to the background writer and
 * callbacks to handler_tasks_, so a tick does not wait on either. LoadFromDB merges stored rows
 * into memory, and Stop ends the loop, drains queued writes and then saves the last session and
 * daily row itself. Methods ending in Locked expect the caller to hold mu_.
 */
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

// The row, or nullopt after logging why it could not be read.
template <typename T>
std::optional<T> LoggedRow(Result<T> result, const char* what) {
  if (!result) {
    Logf("%s: %s", what, result.error().message.c_str());
    return std::nullopt;
  }
  return std::move(*result);
}

// A break type with no recorded alert yields a zero TimePoint, which is what SessionSnapshotLocked
// then puts in the session.
TimePoint ValueOr(const std::map<BreakType, TimePoint>& m, const BreakType& k) {
  auto it = m.find(k);
  return it == m.end() ? TimePoint{} : it->second;
}

}  // namespace

// Anything but en-us falls back to Vietnamese: " EN-US " gives "en-US", while "en", "en-GB" and an
// empty string give "vi-VN".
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
  // Break times count from construction until LoadFromDB replaces timers_ with restored ones.
  timers_ = BreakTimers::StartingAt(clock_.Now());
}

// Stop returns early if the engine is not running, so the final save happens only for a running
// one. The wait comes last because tasks queued by TriggerCompute capture this and still use the
// members.
HealthService::~HealthService() {
  Stop();
  writer_.Shutdown();
  handler_tasks_.WaitIdle(std::chrono::seconds(5));
}

// --- lifecycle ---------------------------------------------------------------

void HealthService::Start() {
  std::lock_guard lifecycle(lifecycle_mu_);
  if (running_) return;
  // Stop takes the signal away with it. Each run needs a fresh one, since a closed signal would
  // end the new loop at its first wait.
  if (!stop_ch_) stop_ch_ = std::make_shared<Signal>();
  if (tracker_) {
    // A tracker that fails to start is only logged; the loop runs all the same.
    if (auto st = tracker_->Start(); !st)
      Logf("HealthService.Start tracker: %s", st.error().message.c_str());
  }
  running_ = true;
  // The thread holds its own reference to the signal, so it stays valid after Stop has cleared
  // stop_ch_.
  loop_thread_ = std::thread([this, stop = stop_ch_] { MonitorLoop(stop); });
}

void HealthService::Stop() {
  std::shared_ptr<Signal> stop;
  std::thread loop;
  {
    // Signal and thread are claimed under the lifecycle lock but joined outside it, so Running()
    // does not block during a slow shutdown. A second Stop finds running_ false and returns at
    // once, without waiting for the first.
    std::lock_guard lifecycle(lifecycle_mu_);
    if (!running_) return;
    stop = std::move(stop_ch_);
    stop_ch_.reset();
    running_ = false;
    loop = std::move(loop_thread_);
  }
  // Closing the signal wakes the loop from its wait, so the join lasts at most as long as a
  // computation in progress, not a whole tick. mu_ must not be held here, because that computation
  // needs it.
  stop->Close();
  if (loop.joinable()) loop.join();
  {
    // The loop has ended, so no tick can overwrite the feedback request placed in status_ here.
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
  // Deadlines use the steady clock, so changes to the wall clock neither delay nor bunch the
  // ticks.
  auto next = SteadyClock::now() + interval;
  while (true) {
    try {
      // The first computation runs at once, before any wait.
      compute();
      if (stop->WaitUntil(next)) break;
      Duration current;
      {
        ReadLock lock(mu_);
        // The interval is read again only after a wait ends, so a new tick speed applies from the
        // next period; SetTickSpeed calls compute() itself to show an effect sooner.
        current = tickInterval_;
      }
      const auto now = SteadyClock::now();
      if (current != interval) {
        interval = current;
        next = now + interval;
      } else {
        // Stepping from the old deadline keeps the time spent computing from adding up as drift.
        // With 30 s ticks, a deadline of 60 reached at 60.2 leads to 90; reached at 125, the step
        // gives 90, already past, so the next is 155.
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

// Takes mu_ itself, so SetDebugTimeOffset and SetTickSpeed close their lock scope before calling
// it. Exceptions stop here and are logged; whatever computeLocked changed before throwing stays
// changed.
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

// Covers computations queued by TriggerCompute as well as handler calls, since both run through
// handler_tasks_.
bool HealthService::WaitForHandlers(SteadyClock::duration timeout) {
  return handler_tasks_.WaitIdle(timeout);
}

bool HealthService::DrainWrites(SteadyClock::duration timeout) { return writer_.Drain(timeout); }

void HealthService::PostWrite(std::function<void()> job) { writer_.Post(std::move(job)); }

// Passing null removes the observer, and Stop and SubmitAppFeedback then skip it. The bound
// callback captures this, so the observer must not outlive the service that owns it.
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
  // The store is not owned here. Queued jobs keep the raw pointer, so the caller must keep it
  // alive until they have run or another LoadFromDB has drained them.
  store_ = store;
  user_id_ = user_id;
  policies_->Bind(store_, user_id_, NowLocked());
  // With no store the in-memory state stays as it was; only the policies have been rebound.
  if (!store_) return;
  // The current state goes in along with the rows, so RestoreDay has a value to work from where a
  // row could not be read.
  applyRestoredLocked(RestoreDay(restorableLocked(), readStoredDayLocked(t), t));
  // The restored times are the present wall clock's.
  clocks_ = ClockReadings{true, t, clock_.SinceBoot()};
  // Needs the work hours of the restored profile, so it must follow applyRestoredLocked.
  wasAfterHours_ = IsAfterHours(t, profile_.WorkStartHour, profile_.WorkEndHour);
  // Starts the 60-second quiet period that emitMode checks.
  loadedAt_ = clock_.Now();
}

// Needs a non-null store_. Each row is read on its own: a failed read leaves its field empty and
// the others still load.
StoredDay HealthService::readStoredDayLocked(TimePoint t) {
  StoredDay rows;
  rows.Profile = LoggedRow(store_->LoadProfile(user_id_), "LoadProfile");
  rows.Settings = LoggedRow(store_->LoadSettings(user_id_), "LoadSettings");
  rows.Session = LoggedRow(store_->LoadHealthSession(user_id_), "LoadHealthSession");
  // Today's statistics row matters only for a session of today.
  if (rows.Session && SessionIsToday(*rows.Session, t)) {
    auto day = LoggedRow(store_->LoadDailyStatsForDate(user_id_, LocalDateString(t)),
                         "LoadDailyStatsForDate");
    if (day) rows.TodayStats = std::move(*day);
  }
  rows.Behavior = LoggedRow(store_->LoadBehaviorProfile(user_id_), "LoadBehaviorProfile");
  rows.Vector = store_->LoadBehavioralVector(user_id_);
  if (auto ev = store_->LatestMorningPromptEvent(user_id_); ev) rows.LatestMorningPrompt = *ev;
  return rows;
}

// The values are matched by position, so their order must follow the field order of
// RestorableState. applyRestoredLocked is the counterpart; a field added to one belongs in the
// other.
RestorableState HealthService::restorableLocked() const {
  return RestorableState{profile_,          switches_,      timers_,
                         counters_,         water_,         alerts_.LastAlertTime,
                         preferredSitting_, behavioralVec_, morning_.Prompt};
}

void HealthService::applyRestoredLocked(RestorableState r) {
  profile_ = std::move(r.Profile);
  switches_ = r.Switches;
  timers_ = r.Timers;
  counters_ = std::move(r.Counters);
  water_ = r.Water;
  // Only the alert times are replaced; busy flags and response tracking in alerts_ are kept.
  alerts_.LastAlertTime = std::move(r.LastAlertTime);
  preferredSitting_ = std::move(r.PreferredSitting);
  behavioralVec_ = std::move(r.Vector);
  morning_.Prompt = std::move(r.MorningPrompt);
}

model::HealthSession HealthService::SessionSnapshotLocked() const {
  model::HealthSession s;
  s.StandCount = counters_.StandCount;
  s.EyeBreakCount = counters_.EyeBreakCount;
  s.TotalWorkSeconds = static_cast<int>(counters_.TotalWorkSeconds);
  s.LastSittingBreak = timers_.LastSittingBreak;
  s.LastEyeBreak = timers_.LastEyeBreak;
  s.LastSittingAlert = ValueOr(alerts_.LastAlertTime, kBreakSitting);
  s.LastEyeAlert = ValueOr(alerts_.LastAlertTime, kBreakEye);
  s.LastWaterAlert = ValueOr(alerts_.LastAlertTime, kBreakWater);
  s.LastStressAlert = ValueOr(alerts_.LastAlertTime, kBreakStress);
  s.EyeIgnoreCount = counters_.IgnoreCountOf(kBreakEye);
  s.SittingIgnoreCount = counters_.IgnoreCountOf(kBreakSitting);
  s.StressIgnoreCount = counters_.IgnoreCountOf(kBreakStress);
  s.WaterIgnoreCount = counters_.IgnoreCountOf(kBreakWater);
  s.WaterStreakDays = water_.StreakDays;
  s.WaterWeekYear = water_.WeekYear;
  s.WaterWeekNum = water_.WeekNum;
  s.WaterWeekTotal = water_.WeekTotal;
  s.LastWaterBreak = timers_.LastWaterBreak;
  s.WaterFirstToday = water_.FirstToday;
  return s;
}

// Copies everything under one read lock, so session and daily row describe the same moment, then
// writes without the lock. The second write is tried even if the first fails. Without a store or
// user ID nothing is saved.
void HealthService::flushSessionSync() {
  HealthStore* store;
  std::string user;
  model::HealthSession session;
  DailyStatsRow row;
  {
    ReadLock lock(mu_);
    if (!store_ || user_id_.empty()) return;
    store = store_;
    user = user_id_;
    session = SessionSnapshotLocked();
    // The answers given since the last tick (a glass of water, a break) live
    // only in memory until this row is written.
    row = dailyRowLocked(status_.HealthScore);
  }
  if (auto st = store->SaveHealthSession(user, session); !st)
    Logf("flushSessionSync: %s", st.error().message.c_str());
  if (auto st = WriteDailyRow(*store, user, row); !st)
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
  handlers_.Alert = std::move(h);
}

void HealthService::SetStatusHandler(StatusHandler h) {
  Lock lock(mu_);
  handlers_.Status = std::move(h);
}

void HealthService::SetModeChangeHandler(ModeChangeHandler h) {
  Lock lock(mu_);
  handlers_.ModeChange = std::move(h);
}

void HealthService::PublishLocked(HealthStatus status, std::optional<BreakAlert> alert) {
  if (alert && handlers_.Alert) {
    // The task carries its own copy of the handler, so replacing the handler later does not affect
    // calls already queued.
    handler_tasks_.Run("alert_handler", [h = handlers_.Alert, a = std::move(*alert)] { h(a); });
  }
  if (handlers_.Status) {
    handler_tasks_.Run("status_handler", [h = handlers_.Status, st = std::move(status)]() mutable {
      h(std::move(st));
    });
  }
}

void HealthService::emitMode(const std::string& title, const std::string& message) {
  // Called by the tick with the lock held.
  if (!handlers_.ModeChange) return;
  // Mode changes in the first minute after a load are dropped: loaded at 09:00:00, one at 09:00:59
  // is silent and one at 09:01:00 goes out. If nothing was loaded, loadedAt_ is zero and there is
  // no quiet period.
  if (!IsZero(loadedAt_) && clock_.Now() - loadedAt_ < std::chrono::seconds(60)) return;
  ModeChangeHandler h = handlers_.ModeChange;
  ModeEvent ev{title, message};
  handler_tasks_.Run("mode_change_handler", [h, ev] { h(ev); });
}

// --- setters -------------------------------------------------------------------

std::future<Status> HealthService::SetProfile(const std::string& display_name,
                                              const std::string& age_group,
                                              const std::string& profession) {
  Lock lock(mu_);
  profile_.DisplayName = display_name;
  profile_.AgeGroup = age_group;
  profile_.Profession = profession;
  return saveProfileLocked("SaveProfile");
}

std::future<Status> HealthService::saveProfileLocked(const char* what) {
  // std::function needs a copyable callable and std::promise can only be moved, hence the shared
  // pointer.
  auto saved = std::make_shared<std::promise<Status>>();
  std::future<Status> outcome = saved->get_future();
  if (!store_) {
    // With no store the future is ready at once and reports success, so callers need no special
    // case.
    saved->set_value(Ok());
    return outcome;
  }
  // On the background writer: a slow or locked database never holds the
  // engine's lock, so the tick and every reader go on meanwhile.
  PostWrite([store = store_, user = user_id_, what, p = profile_, saved] {
    Status st = store->SaveProfile(user, p);
    if (!st) Logf("%s: %s", what, st.error().message.c_str());
    saved->set_value(std::move(st));
  });
  return outcome;
}

model::Profile HealthService::Profile() const {
  ReadLock lock(mu_);
  return profile_;
}

std::future<Status> HealthService::SetWorkHours(int start_hour, int end_hour) {
  Lock lock(mu_);
  profile_.WorkStartHour = start_hour;
  profile_.WorkEndHour = end_hour;
  return saveProfileLocked("SaveProfile(workHours)");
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
  switches_.Sitting = sitting;
  switches_.Eye = eye;
  switches_.Stress = stress;
  switches_.Water = water;
  // Clears the pending alert only if it is of the type being switched off; an eye alert survives
  // turning water off.
  auto switch_off = [&](const BreakType& type) {
    alerts_.Busy.erase(type);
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
  return {switches_.Sitting, switches_.Eye, switches_.Stress, switches_.Water};
}

void HealthService::SetMorningEnabled(bool enabled) {
  Lock lock(mu_);
  switches_.Morning = enabled;
  if (!enabled) status_.MorningIntervention.reset();
}

bool HealthService::MorningEnabled() const {
  ReadLock lock(mu_);
  return switches_.Morning;
}

void HealthService::SetLearningEnabled(bool enabled) {
  Lock lock(mu_);
  switches_.Learning = enabled;
}

void HealthService::RefreshDNDStatusLocked(TimePoint now) {
  status_.DNDActive = dnd_.Active(now);
  status_.DNDIndefinite = dnd_.Indefinite;
  status_.DNDMinutesLeft = dnd_.MinutesLeft(now);
}

void HealthService::SetDNDMode(const std::string& mode) {
  Lock lock(mu_);
  const TimePoint now = NowLocked();
  // Copies the new state into status_ at once, so GetStatus shows it before the next tick.
  if (dnd_.Set(mode, now)) RefreshDNDStatusLocked(now);
}

void HealthService::SetNotifierBusy(const BreakType& type, bool busy) {
  Lock lock(mu_);
  if (busy)
    alerts_.Busy[type] = true;
  else
    alerts_.Busy.erase(type);
}

bool HealthService::IsNotifierBusy() const {
  ReadLock lock(mu_);
  return !alerts_.Busy.empty();
}

bool HealthService::IsFullscreenActive() const {
  ActivityTracker* tracker;
  {
    // The lock is released before the tracker is asked, so a slow answer does not hold up the
    // tick. A failed query counts as not fullscreen.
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
  auto shown = alerts_.LastAlertByType.find(alert.Type);
  // If the latest alert of this type has Seq 8, a late call for Seq 7 leaves the response event of
  // 8 open.
  if (shown != alerts_.LastAlertByType.end() && shown->second.Seq == alert.Seq &&
      alerts_.ResponseEventID.count(alert.Type))
    alerts_.ResponseResolved[alert.Type] = true;
}

void HealthService::ClearPendingAlertIfMatches(const BreakAlert& alert) {
  Lock lock(mu_);
  // Matching by Seq rather than type keeps a late call for an old alert from removing a newer one
  // of the same type.
  if (status_.PendingAlert && status_.PendingAlert->Seq == alert.Seq) status_.PendingAlert.reset();
}

void HealthService::SetPendingAlertVariant(const BreakAlert& alert, const std::string& variant_id) {
  Lock lock(mu_);
  if (status_.PendingAlert && status_.PendingAlert->Seq == alert.Seq)
    status_.PendingAlert->VariantID = variant_id;
}

void HealthService::SubmitAppFeedback(const std::string& process_name, const std::string& category,
                                      bool confirmed) {
  // An empty name leaves the pending request in place; any other answer clears it, even with no
  // observer set.
  if (process_name.empty()) return;
  Lock lock(mu_);
  if (appObserver_) appObserver_->SetFeedback(process_name, category, confirmed);
  status_.PendingAppFeedback.reset();
}

void HealthService::ResetAlertTimeForRetry(const BreakType& type, Duration d) {
  Lock lock(mu_);
  // Back-dates the last alert: at 10:00 with d of 4 minutes, 09:56 is stored. A larger d makes the
  // alert look older.
  alerts_.LastAlertTime[type] = NowLocked() - d;
}

// --- screen lock ----------------------------------------------------------------

void HealthService::NotifySessionLock() {
  Lock lock(mu_);
  // Each lock overwrites the remembered type, with an empty one if no alert is pending.
  lockedWithPendingBreak_ = status_.PendingAlert ? status_.PendingAlert->Type : BreakType();
}

void HealthService::NotifySessionUnlock(Duration locked) {
  Lock lock(mu_);
  // A lock shorter than 30 seconds is no break: timers, counts and the pending alert stay as they
  // are.
  if (locked < std::chrono::seconds(30)) return;
  const TimePoint now = NowLocked();
  const int threshold = lastThresholds_.Sitting > 0 ? lastThresholds_.Sitting : 45;
  // Must run before RestartAt, which replaces the times it reads. With a threshold of 45, a last
  // break 60 minutes ago and 10 minutes of idle debt, 50 minutes count as sitting and a stand is
  // credited; with 20 minutes of debt, 40 do not.
  if (now - timers_.LastSittingBreak - timers_.SittingIdleDebt >= minutes(threshold))
    ++counters_.StandCount;
  status_.PendingAlert.reset();
  for (auto& [type, busy] : alerts_.Busy) busy = false;
  timers_.RestartAt(now);
  // Reading and clearing in one step means a remembered break is credited once. A remembered
  // stress break matches no branch below and earns no credit.
  const BreakType remembered = std::exchange(lockedWithPendingBreak_, BreakType());
  if (remembered == kBreakEye) {
    counters_.IgnoreCount[kBreakEye] = 0;
    ++counters_.EyeBreakCount;
    status_.EyeBreakCount = counters_.EyeBreakCount;
    timers_.SittingGraceUntil = now + minutes(8);
  } else if (remembered == kBreakWater) {
    timers_.LastWaterBreak = now;
    water_.Drink();
    status_.WaterCount = water_.Count;
    counters_.IgnoreCount[kBreakWater] = 0;
    alerts_.LastAlertTime.erase(kBreakWater);
  } else if (remembered == kBreakSitting) {
    counters_.IgnoreCount[kBreakSitting] = 0;
    counters_.EyeBreaksSinceSitting = 0;
  }
  // Sitting and eye alert times are forgotten after any long enough lock, the water one only when
  // a water break was credited.
  alerts_.LastAlertTime.erase(kBreakSitting);
  alerts_.LastAlertTime.erase(kBreakEye);
  if (locked >= minutes(30)) counters_.DecayIgnoreCounts(locked);
}

void HealthService::ResetLockTimers() {
  Lock lock(mu_);
  // Unlike NotifySessionUnlock, this credits no break and leaves alerts and counts alone.
  timers_.LastSittingBreak = timers_.LastEyeBreak = NowLocked();
  timers_.SittingIdleDebt = timers_.EyeIdleDebt = Duration{};
}

// --- test clock -----------------------------------------------------------------

void HealthService::SetDebugTimeOffset(Duration offset) {
  {
    Lock lock(mu_);
    const Duration previous = debug_time_offset_;
    debug_time_offset_ = offset;
    if (previous != offset) {
      // Going from no offset to 10 minutes gives a shift of -10 minutes, so these three times move
      // 10 minutes into the past; going back to zero reverses it.
      const Duration shift = previous - offset;
      timers_.LastSittingBreak += shift;
      timers_.LastEyeBreak += shift;
      timers_.LastIdleCheck += shift;
    }
  }
  compute();
}

void HealthService::SetTickSpeed(double speed) {
  {
    Lock lock(mu_);
    // Zero or negative speed means normal speed. Speed 2 gives a 15 s tick; above 150 the result
    // would drop below 200 ms and is held there, so the loop cannot spin.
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
