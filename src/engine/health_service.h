#pragma once

// HealthService: the health engine. Holds what the program knows about the
// user's working day, runs a tick every tickInterval and tells the
// application about alerts, fresh statuses and mode changes through handlers
// called on background tasks with their own copies.
//
// Thread safety: every public operation may be called from any thread. One
// reader-writer lock guards all engine state; the tick holds it for writing
// for its whole duration. Handlers are never called with the lock held.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/clock.h"
#include "common/concurrency.h"
#include "common/tasks.h"
#include "engine/activity_tracker.h"
#include "engine/alert_book.h"
#include "engine/alerts.h"
#include "engine/break_timers.h"
#include "engine/break_type.h"
#include "engine/context_rings.h"
#include "engine/day_counters.h"
#include "engine/day_restore.h"
#include "engine/desktop_signals.h"
#include "engine/dnd_state.h"
#include "engine/gate_snapshot.h"
#include "engine/health_insights.h"
#include "engine/health_store.h"
#include "engine/meeting_state.h"
#include "engine/module_switches.h"
#include "engine/morning_intervention.h"
#include "engine/morning_state.h"
#include "engine/policy.h"
#include "engine/records.h"
#include "engine/rule_engine.h"
#include "engine/thresholds.h"
#include "engine/tick_inputs.h"
#include "model/app_observer.h"

namespace lumivane::engine {

struct TickState;

// The signals of a tick the morning prompt looks at.
struct MorningTickSignals {
  TimePoint Now{};
  int IdleSec = 0;
  int KeysPerMin = 0;
  int ClicksPerMin = 0;
  std::string AppCategory;
  bool Fullscreen = false;
  // A call or meeting in front.
  bool Communication = false;
  bool DeepWork = false;
};

using AlertHandler = std::function<void(const BreakAlert&)>;
using StatusHandler = std::function<void(HealthStatus)>;
using ModeChangeHandler = std::function<void(const ModeEvent&)>;

// "en-US" when the trimmed value equals it ignoring case, otherwise "vi-VN".
std::string NormalizeLocale(std::string_view locale);

// The engine's timers and day counters as the debug status shows them.
struct EngineTimers {
  TimePoint LastSittingBreak{}, LastEyeBreak{}, LastWaterBreak{};
  Duration SittingIdleDebt{}, EyeIdleDebt{};
  Duration EngagementStreak{};
  TimePoint SittingGraceUntil{}, EyeGraceUntil{};
  int64_t TotalWorkSeconds = 0, SessionWorkSeconds = 0;
  int IgnoreSitting = 0, IgnoreEye = 0, IgnoreStress = 0, IgnoreWater = 0;
  int ReminderShown = 0, ReminderAccepted = 0, ReminderIgnored = 0, ReminderSuppressed = 0;
  int64_t AcceptLatencySumSec = 0;
  int AcceptLatencyCount = 0;
  int EyeBreaksSinceSitting = 0;
  int SittingThreshold = 0, EyeThreshold = 0;
};

// Writes a day's statistics row through the store.
Status WriteDailyRow(HealthStore& store, const std::string& user_id, const DailyStatsRow& row);

class HealthService {
 public:
  // The engine reads time from clock and the machine from tracker; it owns
  // the tracker. Both must outlive nothing beyond the engine itself.
  HealthService(const Clock& clock, std::unique_ptr<ActivityTracker> tracker);
  ~HealthService();
  HealthService(const HealthService&) = delete;
  HealthService& operator=(const HealthService&) = delete;

  // Starts the tick loop (first tick at once). A second Start does nothing.
  void Start();
  // Stops the loop, waits for it, stops the tracker, lets every queued write
  // land and then saves the session and the day's statistics row, waiting
  // for both. Without a prior Start it does nothing. The engine may be
  // started again.
  void Stop();
  bool Running() const;

  // Binds storage (not owned; must outlive the engine or be unbound with
  // LoadFromDB(nullptr, "")) and restores today's session. Writes still
  // queued for a previous store are finished first.
  void LoadFromDB(HealthStore* store, const std::string& user_id);

  // Installs the application classifier (owned). Without one, the tracker's
  // category is the category of the current work.
  void SetAppObserver(std::unique_ptr<model::AppObserver> observer);

  // Waits until every database write queued so far has run (shutdown,
  // tests). True when drained within the timeout.
  bool DrainWrites(SteadyClock::duration timeout);

  HealthStatus GetStatus() const;
  // Where the desktop's watchers report its do-not-disturb and calls; read
  // at the start of each tick.
  DesktopSignals& desktopSignals() { return desktop_; }
  // Why sitting and eye alerts were or were not ready at the last tick.
  alertGateSnapshot DebugGateSnapshot() const;
  // Id of the last break response event written for the type; "" when none.
  std::string GetLastBreakResponseEventID(const BreakType& type) const;
  model::BehavioralVector GetBehavioralVector() const;

