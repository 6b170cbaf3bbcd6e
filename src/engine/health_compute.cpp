#include <algorithm>

#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"

namespace lumivane::engine {

// The tick. Reads the platform, keeps do-not-disturb current and publishes
// the status. Timers, thresholds, rules and alert building build on this.
void HealthService::computeLocked(Lock& /*lock*/) {
  const TimePoint now = NowLocked();

  ResumeEvent resume;
  int idle = 0;
  std::string category, app, process;
  bool fullscreen = false;
  std::pair<int, int> rate{0, 0};
  if (tracker_) {
    resume = tracker_->ConsumePowerResumeEvent();
    idle = tracker_->GetIdleTime().value_or(0);
    category = tracker_->GetActiveAppCategory().value_or("");
    app = tracker_->GetActiveApp().value_or("");
    process = tracker_->GetActiveProcessName();
    fullscreen = tracker_->IsFullscreen().value_or(false);
    rate = tracker_->GetActivityRate();
  }
  (void)fullscreen;
  if (resume.ok) lastIdleCheck_ = now;
  recentKeyRates_[keyRateIdx_ % 3] = rate.first;
  keyRateIdx_ = (keyRateIdx_ + 1) % 3;

  if (lastDay_ == 0) lastDay_ = DayOfYear(now);

  const bool after_hours = IsAfterHours(now, workStartHour_, workEndHour_);
  if (after_hours != wasAfterHours_) {
    const bool en = language_ == "en-US";
    if (after_hours) {
      emitMode(en ? "🌙 After hours" : "🌙 Chế độ sau giờ",
               en ? "Alert threshold raised. Feel free to relax."
                  : "Ngưỡng nhắc đã tăng. Bạn có thể thư giãn thoải mái hơn.");
    } else {
      emitMode(en ? "☀️ Work hours begin" : "☀️ Bắt đầu giờ làm việc",
               en ? "Good morning! Lumivane is ready to remind you to take breaks."
                  : "Chào buổi làm việc! Lumivane sẵn sàng nhắc bạn nghỉ đúng lúc.");
    }
    wasAfterHours_ = after_hours;
  }
  if (!IsZero(dndUntil_) && now >= dndUntil_) dndUntil_ = TimePoint{};
  RefreshDNDStatusLocked(now);

  status_.IdleSeconds = idle;
  status_.ActiveApp = app;
  status_.AppCategory = category.empty() ? "other" : category;
  status_.StandCount = standCount_;
  status_.EyeBreakCount = eyeBreakCount_;
  status_.WaterCount = waterCount_;
  status_.WaterStreak = waterStreakDays_;
  status_.WaterWeekTotal = waterWeekTotal_;
  status_.TotalWorkMinutes = static_cast<int>(totalWorkSeconds_ / 60);
  lastIdleCheck_ = now;

  PublishLocked(status_, std::nullopt);
}

}  // namespace lumivane::engine
