/*
 * Turns the hour, profile and worked time into thresholds in minutes, and ignore counts into waits
 * between alerts. ComputeThresholds sums independent offsets, limits the sums and then applies
 * learned eye timing. Nothing is stored between calls.
 */
#include "engine/thresholds.h"

#include <algorithm>

namespace lumivane::engine {

Thresholds ComputeThresholds(const ThresholdInputs& in) {
  const std::string& job = in.Profession;
  // The early-afternoon dip comes with lower thresholds.
  int q = (in.LocalHour == 14 || in.LocalHour == 15) ? 40 : 45;
  int s = (in.LocalHour == 14 || in.LocalHour == 15) ? 17 : 20;
  if (in.AgeGroup == "46_55") {
    q -= 3;
    s -= 2;
  } else if (in.AgeGroup == "56_plus") {
    q -= 5;
    s -= 3;
  }
  if (job == "trader" || job == "designer" || job == "developer") q += 5;
  const int64_t worked_hours = in.TotalWorkSeconds / 3600;
  // Tested from the longest day down so that one band applies: 7 hours 59 minutes counts as 7 and
  // takes 3 off q and 2 off s.
  if (worked_hours >= 8) {
    q -= 5;
    s -= 3;
  } else if (worked_hours >= 6) {
    q -= 3;
    s -= 2;
  } else if (worked_hours >= 4) {
    q -= 2;
    s -= 1;
  }
  if (in.LocalHour >= 20) {
    q -= 5;
    s -= 2;
  }
  if (in.AfterHours) {
    q += 10;
    s += 5;
  }
  if (job == "banker") s -= 10;
  if (job == "trader") s -= 15;
  if (job == "designer") s -= 10;
  if (job == "developer") s += 5;
  if (in.ClassifierCategory == "development") s -= 2;
  if (in.ClassifierCategory == "master_data") s -= 3;
  // Limits follow the last offset, so sums may pass them on the way: a banker of 56_plus at 21h
  // after nine hours reaches s = 2 and ends at 15.
  q = std::clamp(q, 25, 65);
  s = std::max(s, 15);
  // Starts from the limited value, so +3 lifts a floored 15 to 18.
  if (in.EyeTiming.learned) s = std::max(15, s + in.EyeTiming.thresholdOffsetMin);
  return {q, s};
}

Duration EyeCooldown(int eye_threshold, int ignore_count, const eyeTimingDecision& timing) {
  Duration d = minutes(5 * ignore_count + std::max(eye_threshold + 5, 20));
  if (timing.learned)
    d = std::max(Duration(minutes(15)), d + Duration(minutes(timing.cooldownOffsetMin)));
  return d;
}

Duration SittingCooldown(int ignore_count, int eye_breaks_since_sitting) {
  Duration d = minutes(10 * ignore_count + 10);
  // Without a couple of eye breaks in between, wait longer before asking to
  // stand up again.
  if (eye_breaks_since_sitting < 2) d += minutes(10);
  // Six ignores without eye breaks make 80, cut to 60; no ignores with two eye breaks make 10,
  // raised to 15.
  return std::clamp(d, Duration(minutes(15)), Duration(minutes(60)));
}

Duration StressCooldown(int ignore_count) { return minutes(30 + 5 * ignore_count); }

Duration WaterCooldown(int ignore_count) {
  return std::min(Duration(minutes(30 + 30 * ignore_count)), Duration(hours(2)));
}

double DeepWorkKeyRate(const std::string& profession, double deep_focus_score) {
  double base = 150;
  if (profession == "banker" || profession == "trader") base = 100;
  if (profession == "developer" || profession == "designer") base = 200;
  // Expects a score within 0…1, which is not enforced here: at 1 a developer's 200 becomes 160.
  return (1 - 0.2 * deep_focus_score) * base;
}

int StressEngagementMinutes(const std::string& profession, bool after_hours) {
  int need = 50;
  if (profession == "banker" || profession == "trader") need = 40;
  if (profession == "developer" || profession == "designer") need = 60;
  return after_hours ? need + 10 : need;
}

int WaterGoal(const std::string& profession) {
  if (profession == "nurse" || profession == "doctor" || profession == "teacher") return 10;
  if (profession == "banker" || profession == "trader") return 6;
  return 8;
}

}  // namespace lumivane::engine
