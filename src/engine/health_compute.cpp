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

namespace lumivane::engine {

using std::chrono::duration_cast;

namespace {

// Minutes of a duration, truncated toward zero.
int MinutesOf(Duration d) { return static_cast<int>(duration_cast<minutes>(d).count()); }

int64_t WholeSeconds(Duration d) { return duration_cast<seconds>(d).count(); }

Duration NonNegative(Duration d) { return std::max(d, Duration::zero()); }

// Time since the type's last alert; an alert never issued is infinitely long
// ago.
Duration SinceLastAlert(const std::map<BreakType, TimePoint>& last, const BreakType& type,
                        TimePoint now) {
  auto it = last.find(type);
  if (it == last.end()) return Duration::max();
  return now - it->second;
}

bool Busy(const std::map<BreakType, bool>& busy, const BreakType& type) {
  auto it = busy.find(type);
  return it != busy.end() && it->second;
}

double EMA(double old_value, double target, double alpha) {
  return std::clamp((1 - alpha) * old_value + alpha * target, 0.0, 1.0);
}

}  // namespace

int HealthService::IgnoreCountLocked(const BreakType& type) const {
  auto it = ignoreCount_.find(type);
  return it == ignoreCount_.end() ? 0 : it->second;
}

int HealthService::calculateHealthScore() const {
  return totalHealthScore(totalWorkSeconds_, standCount_, eyeBreakCount_,
                          lastSittingThreshold_ > 0 ? lastSittingThreshold_ : 45,
                          lastEyeThreshold_ > 0 ? lastEyeThreshold_ : 20);
}

void HealthService::decayIgnoreCountsLocked(Duration absence) {
  const int k = std::min(3, MinutesOf(absence) / 30);
  for (const BreakType& type : {kBreakEye, kBreakSitting, kBreakWater, kBreakStress}) {
    auto it = ignoreCount_.find(type);
    if (it != ignoreCount_.end() && it->second > 0) it->second = std::max(0, it->second - k);
  }
}

void HealthService::rollOverDayLocked(TimePoint now) {
  waterStreakDays_ = waterCount_ < 1 ? 0 : waterStreakDays_ + 1;
  totalWorkSeconds_ = 0;
  standCount_ = 0;
  eyeBreakCount_ = 0;
  waterCount_ = 0;
  waterFirstToday_ = false;
  eyeBreaksSinceSitting_ = 0;
  for (auto& [type, count] : ignoreCount_) count = 0;
  reminderShownCount_ = reminderAcceptCount_ = reminderIgnoreCount_ = reminderSuppressedCount_ = 0;
  acceptLatencySumSec_ = 0;
  acceptLatencyCount_ = 0;
  lastAlertShownAt_.clear();
  recentAlertTimes_.clear();
  lastBreakResponseEventID_.clear();
  lastBreakResponseResolved_.clear();
  lastSuppressedAt_.clear();
  morningShownDate_.clear();
  morningShownAt_ = TimePoint{};
  morningShownID_.clear();
  morningObserveID_.clear();
  morningObserveEnd_ = TimePoint{};
  morningWorkTicks_ = 0;
  status_.MorningIntervention.reset();
  dndUntil_ = TimePoint{};
  dndIndefinite_ = false;
  lastDay_ = DayOfYear(now);
}

void HealthService::wakeFromSleepLocked(TimePoint now, TimePoint sleep_start,
                                        int sitting_threshold) {
  const Duration away = IsZero(sleep_start) ? Duration::zero() : now - sleep_start;
  // The stint before sleeping counts as a completed sitting period.
  if (SameLocalDay(sleep_start, now) &&
      MinutesOf(sleep_start - lastSittingBreak_ - sittingIdleDebt_) >= sitting_threshold)
    ++standCount_;
  lastSittingBreak_ = lastEyeBreak_ = lastIdleCheck_ = now;
  sittingIdleDebt_ = eyeIdleDebt_ = Duration::zero();
  continuousEngagementStreak_ = Duration::zero();
  wasAwayLastTick_ = false;
  // The sleep itself was the absence; time away after waking counts from
  // the wake, never across the sleep.
  awayStartTime_ = TimePoint{};
  recentKeyRates_.fill(0);
  keyRateIdx_ = 0;
  recentMorningIdle_.fill(0);
  recentMorningKeys_.fill(0);
  recentMorningClicks_.fill(0);
  recentMorningApps_.fill(std::string());
  morningSignalIdx_ = 0;
  if (away >= minutes(30)) decayIgnoreCountsLocked(away);
  if (auto grace = AbsenceGrace(now, away)) {
    lastEyeBreak_ = *grace;
    if (*grace > eyeGraceUntil_) eyeGraceUntil_ = *grace;
  }
}

void HealthService::persistTickLocked(int health_score) {
  if (!store_ || user_id_.empty()) return;
  HealthStore* store = store_;
  const std::string user = user_id_;
  // The row belongs to the tick's own day, even when the write lands after
  // midnight.
  const std::string stat_date = LocalDateString(NowLocked());
  const model::HealthSession session = SessionSnapshotLocked();
  const int active_minutes = static_cast<int>(totalWorkSeconds_ / 60);
  const int stands = standCount_, eyes = eyeBreakCount_, water = waterCount_;
  const int shown = reminderShownCount_, accepted = reminderAcceptCount_,
            ignored = reminderIgnoreCount_, suppressed = reminderSuppressedCount_;
  const double avg_latency =
      acceptLatencyCount_ == 0
          ? 0.0
          : static_cast<double>(acceptLatencySumSec_) / static_cast<double>(acceptLatencyCount_);
  PostWrite([=] {
    if (auto st = store->SaveHealthSession(user, session); !st)
      Logf("SaveHealthSession: %s", st.error().message.c_str());
    if (auto st = store->UpsertDailyStats(user, stat_date, active_minutes, stands, eyes, water,
                                          shown, accepted, static_cast<double>(health_score),
                                          avg_latency, ignored, suppressed);
        !st)
      Logf("UpsertDailyStats: %s", st.error().message.c_str());
  });
}

void HealthService::computeLocked(Lock& /*lock*/) {
  applyWriteFailuresLocked();
  const TimePoint now = NowLocked();

  // 1. Read the platform.
  const ResumeEvent resume = tracker_ ? tracker_->ConsumePowerResumeEvent() : ResumeEvent{};
  const bool resumed = resume.ok;
  if (resumed && appObserver_ && appObserver_->ForceFinalizeCurrentSession())
    status_.PendingAppFeedback = appObserver_->GetPendingFeedback();
  Duration elapsed = now - lastIdleCheck_;
  if (resumed) {
    elapsed = tickInterval_;
    lastIdleCheck_ = now;
  }
  if (elapsed < Duration(1)) elapsed = tickInterval_;

  int idle = 0;
  std::string tracker_category, app, process;
  bool fullscreen = false;
  int keys = 0, clicks = 0;
  if (tracker_) {
    idle = tracker_->GetIdleTime().value_or(0);
    tracker_category = tracker_->GetActiveAppCategory().value_or(std::string());
    app = tracker_->GetActiveApp().value_or(std::string());
    process = tracker_->GetActiveProcessName();
    fullscreen = tracker_->IsFullscreen().value_or(false);
    std::tie(keys, clicks) = tracker_->GetActivityRate();
  }

  std::string classifier_category;
  if (appObserver_) {
    // A sped-up tick also speeds up the classifier's sense of time.
    Duration feed = elapsed;
    if (tickInterval_ < seconds(30)) {
      const double factor = std::chrono::duration<double>(seconds(30)).count() /
                            std::chrono::duration<double>(tickInterval_).count();
      feed = duration_cast<Duration>(std::chrono::duration<double, Duration::period>(
          static_cast<double>(elapsed.count()) * factor));
    }
    appObserver_->NoteDisplayName(process, app);
    appObserver_->Tick(process, tracker_category, keys, clicks, idle, feed);
    classifier_category = appObserver_->CurrentClassification().Category;
  }
  const std::string category = (classifier_category.empty() || classifier_category == "other")
                                   ? tracker_category
                                   : classifier_category;
  if (classifier_category == "other") classifier_category.clear();

  recentKeyRates_[keyRateIdx_ % 3] = keys;
  keyRateIdx_ = (keyRateIdx_ + 1) % 3;

  // 2. Day and week roll-over.
  const int today = DayOfYear(now);
  if (lastDay_ == 0) lastDay_ = today;
  const IsoWeek week = IsoWeekOf(now);
  if (week.year != waterWeekYear_ || week.week != waterWeekNum_) {
    waterWeekTotal_ = 0;
    waterWeekYear_ = week.year;
    waterWeekNum_ = week.week;
  }
  if (today != lastDay_) rollOverDayLocked(now);

  // 3. Thresholds.
  const bool after_hours = IsAfterHours(now, workStartHour_, workEndHour_);
  const int hour = LocalHour(now);
  const eyeTimingDecision eye_timing = policies_->chooseEyeTimingDecision(
      PolicySituation{category, keys > 50, after_hours, now, learningEnabled_});
  ThresholdInputs threshold_inputs;
  threshold_inputs.LocalHour = hour;
  threshold_inputs.AgeGroup = profileAgeGroup_;
  threshold_inputs.Profession = profileProfession_;
  threshold_inputs.TotalWorkSeconds = totalWorkSeconds_;
  threshold_inputs.AfterHours = after_hours;
  threshold_inputs.ClassifierCategory = classifier_category;
  threshold_inputs.EyeTiming = eye_timing;
  const Thresholds th = ComputeThresholds(threshold_inputs);
  const int Q = th.Sitting, S = th.Eye;
  lastSittingThreshold_ = Q;
  lastEyeThreshold_ = S;

  if (after_hours != wasAfterHours_) {
    const ModeTexts& texts = modeTextsFor(language_);
    const ModeTexts::Notice& notice = after_hours ? texts.AfterHours : texts.WorkHoursBegin;
    emitMode(notice.Title, notice.Message);
    wasAfterHours_ = after_hours;
  }

  // 4. Wake from sleep.
  if (resumed) wakeFromSleepLocked(now, resume.from, Q);

  // 5. Idle accounting. A clock that went backwards counts as no time.
  const Duration U = NonNegative(now - lastIdleCheck_);
  Duration worked{};
  if (idle < 60) {
    worked = U;
  } else if (idle < 180) {
    sittingIdleDebt_ += U * 4 / 10;
    worked = U * 6 / 10;
  } else if (idle < 300) {
    sittingIdleDebt_ += U * 7 / 10;
    worked = U * 3 / 10;
  } else {
    sittingIdleDebt_ += U;
  }
  totalWorkSeconds_ += WholeSeconds(worked);
  sessionWorkSeconds_ += WholeSeconds(worked);
  if (idle >= 90) {
    eyeIdleDebt_ += U;
  } else if (idle >= 30) {
    eyeIdleDebt_ += U / 2;
  }
  lastIdleCheck_ = now;

  // 6. Away from the desk and return.
  const bool present = idle < 300;
  bool returned = false;
  int pre_return_sitting_mins = 0;
  if (!present && !wasAwayLastTick_ && IsZero(awayStartTime_)) awayStartTime_ = now;
  if (present && wasAwayLastTick_) {
    returned = true;
    Duration absence{};
    if (!IsZero(awayStartTime_)) {
      absence = now - awayStartTime_;
      awayStartTime_ = TimePoint{};
    }
    pre_return_sitting_mins = std::max(0, MinutesOf(now - lastSittingBreak_ - sittingIdleDebt_));
    if (pre_return_sitting_mins >= Q) {
      ++standCount_;
      recordBreakSuccessProxy(kBreakSitting, true, now);
    }
    lastSittingBreak_ = now;
    sittingIdleDebt_ = Duration::zero();
    if (absence >= minutes(15)) {
      if (auto grace = AbsenceGrace(now, absence)) {
        lastEyeBreak_ = *grace;
        if (*grace > eyeGraceUntil_) eyeGraceUntil_ = *grace;
      }
      eyeIdleDebt_ = Duration::zero();
    }
    if (absence >= minutes(30)) decayIgnoreCountsLocked(absence);
  }
  if (present) awayStartTime_ = TimePoint{};
  wasAwayLastTick_ = !present;

  // 7. Minutes and levels.
  const int sitting_mins = MinutesOf(NonNegative(now - lastSittingBreak_ - sittingIdleDebt_));
  const int screen_mins = MinutesOf(NonNegative(now - lastEyeBreak_ - eyeIdleDebt_));
  const int water_mins = MinutesOf(now - lastWaterBreak_);
  std::string sitting_risk = sitting::Detector().CalculateRiskLevel(sitting_mins);
  if (sitting_risk == "none" && sitting_mins >= Q) sitting_risk = "low";
  const std::string strain = eyecare::Detector().CalculateStrainLevel(screen_mins, S < 1 ? 20 : S);

  // 8. Status, first part.
  const int health_score = calculateHealthScore();
  status_.SittingMinutes = sitting_mins;
  status_.SittingRisk = sitting_risk;
  status_.NextSittingBreak = sittingEnabled_ ? std::max(0, Q - sitting_mins) : 0;
  status_.ScreenMinutes = screen_mins;
  status_.EyeStrainLevel = strain;
  status_.NextEyeBreak = eyeEnabled_ ? std::max(0, S - screen_mins) : 0;
  status_.IdleSeconds = idle;
  status_.ActiveApp = app;
  status_.AppCategory = category;
  status_.TotalWorkMinutes = static_cast<int>(totalWorkSeconds_ / 60);
  status_.StandCount = standCount_;
  status_.EyeBreakCount = eyeBreakCount_;
  status_.WaterCount = waterCount_;
  status_.WaterStreak = waterStreakDays_;
  status_.WaterGoal = WaterGoal(profileProfession_);
  status_.WaterWeekTotal = waterWeekTotal_;
  status_.NextWaterBreakIn = waterEnabled_ ? std::max(0, 90 - water_mins) : 0;
  status_.HealthScore = health_score;
  if (appObserver_) status_.PendingAppFeedback = appObserver_->GetPendingFeedback();

  // 9. Context.
  const bool deep_work = keys >= DeepWorkKeyRate(profileProfession_, behavioralVec_.DeepFocusScore);
  status_.DeepWork = deep_work;
  // A call the classifier knows as a meeting is a meeting too.
  const bool communication = category == "communication" || category == "meeting";

  const bool switched = !lastActiveProcess_.empty() && lastActiveProcess_ != process;
  appSwitchBits_[appSwitchIdx_ % 20] = switched;
  appSwitchIdx_ = (appSwitchIdx_ + 1) % 20;
  lastActiveProcess_ = process;
  const int switches =
      static_cast<int>(std::count(appSwitchBits_.begin(), appSwitchBits_.end(), true));
  status_.AppSwitchCount10m = switches;
  status_.ActivityScore = idle >= 300 ? 0.0
                                      : 0.4 * std::min(1.0, keys / 80.0) +
                                            0.2 * std::min(1.0, switches / 15.0) +
                                            0.4 * std::max(0.0, 1.0 - idle / 300.0);

  if (communication) {
    if (IsZero(meetingSessionStart_)) meetingSessionStart_ = now;
  } else if (!IsZero(meetingSessionStart_)) {
    lastMeetingDuration_ = now - meetingSessionStart_;
    meetingJustEndedAt_ = now;
    meetingSessionStart_ = TimePoint{};
    // A long meeting rested the eyes from the screen.
    if (lastMeetingDuration_ >= minutes(15)) {
      lastEyeBreak_ = now;
      eyeIdleDebt_ = Duration::zero();
    }
  }
  const int meeting_minutes = communication ? MinutesOf(now - meetingSessionStart_) : 0;
  const bool meeting_just_ended = !IsZero(meetingJustEndedAt_) &&
                                  now - meetingJustEndedAt_ < minutes(3) && meeting_minutes == 0;
  const bool in_meeting = communication && meeting_minutes > 4;

  const bool lunch_return = returned && hour >= 11 && hour <= 13;

  const TimePoint two_hours_ago = now - hours(2), one_hour_ago = now - hours(1);
  recentAlertTimes_.erase(std::remove_if(recentAlertTimes_.begin(), recentAlertTimes_.end(),
                                         [&](TimePoint t) { return t <= two_hours_ago; }),
                          recentAlertTimes_.end());
  const int prompts_last_hour =
      static_cast<int>(std::count_if(recentAlertTimes_.begin(), recentAlertTimes_.end(),
                                     [&](TimePoint t) { return t > one_hour_ago; }));

  const bool engaged = idle < 25 && !(keys < 6 && clicks < 3);
  const int base_need_min = StressEngagementMinutes(profileProfession_, after_hours);
  Duration need = minutes(base_need_min);
  const stressPolicyDecision stress_decision = policies_->chooseStressPolicyDecision(
      "breathe", 60, base_need_min,
      PolicySituation{category, deep_work, after_hours, now, learningEnabled_});
  if (stress_decision.learned)
    need = std::max(Duration(minutes(30)),
                    need + Duration(minutes(stress_decision.thresholdOffsetMin)));
  if (fullscreen || in_meeting || idle >= 25) {
    continuousEngagementStreak_ = Duration::zero();
  } else if (engaged) {
    continuousEngagementStreak_ += U;
  }

  if (!IsZero(dndUntil_) && !(now < dndUntil_)) {
    dndUntil_ = TimePoint{};
    dndIndefinite_ = false;
  }
  const bool dnd_active = dndIndefinite_ || (!IsZero(dndUntil_) && now < dndUntil_);
  RefreshDNDStatusLocked(now);

  // 10. Suppression.
  const bool away_from_desk = idle >= 600;
  const bool hard_suppress = fullscreen || in_meeting || away_from_desk || dnd_active;
  const bool not_extremely_overdue = sitting_mins < Q + 20 && screen_mins < S + 15;
  const bool new_work_session = sessionWorkSeconds_ < 600;
  const bool suppress_breaks =
      hard_suppress || (deep_work && not_extremely_overdue) || new_work_session;
  const bool suppress_stress = hard_suppress || new_work_session || !stressEnabled_;
  const bool engagement_break_ready = sitting_mins < Q && continuousEngagementStreak_ >= need;
  if (suppress_stress && engagement_break_ready) trackSuppressed(kBreakStress, now);
  if (suppress_breaks) {
    if (eyeEnabled_ && screen_mins >= S) trackSuppressed(kBreakEye, now);
    if (sittingEnabled_ && sitting_mins >= Q) trackSuppressed(kBreakSitting, now);
  }

  // 11. Cooldowns and graces.
  const int ignore_eye = IgnoreCountLocked(kBreakEye),
            ignore_sitting = IgnoreCountLocked(kBreakSitting),
            ignore_stress = IgnoreCountLocked(kBreakStress),
            ignore_water = IgnoreCountLocked(kBreakWater);
  const bool eye_cooldown_ready =
      SinceLastAlert(lastAlertTime_, kBreakEye, now) >= EyeCooldown(S, ignore_eye, eye_timing);
  const bool sitting_cooldown_ready = SinceLastAlert(lastAlertTime_, kBreakSitting, now) >
                                      SittingCooldown(ignore_sitting, eyeBreaksSinceSitting_);
  const bool stress_cooldown_ready =
      SinceLastAlert(lastAlertTime_, kBreakStress, now) > StressCooldown(ignore_stress);
  const bool water_cooldown_ready =
      SinceLastAlert(lastAlertTime_, kBreakWater, now) >= WaterCooldown(ignore_water);
  const bool sitting_grace =
      now < sittingGraceUntil_ || (deep_work && now - lastEyeBreak_ < minutes(8));
  const bool eye_grace = now < eyeGraceUntil_;

  // 12. The rule context.
  RuleContext ctx;
  ctx.Now = now;
  ctx.SittingMins = sitting_mins;
  ctx.ScreenMins = screen_mins;
  ctx.PreReturnSittingMins = pre_return_sitting_mins;
  ctx.EngagementStreakMins = MinutesOf(continuousEngagementStreak_);
  ctx.SittingRisk = sitting_risk;
  ctx.EyeStrainLevel = strain;
  ctx.SittingThresholdMet = sitting_mins >= Q;
  ctx.EyeThresholdMet = screen_mins >= S;
  ctx.SittingCooldownReady = sitting_cooldown_ready;
  ctx.EyeCooldownReady = eye_cooldown_ready;
  ctx.StressCooldownReady = stress_cooldown_ready;
  ctx.WaterCooldownReady = water_cooldown_ready;
  ctx.EngagementBreakReady = engagement_break_ready;
  ctx.SuppressBreaks = suppress_breaks;
  ctx.SuppressStress = suppress_stress;
  ctx.SittingGraceActive = sitting_grace;
  ctx.EyeGraceActive = eye_grace;
  ctx.SittingExtremelyOverdue = sitting_mins >= Q + 20;
  ctx.EyeExtremelyOverdue = screen_mins >= S + 15;
  ctx.ExtremelyOverdue = ctx.SittingExtremelyOverdue || ctx.EyeExtremelyOverdue;
  ctx.SittingBusy = Busy(busyBreakTypes_, kBreakSitting);
  ctx.EyeBusy = Busy(busyBreakTypes_, kBreakEye);
  ctx.StressBusy = Busy(busyBreakTypes_, kBreakStress);
  ctx.WaterBusy = Busy(busyBreakTypes_, kBreakWater);
  ctx.SittingEnabled = sittingEnabled_;
  ctx.EyeEnabled = eyeEnabled_;
  ctx.WaterEnabled = waterEnabled_;
  ctx.WaterMinutes = water_mins;
  ctx.WaterThresholdMet = water_mins >= 90;
  ctx.WaterFirstToday = waterFirstToday_;
  ctx.DeepWork = deep_work;
  ctx.InMeeting = in_meeting;
  ctx.MeetingMinutes = meeting_minutes;
  ctx.MeetingJustEnded = meeting_just_ended;
  ctx.LunchReturn = lunch_return;
  ctx.AppSwitchCount10m = switches;
  ctx.PromptsLastHour = prompts_last_hour;
  ctx.DndActive = dnd_active;
  ctx.AfterHours = after_hours;
  ctx.AwayFromDesk = away_from_desk;
  ctx.Fullscreen = fullscreen;
  ctx.AppCategory = category;
  ctx.Profession = profileProfession_;
  ctx.AgeGroup = profileAgeGroup_;
  ctx.IdleSec = idle;
  ctx.KeysPerMin = static_cast<double>(keys);
  ctx.MeetingJustEndedDurationMins = MinutesOf(lastMeetingDuration_);
  ctx.WorkHoursToday = static_cast<int>(totalWorkSeconds_ / 3600);
  ctx.EyeBreaksSinceSitting = eyeBreaksSinceSitting_;
  ctx.IgnoreCountEye = ignore_eye;
  ctx.IgnoreCountSitting = ignore_sitting;
  ctx.IgnoreCountStress = ignore_stress;
  ctx.IgnoreCountWater = ignore_water;

  // 13. The behavioural traits the tick itself observes.
  if (switches > 0)
    behavioralVec_.ContextSwitchLoad =
        EMA(behavioralVec_.ContextSwitchLoad, std::min(1.0, switches / 20.0), 0.05);
  behavioralVec_.DeepFocusScore = EMA(behavioralVec_.DeepFocusScore, deep_work ? 1.0 : 0.0, 0.02);

  // 14. Gate snapshot.
  debugGateSnapshot_ = GateSnapshotFor(ctx, GateExtras{hard_suppress, !new_work_session, Q, S});

  // 15. Choose and issue at most one alert.
  std::optional<BreakAlert> issued;
  const std::vector<Candidate> candidates = ruleEngine_.Evaluate(ctx);
  if (!candidates.empty()) {
    const Candidate& best = candidates.front();
    alertBuildContext build;
    build.SittingMins = sitting_mins;
    build.ScreenMins = screen_mins;
    build.SittingRisk = sitting_risk;
    build.EyeStrainLevel = strain;
    build.DeepWork = deep_work;
    build.AfterHours = after_hours;
    const Duration since_eye_break = now - lastEyeBreak_;
    build.RecentEyeBreak = since_eye_break >= Duration::zero() && since_eye_break < minutes(8);
    build.Now = now;
    build.StressDecision = stress_decision;
    AlertProfile profile;
    profile.AgeGroup = profileAgeGroup_;
    profile.Profession = profileProfession_;
    profile.AppCategory = category;
    profile.PreferredSittingType = preferredSittingType_;
    profile.IgnoreCountSitting = ignore_sitting;
    profile.IgnoreCountEye = ignore_eye;
    profile.IgnoreCountStress = ignore_stress;
    profile.LearningEnabled = learningEnabled_;
    issued = candidateToAlert(best, build, profile, *policies_);
  }
  if (issued) {
    BreakAlert& alert = *issued;
    alert.Seq = nextAlertSeq_++;
    if (alert.Type == kBreakEye) {
      lastAlertTime_[kBreakEye] = now;
      ++eyeBreaksSinceSitting_;
    } else if (alert.Type == kBreakWater) {
      lastAlertTime_[kBreakWater] = now;
    } else if (alert.Type == kBreakStress) {
      lastAlertTime_[kBreakStress] = now;
      continuousEngagementStreak_ = Duration::zero();
    } else if (alert.Type == kBreakSitting) {
      lastAlertTime_[kBreakSitting] = now;
      eyeBreaksSinceSitting_ = 0;
    }
    recordAlertShown(alert, now);
    status_.PendingAlert = alert;
    busyBreakTypes_[alert.Type] = true;
    if (!alertHandler_) busyBreakTypes_.erase(alert.Type);
    if (store_ && !user_id_.empty()) {
      HealthStore* store = store_;
      const std::string user = user_id_;
      if (alert.Type == kBreakEye) {
        PostWrite([store, user, screen_mins, strain] {
          if (auto st = store->LogEyeAlert(user, screen_mins, strain); !st)
            Logf("LogEyeAlert: %s", st.error().message.c_str());
        });
      } else if (alert.Type == kBreakSitting) {
        PostWrite([store, user, sitting_mins, sitting_risk] {
          if (auto st = store->LogSittingAlert(user, sitting_mins, sitting_risk); !st)
            Logf("LogSittingAlert: %s", st.error().message.c_str());
        });
      }
    }
  }

  // 16. Persist the session and the day's counters.
  persistTickLocked(health_score);

  // 17. Morning prompt.
  observeMorningTick(
      MorningTickSignals{now, idle, keys, clicks, category, fullscreen, in_meeting, deep_work});

  // 18. Publish: the alert (when issued) and the status, each on its own
  // background task with its own copy.
  PublishLocked(status_, std::move(issued));
}

}  // namespace lumivane::engine