  // The dashboard's health views. They never fail: without storage or on a
  // read error the history is empty and the trends hold only generatedAt.
  // History and trends query the store without the engine's lock.
  HealthInsights GetHealthInsights() const;
  // The newest `days` stored days (7 when days <= 0), newest first.
  std::vector<HealthHistoryEntry> GetRecentHealthHistory(int days) const;
  // Hourly acceptance over the last `days` days (at most 90).
  AnalyticsTrends GetAnalyticsTrends(int days) const;

  // The user's answers to a break alert.
  // The break was taken: counters, timers and the learned traits move.
  void MarkBreakTaken(const BreakType& type);
  // The card went away without the break; classified by how long it stayed.
  void MarkBreakIgnored(const BreakType& type);
  // The break was postponed, or its countdown was skipped.
  void MarkBreakSnoozed(const BreakType& type);
  // The later check's answer for the event shown before the break was taken.
  void RecordSuccessCheck(const BreakType& type, const std::string& event_id, bool success);
  EngineTimers DebugTimers() const;
  // Runs one tick on a new background task.
  void TriggerCompute();
  void TriggerAlertOnWindowShow();

  void SetAlertHandler(AlertHandler h);
  void SetStatusHandler(StatusHandler h);
  void SetModeChangeHandler(ModeChangeHandler h);

  // The profile and work hours change at once; the returned future holds
  // the outcome of storing them (already Ok without a store). A caller that
  // tells the user the change is saved waits on it, holding no lock of ours:
  // the write runs on the background writer, so the tick never waits for it.
  std::future<Status> SetProfile(const std::string& display_name, const std::string& age_group,
                                 const std::string& profession);
  // display name, age group, profession, work start hour, work end hour.
  model::Profile Profile() const;
  std::future<Status> SetWorkHours(int start_hour, int end_hour);
  void SetLanguage(const std::string& locale);
  std::string Language() const;
  void SetModuleSettings(bool sitting, bool eye, bool stress, bool water);
  std::tuple<bool, bool, bool, bool> ModuleSettings() const;
  void SetMorningEnabled(bool enabled);
  bool MorningEnabled() const;
  void SetLearningEnabled(bool enabled);

  // The user's answer to the pending morning prompt: the action value of the
  // chosen button, or dismissed. An answer for any other prompt id is
  // ignored. The activation judgement goes on either way.
  void SubmitMorningIntervention(const std::string& prompt_id, const std::string& value,
                                 bool dismissed);
  // The morning prompt's gates, signals and choices for the debug view.
  Json DebugGetMorningState() const;
  // Forgets today's prompt, the signal ring, the observation, the preview
  // memory and the pending prompt.
  void DebugResetMorningState();
  // A preview prompt for the given type ("" = the profession's default) and
  // mood, not stored and not published; nullopt when no template exists.
  std::optional<MorningInterventionPayload> DebugBuildMorningPayloadForScenario(
      const std::string& type, const std::string& mood);
  // Moves the test clock to today's start hour plus 5 minutes and forgets
  // today's prompt, its observation and the pending prompt; runs one tick.
  void DebugJumpToMorningWindow();

  // Debug backend (debug_service.cpp). The debug status: the status's
  // counters, the learning switch and metrics, the policy snapshots and the
  // last tick's alert gate; read under the lock.
  Json DebugStatus() const;
  Duration DebugTimeOffset() const;
  // Closes the classifier's open application session now; its pending
  // category question (if any) becomes the status's and is returned.
  std::optional<model::AppFeedbackRequest> DebugFinalizeAppSession();
  // Feeds the classifier `minutes` simulated minutes (<= 0: 12) of two
  // 30-second ticks each with idle 0, then closes the session as above.
  // Empty process or category: the tracker's, then "excel.exe" / "other";
  // keys <= 0: 20, clicks <= 0: 15.
  std::optional<model::AppFeedbackRequest> DebugSimulateAppCollection(
      const std::string& process_name, const std::string& category, int keys_per_min,
      int clicks_per_min, int minutes);
  // The stored morning prompts of the last `days` days, newest first, each
  // with its template's job, tone and clusters. Empty without storage; a
  // read error is returned. Reads the store without the engine's lock.
  Result<Json> DebugMorningHistory(int days) const;

  // "30m", "1h", "indefinite" or "off"; anything else changes nothing.
  void SetDNDMode(const std::string& mode);

