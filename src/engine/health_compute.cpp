// The tick: one pass that reads the machine, advances the sitting, screen and
// water timers with idle debt, derives the context, decides what to remind
// and publishes the status. Runs with the engine's write lock held; anything
// slow (handlers, database) is handed copies on background tasks.

#include <algorithm>
#include <tuple>

#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"
#include "engine/insight_texts.h"
#include "engine/recommenders.h"
#include "engine/score.h"
#include "engine/thresholds.h"
#include "engine/tick_state.h"

namespace lumivane::engine {

using std::chrono::duration_cast;

namespace {

// Cuts toward zero: 1.9 s gives 1 and -1.9 s gives -1.
int64_t WholeSeconds(Duration d) { return duration_cast<seconds>(d).count(); }

// Moves old_value toward target by the share alpha of the distance: 0.5 with target 1 and alpha
// 0.02 becomes 0.51. The clamp keeps a trait within 0 to 1.
double EMA(double old_value, double target, double alpha) {
  return std::clamp((1 - alpha) * old_value + alpha * target, 0.0, 1.0);
}

// A sped-up tick also speeds up the classifier's sense of time.
Duration ClassifierFeed(Duration elapsed, Duration tick_interval) {
  // Intervals of 30 s or more pass through unchanged. At 5 s the factor is 6, so 5 s of real time
  // reach the classifier as 30 s. The interval must be above zero, as it is the divisor.
  if (tick_interval >= seconds(30)) return elapsed;
  const double factor = std::chrono::duration<double>(seconds(30)).count() /
                        std::chrono::duration<double>(tick_interval).count();
  return duration_cast<Duration>(std::chrono::duration<double, Duration::period>(
      static_cast<double>(elapsed.count()) * factor));
}

}  // namespace

// The steps hand their results on through tick, and later ones read what earlier ones stored, so
// their order matters: thresholds come before the wake and return steps that compare with them,
// and the context before the suppression built on it. The unnamed parameter only makes the caller
// show that it holds the write lock.
void HealthService::computeLocked(Lock& /*lock*/) {
  applyWriteFailuresLocked();
  TickState tick;

  // 1. Read the platform, after following a wall clock that was set and a
  // time zone that changed (the local day and hour follow it from here).
  RefreshLocalTimeZone();
  // Has to run before the time is taken for this tick. Otherwise the new wall time would be
  // compared with remembered times still on the old setting, and the difference would count as
  // elapsed time.
  followWallClockLocked();
  tick.In = readPlatformLocked(NowLocked());
  const TickInputs& in = tick.In;
  rings_.PushKeyRate(in.KeysPerMin);

  // 2. Day and week roll-over.
  rollOverLocked(in.Now);

  // 3. Thresholds.
  chooseThresholdsLocked(tick);

  // 4. Wake from sleep.
  if (in.Resumed) wakeFromSleepLocked(in.Now, in.SleepStart, tick.Th.Sitting);

  // 5–6. Idle accounting; away from the desk and return.
  advanceTimersLocked(tick);

  // 7–8. Minutes, levels and the status.
  measureLocked(tick);
  // Fills only part of status_; readContextLocked adds deep work, call, app switches and activity,
  // and issueAlertLocked the pending alert. The status is published after all of them.
  updateStatusLocked(tick);

  // 9. Context.
  readContextLocked(tick);

  // 10. Suppression.
  judgeSuppressionLocked(tick);

  // 11–12. Cooldowns, graces and the rule context.
  const RuleContext ctx = buildRuleContextLocked(tick);

  // 13. The behavioural traits the tick itself observes.
  updateTickTraitsLocked(tick);

  // 14. Gate snapshot.
  debugGateSnapshot_ = GateSnapshotFor(
      ctx, GateExtras{tick.HardSuppress, !tick.NewWorkSession, tick.Th.Sitting, tick.Th.Eye});

  // 15. Choose and issue at most one alert.
  std::optional<BreakAlert> issued = issueAlertLocked(ctx, tick);

  // 16. Persist the session and the day's counters.
  persistTickLocked(tick.HealthScore);

  // 17. Morning prompt. A meeting is a communication application in front,
  // so either blocks.
  observeMorningTick(MorningTickSignals{
      in.Now, in.IdleSec, in.KeysPerMin, in.ClicksPerMin, in.Category, in.Fullscreen,
      tick.Meeting.InMeeting || in.Category == "communication", tick.DeepWork});

  // 18. Publish: the alert (when issued) and the status, each on its own
  // background task with its own copy.
  PublishLocked(status_, std::move(issued));
}

// Compares how far the wall clock and the boot clock moved since the last tick. The first call has
// nothing to compare with and only stores the readings. They are stored before the tolerance
// check, so each tick is judged against the one before it and small drifts do not add up to a
// jump.
void HealthService::followWallClockLocked() {
  const TimePoint wall = clock_.Now();
  const Duration boot = clock_.SinceBoot();
  const bool had_readings = clocks_.Read;
  // If the wall clock moved 3630 s while the boot clock moved 30 s, the jump is 3600 s. A suspend
  // moves both alike and gives about 0; a clock set back gives a negative jump.
  const Duration jump = (wall - clocks_.Wall) - (boot - clocks_.Boot);
  clocks_ = ClockReadings{true, wall, boot};
  if (!had_readings || (jump <= kWallJumpTolerance && jump >= -kWallJumpTolerance)) return;
  // The wall clock moved without time passing (the boot clock, which also
  // counts suspend, did not see it): the user or time synchronisation set
  // it. That is no time at the desk; every remembered time moves with the
  // clock, so no work or sitting is credited and no cooldown runs out.
  Logf("HealthService: the wall clock was set by %lld s; the timers follow it",
       static_cast<long long>(WholeSeconds(jump)));
  shiftWallClockLocked(jump);
}

// Any new remembered wall time has to be shifted here too, or a clock change would lengthen or
// shorten whatever is measured from it. Plain durations, such as the engagement streak, need no
// shift.
void HealthService::shiftWallClockLocked(Duration jump) {
  timers_.ShiftBy(jump);
  alerts_.ShiftBy(jump);
  dnd_.ShiftBy(jump);
  meeting_.ShiftBy(jump);
  morning_.Prompt.ObserveEnd = ShiftedIfSet(morning_.Prompt.ObserveEnd, jump);
}

// Works without a tracker or a classifier. A reading that fails becomes 0, false or empty; a
// failed idle reading therefore counts as 0 seconds idle, that is, as someone at the desk.
TickInputs HealthService::readPlatformLocked(TimePoint now) {
  TickInputs in;
  in.Now = now;
  const ResumeEvent resume = tracker_ ? tracker_->ConsumePowerResumeEvent() : ResumeEvent{};
  in.Resumed = resume.ok;
  in.SleepStart = resume.from;
  if (in.Resumed && appObserver_ && appObserver_->ForceFinalizeCurrentSession())
    status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
  // After a resume this difference would contain the sleep, so one tick interval is used instead
  // and the idle check restarts from now.
  Duration elapsed = now - timers_.LastIdleCheck;
  if (in.Resumed) {
    elapsed = tickInterval_;
    timers_.LastIdleCheck = now;
  }
  // A zero or negative step, from a clock that stood still or went back a little, also counts as
  // one interval, so the classifier is not fed a step without length.
  if (elapsed < Duration(1)) elapsed = tickInterval_;

  std::string tracker_category;
  if (tracker_) {
    in.IdleSec = tracker_->GetIdleTime().value_or(0);
    tracker_category = tracker_->GetActiveAppCategory().value_or(std::string());
    in.ActiveApp = tracker_->GetActiveApp().value_or(std::string());
    in.ProcessName = tracker_->GetActiveProcessName();
    in.Fullscreen = tracker_->IsFullscreen().value_or(false);
    std::tie(in.KeysPerMin, in.ClicksPerMin) = tracker_->GetActivityRate();
  }

  std::string classifier_category;
  if (appObserver_) {
    appObserver_->NoteDisplayName(in.ProcessName, in.ActiveApp);
    // The classifier is given the tracker's own category, and its verdict is read only after this
    // tick was added, so it already reflects the current sample.
    appObserver_->Tick(in.ProcessName, tracker_category, in.KeysPerMin, in.ClicksPerMin, in.IdleSec,
                       ClassifierFeed(elapsed, tickInterval_));
    classifier_category = appObserver_->CurrentClassification().Category;
  }
  // The classifier's verdict wins unless it is empty or "other". With "design" from the tracker
  // and "other" from the classifier, Category is "design", and ClassifierCategory, which the
  // thresholds use, is not assigned.
  in.Category = (classifier_category.empty() || classifier_category == "other")
                    ? tracker_category
                    : classifier_category;
  if (classifier_category != "other") in.ClassifierCategory = classifier_category;
  in.DesktopDnd = desktop_.DesktopDnd();
  in.InCall = desktop_.InCall();
  return in;
}

// The comparison of dates needs LocalDateString to give text that sorts in day order. Counters
// without a date take today's without a reset, so what they already hold is kept.
void HealthService::rollOverLocked(TimePoint now) {
  const std::string today = LocalDateString(now);
  if (counters_.Date.empty()) counters_.Date = today;
  // A clock set back into a day already left: that day is over and stored,
  // so the counters stay the later day's and keep going to its row.
  if (today < counters_.Date) return;
  water_.FollowWeek(IsoWeekOf(now));
  if (today != counters_.Date) startNewDayLocked(now);
}

// Ends do-not-disturb as well, timed or indefinite: an hour chosen at 23:30 stops at midnight. The
// break timers are left alone, so a sitting stretch runs on across midnight. The new date must be
// stored, or each following tick would start the day again.
void HealthService::startNewDayLocked(TimePoint now) {
  water_.StartNewDay();
  counters_.StartNewDay();
  alerts_.StartNewDay();
  forgetTodaysMorningPromptLocked();
  dnd_ = DndState{};
  counters_.Date = LocalDateString(now);
}

void HealthService::chooseThresholdsLocked(TickState& tick) {
  const TickInputs& in = tick.In;
  tick.AfterHours = IsAfterHours(in.Now, profile_.WorkStartHour, profile_.WorkEndHour);
  tick.LocalHour = LocalHour(in.Now);
  // The second value is the deep work flag, which followEngagementLocked fills from tick.DeepWork.
  // That is not known yet at this step, so a fixed limit of 50 keys a minute is used here.
  tick.EyeTiming = policies_->chooseEyeTimingDecision(PolicySituation{
      in.Category, in.KeysPerMin > 50, tick.AfterHours, in.Now, switches_.Learning});
  ThresholdInputs threshold_inputs;
  threshold_inputs.LocalHour = tick.LocalHour;
  threshold_inputs.AgeGroup = profile_.AgeGroup;
  threshold_inputs.Profession = profile_.Profession;
  threshold_inputs.TotalWorkSeconds = counters_.TotalWorkSeconds;
  threshold_inputs.AfterHours = tick.AfterHours;
  threshold_inputs.ClassifierCategory = in.ClassifierCategory;
  threshold_inputs.EyeTiming = tick.EyeTiming;
  tick.Th = ComputeThresholds(threshold_inputs);
  // Kept beyond the tick for calculateHealthScore, which has no TickState to read from.
  lastThresholds_ = tick.Th;
  if (tick.AfterHours != wasAfterHours_) announceWorkHoursLocked(tick.AfterHours);
}

// Storing the new state here makes the notice go out once for each change and not on each tick.
void HealthService::announceWorkHoursLocked(bool after_hours) {
  const ModeTexts& texts = modeTextsFor(language_);
  const ModeTexts::Notice& notice = after_hours ? texts.AfterHours : texts.WorkHoursBegin;
  emitMode(notice.Title, notice.Message);
  wasAfterHours_ = after_hours;
}

// Settles the time before the sleep, then starts the timers afresh. Sitting since 9:00 with 5
// minutes of idle debt and asleep at 10:00 makes 55 minutes, which counts as a stand at a
// threshold of 45. A sleep that began on an earlier day adds nothing, as the counters already
// belong to the new day.
void HealthService::wakeFromSleepLocked(TimePoint now, TimePoint sleep_start,
                                        int sitting_threshold) {
  // With an unset sleep start the absence is taken as 0, so the ignore counts do not decay.
  const Duration away = IsZero(sleep_start) ? Duration::zero() : now - sleep_start;
  // The stint before sleeping counts as a completed sitting period.
  if (SameLocalDay(sleep_start, now) && MinutesOf(sleep_start - timers_.LastSittingBreak -
                                                  timers_.SittingIdleDebt) >= sitting_threshold)
    ++counters_.StandCount;
  // The sleep itself was the absence; time away after waking counts from
  // the wake, never across the sleep.
  timers_.RestartAt(now);
  // Samples from before the sleep would otherwise be read together with those after it as one run
  // of activity.
  rings_.ClearKeyRates();
  morning_.Signals.Clear();
  if (away >= minutes(30)) counters_.DecayIgnoreCounts(away);
  timers_.ApplyAbsenceGrace(now, away);
}

// Credits the worked part of the step to both the day and the session, then looks for a return to
// the desk. Only the tick on which someone comes back goes past the early exit.
void HealthService::advanceTimersLocked(TickState& tick) {
  const TimePoint now = tick.In.Now;
  const BreakTimers::IdleStep idle = timers_.AccountIdle(tick.In.IdleSec, now);
  tick.Elapsed = idle.Elapsed;
  counters_.TotalWorkSeconds += WholeSeconds(idle.Worked);
  counters_.SessionWorkSeconds += WholeSeconds(idle.Worked);

  // Below 300 seconds of idle time the person counts as present; readContextLocked sets the
  // activity score to 0 at the same limit.
  const std::optional<BreakTimers::Return> back = timers_.TrackPresence(tick.In.IdleSec < 300, now);
  if (!back) return;
  tick.Returned = true;
  tick.PreReturnSittingMins = back->PreReturnSittingMins;
  // An absence after a long enough stretch counts as the break itself, reminder or not: 50 minutes
  // of sitting at a threshold of 45 adds a stand and is recorded as a success for sitting breaks.
  if (back->PreReturnSittingMins >= tick.Th.Sitting) {
    ++counters_.StandCount;
    recordBreakSuccessProxy(kBreakSitting, true, now);
  }
  if (back->Absence >= minutes(30)) counters_.DecayIgnoreCounts(back->Absence);
}

// Runs after the timers have moved, so a stand credited on this tick is already in the score.
// Water time is plain time since the last drink, with no idle debt taken off.
void HealthService::measureLocked(TickState& tick) {
  const TimePoint now = tick.In.Now;
  tick.SittingMins = timers_.SittingMinutes(now);
  tick.ScreenMins = timers_.ScreenMinutes(now);
  tick.WaterMins = MinutesOf(now - timers_.LastWaterBreak);
  tick.SittingRisk = sitting::Detector().CalculateRiskLevel(tick.SittingMins);
  // Thresholds vary with the person and the hour, so one can be reached while the detector still
  // says "none". Without this line TypeGate would report no risk for a stretch that is already
  // due.
  if (tick.SittingRisk == "none" && tick.SittingMins >= tick.Th.Sitting) tick.SittingRisk = "low";
  tick.Strain =
      eyecare::Detector().CalculateStrainLevel(tick.ScreenMins, tick.Th.Eye < 1 ? 20 : tick.Th.Eye);
  tick.HealthScore = calculateHealthScore();
}

void HealthService::updateStatusLocked(const TickState& tick) {
  const TickInputs& in = tick.In;
  const int q = tick.Th.Sitting, s = tick.Th.Eye;
  status_.SittingMinutes = tick.SittingMins;
  status_.SittingRisk = tick.SittingRisk;
  // A module that is switched off and a break that is overdue both show 0: at a threshold of 45,
  // 50 minutes of sitting give max(0, -5).
  status_.NextSittingBreak = switches_.Sitting ? std::max(0, q - tick.SittingMins) : 0;
  status_.ScreenMinutes = tick.ScreenMins;
  status_.EyeStrainLevel = tick.Strain;
  status_.NextEyeBreak = switches_.Eye ? std::max(0, s - tick.ScreenMins) : 0;
  status_.IdleSeconds = in.IdleSec;
  status_.ActiveApp = in.ActiveApp;
  status_.AppCategory = in.Category;
  status_.TotalWorkMinutes = static_cast<int>(counters_.TotalWorkSeconds / 60);
  status_.StandCount = counters_.StandCount;
  status_.EyeBreakCount = counters_.EyeBreakCount;
  status_.Date = counters_.Date;
  status_.WaterCount = water_.Count;
  status_.WaterStreak = water_.StreakDays;
  status_.WaterGoal = WaterGoal(profile_.Profession);
  status_.WaterWeekTotal = water_.WeekTotal;
  // The 90 minutes are the same limit as WaterThresholdMet in buildRuleContextLocked; change both
  // together, or the countdown and the reminder disagree.
  status_.NextWaterBreakIn = switches_.Water ? std::max(0, 90 - tick.WaterMins) : 0;
  status_.HealthScore = tick.HealthScore;
  if (appObserver_) status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
}

void HealthService::readContextLocked(TickState& tick) {
  const TickInputs& in = tick.In;
  const TimePoint now = in.Now;
  // The limit depends on the focus score from earlier ticks; updateTickTraitsLocked adds this
  // tick's result to the score only afterwards.
  tick.DeepWork =
      in.KeysPerMin >= DeepWorkKeyRate(profile_.Profession, behavioralVec_.DeepFocusScore);
  status_.DeepWork = tick.DeepWork;
  // A call the classifier knows as a meeting is a meeting too, and so is a
  // call the desktop reports (a microphone or camera in use).
  const bool communication =
      in.Category == "communication" || in.Category == "meeting" || in.InCall;
  status_.InCall = in.InCall;

  tick.AppSwitches = rings_.PushProcess(in.ProcessName);
  status_.AppSwitchCount10m = tick.AppSwitches;
  // The weights add up to 1 and each part is limited, so the score stays within 0 to 1. With 40
  // keys a minute, 3 switches and 30 s idle it is 0.2 + 0.04 + 0.36 = 0.6.
  status_.ActivityScore = in.IdleSec >= 300 ? 0.0
                                            : 0.4 * std::min(1.0, in.KeysPerMin / 80.0) +
                                                  0.2 * std::min(1.0, tick.AppSwitches / 15.0) +
                                                  0.4 * std::max(0.0, 1.0 - in.IdleSec / 300.0);

  tick.Meeting = meeting_.Advance(communication, now);
  // A long meeting rested the eyes from the screen.
  if (tick.Meeting.LongMeetingEnded) {
    // The idle debt belongs to the stretch that just ended, so it is cleared with it. The screen
    // minutes of this tick were measured earlier; the fresh start shows from the next tick on.
    timers_.LastEyeBreak = now;
    timers_.EyeIdleDebt = Duration::zero();
  }
  // True only on the tick of the return itself, from 11:00 to 13:59 local time.
  tick.LunchReturn = tick.Returned && tick.LocalHour >= 11 && tick.LocalHour <= 13;
  tick.PromptsLastHour = alerts_.PromptsLastHour(now);

  followEngagementLocked(tick);

  dnd_.Expire(now);
  // The desktop's do-not-disturb holds reminders as the program's own does,
  // without changing it.
  tick.DndActive = dnd_.Active(now) || in.DesktopDnd;
  status_.DesktopDnd = in.DesktopDnd;
  RefreshDNDStatusLocked(now);
}

// Needs the meeting and deep work results, so readContextLocked calls it after both. The streak
// has three outcomes: it is reset, it grows, or it stands still. Someone 10 s idle with 2 keys and
// 1 click a minute is neither gone nor engaged, so the streak waits.
void HealthService::followEngagementLocked(TickState& tick) {
  const TickInputs& in = tick.In;
  const bool engaged = in.IdleSec < 25 && !(in.KeysPerMin < 6 && in.ClicksPerMin < 3);
  const int base_need_min = StressEngagementMinutes(profile_.Profession, tick.AfterHours);
  tick.EngagementNeed = minutes(base_need_min);
  tick.StressDecision = policies_->chooseStressPolicyDecision(
      "breathe", 60, base_need_min,
      PolicySituation{in.Category, tick.DeepWork, tick.AfterHours, in.Now, switches_.Learning});
  // A learned offset may shorten the need, but not below 30 minutes: a base of 50 with an offset
  // of -30 gives 20 and is raised to 30. Without a learned decision the base stays as it is.
  if (tick.StressDecision.learned)
    tick.EngagementNeed =
        std::max(Duration(minutes(30)),
                 tick.EngagementNeed + Duration(minutes(tick.StressDecision.thresholdOffsetMin)));
  if (in.Fullscreen || tick.Meeting.InMeeting || in.IdleSec >= 25) {
    timers_.EngagementStreak = Duration::zero();
  } else if (engaged) {
    timers_.EngagementStreak += tick.Elapsed;
  }
}

// Hard suppression holds all breaks. Deep work holds sitting and eye breaks only until one of them
// is far overdue: with thresholds of 45 and 20 it gives way at 65 minutes of sitting or 35 of
// screen time.
void HealthService::judgeSuppressionLocked(TickState& tick) {
  const TickInputs& in = tick.In;
  const int q = tick.Th.Sitting, s = tick.Th.Eye;
  tick.AwayFromDesk = in.IdleSec >= 600;
  tick.HardSuppress =
      in.Fullscreen || tick.Meeting.InMeeting || tick.AwayFromDesk || tick.DndActive;
  const bool not_extremely_overdue = tick.SittingMins < q + 20 && tick.ScreenMins < s + 15;
  // The first 10 worked minutes of a session hold breaks and stress reminders alike.
  tick.NewWorkSession = counters_.SessionWorkSeconds < 600;
  tick.SuppressBreaks =
      tick.HardSuppress || (tick.DeepWork && not_extremely_overdue) || tick.NewWorkSession;
  // Deep work is not among the reasons here, so it does not hold stress reminders.
  tick.SuppressStress = tick.HardSuppress || tick.NewWorkSession || !switches_.Stress;
  // The engagement break stands back once the sitting threshold is reached.
  tick.EngagementBreakReady =
      tick.SittingMins < q && timers_.EngagementStreak >= tick.EngagementNeed;
  if (tick.SuppressStress && tick.EngagementBreakReady) trackSuppressed(kBreakStress, in.Now);
  // Only types that are switched on and past their threshold are recorded as held back; a break
  // that was not yet due was not suppressed.
  if (tick.SuppressBreaks) {
    if (switches_.Eye && tick.ScreenMins >= s) trackSuppressed(kBreakEye, in.Now);
    if (switches_.Sitting && tick.SittingMins >= q) trackSuppressed(kBreakSitting, in.Now);
  }
}

// Only gathers values and changes nothing. It has to follow judgeSuppressionLocked, whose flags it
// copies.
RuleContext HealthService::buildRuleContextLocked(const TickState& tick) const {
  const TickInputs& in = tick.In;
  const TimePoint now = in.Now;
  const int q = tick.Th.Sitting, s = tick.Th.Eye;
  RuleContext ctx;
  ctx.Now = now;
  ctx.SittingMins = tick.SittingMins;
  ctx.ScreenMins = tick.ScreenMins;
  ctx.PreReturnSittingMins = tick.PreReturnSittingMins;
  ctx.EngagementStreakMins = MinutesOf(timers_.EngagementStreak);
  ctx.SittingRisk = tick.SittingRisk;
  ctx.EyeStrainLevel = tick.Strain;
  ctx.SittingThresholdMet = tick.SittingMins >= q;
  ctx.EyeThresholdMet = tick.ScreenMins >= s;
  ctx.IgnoreCountEye = counters_.IgnoreCountOf(kBreakEye);
  ctx.IgnoreCountSitting = counters_.IgnoreCountOf(kBreakSitting);
  ctx.IgnoreCountStress = counters_.IgnoreCountOf(kBreakStress);
  ctx.IgnoreCountWater = counters_.IgnoreCountOf(kBreakWater);
  // Eye and water are ready at exactly the end of their cooldown, while sitting and stress need a
  // moment more, as they compare with > and not >=.
  ctx.EyeCooldownReady =
      alerts_.SinceLastAlert(kBreakEye, now) >= EyeCooldown(s, ctx.IgnoreCountEye, tick.EyeTiming);
  ctx.SittingCooldownReady =
      alerts_.SinceLastAlert(kBreakSitting, now) >
      SittingCooldown(ctx.IgnoreCountSitting, counters_.EyeBreaksSinceSitting);
  ctx.StressCooldownReady =
      alerts_.SinceLastAlert(kBreakStress, now) > StressCooldown(ctx.IgnoreCountStress);
  ctx.WaterCooldownReady =
      alerts_.SinceLastAlert(kBreakWater, now) >= WaterCooldown(ctx.IgnoreCountWater);
  ctx.EngagementBreakReady = tick.EngagementBreakReady;
  ctx.SuppressBreaks = tick.SuppressBreaks;
  ctx.SuppressStress = tick.SuppressStress;
  // In deep work a sitting reminder also waits 8 minutes after an eye break: one at 10:00 keeps
  // the grace active until 10:08.
  ctx.SittingGraceActive =
      now < timers_.SittingGraceUntil || (tick.DeepWork && now - timers_.LastEyeBreak < minutes(8));
  ctx.EyeGraceActive = now < timers_.EyeGraceUntil;
  // The margins of 20 and 15 minutes repeat those in judgeSuppressionLocked. They must stay equal,
  // or breaks could stay suppressed while the rules call them extremely overdue.
  ctx.SittingExtremelyOverdue = tick.SittingMins >= q + 20;
  ctx.EyeExtremelyOverdue = tick.ScreenMins >= s + 15;
  ctx.ExtremelyOverdue = ctx.SittingExtremelyOverdue || ctx.EyeExtremelyOverdue;
  ctx.SittingBusy = alerts_.IsBusy(kBreakSitting);
  ctx.EyeBusy = alerts_.IsBusy(kBreakEye);
  ctx.StressBusy = alerts_.IsBusy(kBreakStress);
  ctx.WaterBusy = alerts_.IsBusy(kBreakWater);
  ctx.SittingEnabled = switches_.Sitting;
  ctx.EyeEnabled = switches_.Eye;
  ctx.WaterEnabled = switches_.Water;
  ctx.WaterMinutes = tick.WaterMins;
  ctx.WaterThresholdMet = tick.WaterMins >= 90;
  ctx.WaterFirstToday = water_.FirstToday;
  ctx.DeepWork = tick.DeepWork;
  ctx.InMeeting = tick.Meeting.InMeeting;
  ctx.MeetingMinutes = tick.Meeting.MeetingMinutes;
  ctx.MeetingJustEnded = tick.Meeting.JustEnded;
  ctx.LunchReturn = tick.LunchReturn;
  ctx.AppSwitchCount10m = tick.AppSwitches;
  ctx.PromptsLastHour = tick.PromptsLastHour;
  ctx.DndActive = tick.DndActive;
  ctx.AfterHours = tick.AfterHours;
  ctx.AwayFromDesk = tick.AwayFromDesk;
  ctx.Fullscreen = in.Fullscreen;
  ctx.AppCategory = in.Category;
  ctx.Profession = profile_.Profession;
  ctx.AgeGroup = profile_.AgeGroup;
  ctx.IdleSec = in.IdleSec;
  ctx.KeysPerMin = static_cast<double>(in.KeysPerMin);
  // Filled on each tick, not only when a meeting ends, so it means something only together with
  // MeetingJustEnded.
  ctx.MeetingJustEndedDurationMins = MinutesOf(meeting_.LastDuration);
  ctx.WorkHoursToday = static_cast<int>(counters_.TotalWorkSeconds / 3600);
  ctx.EyeBreaksSinceSitting = counters_.EyeBreaksSinceSitting;
  return ctx;
}

// Both rates apply per tick, so a shorter tick interval makes the traits move faster in real time.
// A tick without app switches leaves the switch load as it is, while the focus score moves on each
// tick, up or down. From a load of 0.2, 10 switches give 0.95 * 0.2 + 0.05 * 0.5 = 0.215.
void HealthService::updateTickTraitsLocked(const TickState& tick) {
  if (tick.AppSwitches > 0)
    behavioralVec_.ContextSwitchLoad =
        EMA(behavioralVec_.ContextSwitchLoad, std::min(1.0, tick.AppSwitches / 20.0), 0.05);
  behavioralVec_.DeepFocusScore =
      EMA(behavioralVec_.DeepFocusScore, tick.DeepWork ? 1.0 : 0.0, 0.02);
}

// Tries only the first candidate, so the order Evaluate returns decides. If no alert can be built
// from it, the tick ends without one and the next candidate is not tried.
std::optional<BreakAlert> HealthService::issueAlertLocked(const RuleContext& ctx,
                                                          const TickState& tick) {
  const TimePoint now = tick.In.Now;
  const std::vector<Candidate> candidates = ruleEngine_.Evaluate(ctx);
  if (candidates.empty()) return std::nullopt;
  alertBuildContext build;
  build.SittingMins = tick.SittingMins;
  build.ScreenMins = tick.ScreenMins;
  build.SittingRisk = tick.SittingRisk;
  build.EyeStrainLevel = tick.Strain;
  build.DeepWork = tick.DeepWork;
  build.AfterHours = tick.AfterHours;
  const Duration since_eye_break = now - timers_.LastEyeBreak;
  // The lower bound keeps an eye break that lies after now from counting as recent.
  build.RecentEyeBreak = since_eye_break >= Duration::zero() && since_eye_break < minutes(8);
  build.Now = now;
  build.StressDecision = tick.StressDecision;
  AlertProfile profile;
  profile.AgeGroup = profile_.AgeGroup;
  profile.Profession = profile_.Profession;
  profile.AppCategory = tick.In.Category;
  profile.PreferredSittingType = preferredSitting_.PreferredBreakType;
  profile.IgnoreCountSitting = ctx.IgnoreCountSitting;
  profile.IgnoreCountEye = ctx.IgnoreCountEye;
  profile.IgnoreCountStress = ctx.IgnoreCountStress;
  profile.LearningEnabled = switches_.Learning;
  std::optional<BreakAlert> issued =
      candidateToAlert(candidates.front(), build, profile, *policies_);
  if (!issued) return std::nullopt;

  BreakAlert& alert = *issued;
  // The number is taken only once an alert exists, so a failed build leaves no gap in the
  // sequence.
  alert.Seq = alerts_.NextSeq++;
  // Starts the cooldown that buildRuleContextLocked checks on later ticks.
  alerts_.LastAlertTime[alert.Type] = now;
  if (alert.Type == kBreakEye) {
    ++counters_.EyeBreaksSinceSitting;
  } else if (alert.Type == kBreakStress) {
    // The streak has to build up again from zero before the next engagement break.
    timers_.EngagementStreak = Duration::zero();
  } else if (alert.Type == kBreakSitting) {
    counters_.EyeBreaksSinceSitting = 0;
  }
  recordAlertShown(alert, now);
  status_.PendingAlert = alert;
  // Busy tells the rules that an alert of this type is still being handled. With no alert handler
  // set, nobody takes it up, so the mark is removed at once.
  alerts_.Busy[alert.Type] = true;
  if (!handlers_.Alert) alerts_.Busy.erase(alert.Type);
  logAlertLocked(alert, tick);
  return issued;
}

// The tasks run after the lock is released, so they capture copies and touch no member. The store
// is captured as a bare pointer and must outlive the queued writes. Only eye and sitting alerts
// are logged here.
void HealthService::logAlertLocked(const BreakAlert& alert, const TickState& tick) {
  if (!store_ || user_id_.empty()) return;
  HealthStore* store = store_;
  const std::string user = user_id_;
  if (alert.Type == kBreakEye) {
    PostWrite([store, user, screen_mins = tick.ScreenMins, strain = tick.Strain] {
      if (auto st = store->LogEyeAlert(user, screen_mins, strain); !st)
        Logf("LogEyeAlert: %s", st.error().message.c_str());
    });
  } else if (alert.Type == kBreakSitting) {
    PostWrite([store, user, sitting_mins = tick.SittingMins, risk = tick.SittingRisk] {
      if (auto st = store->LogSittingAlert(user, sitting_mins, risk); !st)
        Logf("LogSittingAlert: %s", st.error().message.c_str());
    });
  }
}

// Uses the thresholds of the last tick, and 45 and 20 minutes as long as none have been chosen.
int HealthService::calculateHealthScore() const {
  return totalHealthScore(counters_.TotalWorkSeconds, counters_.StandCount, counters_.EyeBreakCount,
                          lastThresholds_.Sitting > 0 ? lastThresholds_.Sitting : 45,
                          lastThresholds_.Eye > 0 ? lastThresholds_.Eye : 20);
}

// Session and row are snapshots taken under the lock. The lambda names only locals; naming a
// member in it would capture this and read live state without the lock. The two writes are
// independent: if the session fails to save, the day's row is still written.
void HealthService::persistTickLocked(int health_score) {
  if (!store_ || user_id_.empty()) return;
  HealthStore* store = store_;
  const std::string user = user_id_;
  const model::HealthSession session = SessionSnapshotLocked();
  const DailyStatsRow row = dailyRowLocked(health_score);
  PostWrite([=] {
    if (auto st = store->SaveHealthSession(user, session); !st)
      Logf("SaveHealthSession: %s", st.error().message.c_str());
    if (auto st = WriteDailyRow(*store, user, row); !st)
      Logf("UpsertDailyStats: %s", st.error().message.c_str());
  });
}

DailyStatsRow HealthService::dailyRowLocked(int health_score) const {
  // The row belongs to the counters' own day: even when the write lands after
  // midnight, and never to an earlier day the clock was set back into.
  const std::string date = counters_.Date.empty() ? LocalDateString(NowLocked()) : counters_.Date;
  return DailyRowOf(date, counters_, water_, health_score);
}

// Takes everything from the row and touches no engine state, so a background task can call it
// without the lock. The values go by position, so their order must follow UpsertDailyStats.
Status WriteDailyRow(HealthStore& store, const std::string& user_id, const DailyStatsRow& row) {
  return store.UpsertDailyStats(user_id, row.StatDate, row.ActiveMinutes, row.StandCount,
                                row.EyeBreakCount, row.WaterCount, row.Shown, row.Accepted,
                                row.HealthScore, row.AvgAcceptLatencySec, row.Ignored,
                                row.Suppressed);
}

}  // namespace lumivane::engine
