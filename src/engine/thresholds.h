#pragma once

// Personal thresholds and cooldowns: every number of the tick that depends on
// the time of day, the profile and the user's history. Pure functions.

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "engine/policy.h"

namespace lumivane::engine {

struct ThresholdInputs {
  int LocalHour = 0;
  std::string AgeGroup;
  std::string Profession;
  int64_t TotalWorkSeconds = 0;
  bool AfterHours = false;
  // The classifier's own category of the current application session ("" when
  // there is no classifier or no session); the tracker's fallback never counts.
  std::string ClassifierCategory;
  // The eye timing decision, applied when learned.
  eyeTimingDecision EyeTiming;
};

// Sitting threshold Q and eye threshold S in minutes.
struct Thresholds {
  int Sitting = 45;
  int Eye = 20;
};

// Q is kept within 25…65 and S at 15 or more.
Thresholds ComputeThresholds(const ThresholdInputs& in);

// Cooldowns after an alert of each kind.
Duration EyeCooldown(int eye_threshold, int ignore_count, const eyeTimingDecision& timing);
Duration SittingCooldown(int ignore_count, int eye_breaks_since_sitting);
Duration StressCooldown(int ignore_count);
Duration WaterCooldown(int ignore_count);

// Keys per minute that count as deep work for the profession, lowered by up
// to a fifth as the user's deep-focus score grows.
double DeepWorkKeyRate(const std::string& profession, double deep_focus_score);

// Minutes of uninterrupted engagement before a stress break, before any
// learned offset.
int StressEngagementMinutes(const std::string& profession, bool after_hours);

// Drinks per day for the profession.
int WaterGoal(const std::string& profession);

}  // namespace lumivane::engine