  void SetNotifierBusy(const BreakType& type, bool busy);
  bool IsNotifierBusy() const;
  bool IsFullscreenActive() const;
  void ClearPendingAlert(const BreakType& type);
  // An alert whose card never reached the user (no helper, failed delivery,
  // notifications off, the type busy, the helper gone): it leaves the status
  // and its response event stays without an outcome.
  void ClearUnseenAlert(const BreakAlert& alert);
  // Clears the pending alert only if it is the very alert given (same issue).
  void ClearPendingAlertIfMatches(const BreakAlert& alert);
  void SetPendingAlertVariant(const BreakAlert& alert, const std::string& variant_id);
  void SubmitAppFeedback(const std::string& process_name, const std::string& category,
                         bool confirmed);
  void ResetAlertTimeForRetry(const BreakType& type, Duration d);

  void NotifySessionLock();
  void NotifySessionUnlock(Duration locked);
  void ResetLockTimers();

  // Test clock: now() = wall clock + offset. Runs one tick on the caller.
  void SetDebugTimeOffset(Duration offset);
  // tickInterval = 30 s / speed (speed <= 0 counts as 1), at least 200 ms.
  // Runs one tick on the caller.
  void SetTickSpeed(double speed);
  Duration TickInterval() const;
  // Runs one tick on the caller's thread (tests, benchmarks).
  void TickForTest() { compute(); }

  // Waits for the handler tasks already started (shutdown, tests).
  bool WaitForHandlers(SteadyClock::duration timeout);

 private:
  using Lock = std::unique_lock<std::shared_mutex>;
  using ReadLock = std::shared_lock<std::shared_mutex>;

  TimePoint NowLocked() const { return clock_.Now() + debug_time_offset_; }
  void MonitorLoop(std::shared_ptr<Signal> stop);
  // One tick; contains its own failures.
  void compute();
  void computeLocked(Lock& lock);

  // The steps of the tick (health_compute.cpp), all with the lock held. The
  // tick's values travel in a TickState (tick_state.h).
  // Compares the wall clock and the boot clock with the last tick's readings;
  // a wall clock that moved more than kWallJumpTolerance beyond the time
  // that passed was set, and the engine's times are shifted by the jump.
  void followWallClockLocked();
  void shiftWallClockLocked(Duration jump);
  TickInputs readPlatformLocked(TimePoint now);
  void rollOverLocked(TimePoint now);
  void startNewDayLocked(TimePoint now);
  void chooseThresholdsLocked(TickState& tick);
  void announceWorkHoursLocked(bool after_hours);
  void wakeFromSleepLocked(TimePoint now, TimePoint sleep_start, int sitting_threshold);
  void advanceTimersLocked(TickState& tick);
  void measureLocked(TickState& tick);
  void updateStatusLocked(const TickState& tick);
  void readContextLocked(TickState& tick);
  void followEngagementLocked(TickState& tick);
  void judgeSuppressionLocked(TickState& tick);
  RuleContext buildRuleContextLocked(const TickState& tick) const;
  void updateTickTraitsLocked(const TickState& tick);
  std::optional<BreakAlert> issueAlertLocked(const RuleContext& ctx, const TickState& tick);
  void logAlertLocked(const BreakAlert& alert, const TickState& tick);
  void persistTickLocked(int health_score);
  // The day's statistics row of the counters as they are now.
  DailyStatsRow dailyRowLocked(int health_score) const;
  int calculateHealthScore() const;

  // Loading (health_service.cpp): the rows, then the pure restore.
  StoredDay readStoredDayLocked(TimePoint t);
  RestorableState restorableLocked() const;
  void applyRestoredLocked(RestorableState restored);

  // Break response events and answers (break_responses.cpp,
  // break_answers.cpp).
  void trackSuppressed(const BreakType& type, TimePoint t);
  void recordAlertShown(const BreakAlert& alert, TimePoint t);
  void createBreakResponseEvent(const BreakAlert& alert, TimePoint shown_at);
  void recordBreakSuccessProxy(const BreakType& type, bool success, TimePoint t);
  void recordBreakAccepted(const BreakType& type, TimePoint t);
  void recordBreakResponseAction(const BreakType& type, const std::string& action,
                                 const std::string& value, TimePoint t);
  void takeSittingBreakLocked(TimePoint t);
  void updateBehavioralVector(const BreakType& type, const std::string& action, double latency);
  void updateBehavioralVectorFalseAccept(const BreakType& type);
  // Queues a save of the whole vector; log_prefix names the failure.
  void SaveBehavioralVectorLocked(const char* log_prefix);
  // Applies what the background writer reported as failed: an event that was
  // never written is not the type's current event; an outcome that was never
  // written leaves the event unresolved.
  void applyWriteFailuresLocked();

  // The morning prompt's part of the tick (morning_service.cpp).
  void observeMorningTick(const MorningTickSignals& signals);
  // Every failing gate in the order they are tested (empty when the prompt
  // may show), without the history read.
  std::vector<std::string> morningBlockReasonsLocked(const MorningTickSignals& signals) const;
  bool shouldShowMorningIntervention(const MorningTickSignals& signals);
  std::optional<MorningInterventionPayload> buildMorningIntervention(TimePoint now,
                                                                     const std::string& mood);
  void showMorningPromptLocked(const MorningInterventionPayload& prompt, TimePoint now);
  void evaluateMorningOutcome(const MorningTickSignals& signals);
  void recordMorningOutcome(const std::string& prompt_id, bool success, TimePoint t);
  // Forgets today's prompt and its observation and takes it off the status.
  void forgetTodaysMorningPromptLocked();
  // Earlier prompts from storage (none without storage or on a read error).
  std::vector<model::MorningPromptEvent> loadMorningPromptEventsLocked(int days);

  // The timers and counters of DebugTimers; mu_ held.
  EngineTimers TimersLocked() const;
  // Writes the session and the day's statistics row on the caller's thread
  // (after the background writer drained); errors are logged.
  void flushSessionSync();
  model::HealthSession SessionSnapshotLocked() const;
  void emitMode(const std::string& title, const std::string& message);
  void RefreshDNDStatusLocked(TimePoint now);
  // Hands copies of the alert (if any) and the status to the installed
  // handlers on background tasks. Called with the lock held.
  void PublishLocked(HealthStatus status, std::optional<BreakAlert> alert);
  // Queues a database write on the background writer.
  void PostWrite(std::function<void()> job);
  // Queues the profile and work hours for saving (lock held).
  std::future<Status> saveProfileLocked(const char* what);

  const Clock& clock_;
  DesktopSignals desktop_;
  mutable std::shared_mutex mu_;

  // Collaborators.
  std::unique_ptr<ActivityTracker> tracker_;
  std::unique_ptr<model::AppObserver> appObserver_;
  std::unique_ptr<BreakPolicies> policies_;
  Engine ruleEngine_;
  HealthStore* store_ = nullptr;
  std::string user_id_;

  // The user's settings.
  ModuleSwitches switches_;
  std::string language_ = "vi-VN";
  // The language of the health insight texts, one of the product's six.
  std::string insightLanguage_ = "vi-VN";
  model::Profile profile_;

  // The day.
  BreakTimers timers_;
  // The thresholds of the last tick (0 before the first).
  Thresholds lastThresholds_{0, 0};
  AlertBook alerts_;
  DayCounters counters_;
  WaterLog water_;
  DndState dnd_;
  MeetingState meeting_;
  ContextRings rings_;
  bool wasAfterHours_ = false;
  // The type of the alert that was up when the session was locked.
  BreakType lockedWithPendingBreak_;
  MorningState morning_;

  // Learned preferences.
  model::BehaviorProfile preferredSitting_;
  model::BehavioralVector behavioralVec_;

  // Output.
  HealthStatus status_;
  alertGateSnapshot debugGateSnapshot_;
  struct Handlers {
    AlertHandler Alert;
    StatusHandler Status;
    ModeChangeHandler ModeChange;
  } handlers_;

  // Timing.
  // Both clocks as the last tick (or the load) read them. The debug time
  // offset is not part of them: a deliberate jump is not a clock being set.
  struct ClockReadings {
    bool Read = false;
    TimePoint Wall{};
    Duration Boot{};
  } clocks_;
  // A wall clock and a boot clock that disagree by more than this between
  // two ticks mean the wall clock was set (smaller drifts are NTP slewing).
  static constexpr Duration kWallJumpTolerance = std::chrono::seconds(60);
  Duration tickInterval_ = std::chrono::seconds(30);
  Duration debug_time_offset_{};
  TimePoint loadedAt_{};

  // Lifecycle, guarded by lifecycle_mu_.
  mutable std::mutex lifecycle_mu_;
  bool running_ = false;
  std::shared_ptr<Signal> stop_ch_;
  std::thread loop_thread_;

  TaskGroup handler_tasks_;

  // Writes the background writer could not complete, for the engine to
  // apply at its next tick. Guarded by its own mutex: the writer never takes
  // the engine's lock.
  struct WriteFailure {
    enum Kind { kEventCreate, kOutcome } kind;
    BreakType type;
    std::string event_id;
    std::string previous_id;
    bool previous_resolved = false;
  };
  std::mutex write_failures_mu_;
  std::vector<WriteFailure> write_failures_;

  // Every database write of the engine, in issue order. Declared last so that
  // it finishes its jobs before anything they touch is destroyed.
  SerialExecutor writer_;
};

}  // namespace lumivane::engine
