/*
 * Turns elapsed time into a level and a level into a break proposal, for sitting and for eyes. The
 * detectors give whole minutes and rate them; the recommenders look up a fixed proposal by level
 * and then adjust it for age group and profession. Nothing is remembered between calls, so the
 * caller carries the minutes and the level from one step to the next.
 */
#include "engine/recommenders.h"

#include <algorithm>
#include <chrono>

namespace lumivane::engine {

namespace {
// Truncates toward zero: 119 seconds count as 1 minute, and a level is reached only once its last
// minute is complete.
int WholeMinutes(Duration d) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(d).count());
}
}  // namespace

namespace sitting {

// Tested from the top down, so each line needs only its lower bound; "low" is what remains, 30 to
// 59 minutes.
std::string Detector::CalculateRiskLevel(int m) const {
  if (m >= 120) return "critical";
  if (m >= 90) return "high";
  if (m >= 60) return "medium";
  if (m < 30) return "none";
  return "low";
}

int Detector::DetectSittingDuration(TimePoint start, TimePoint now) const {
  return WholeMinutes(now - start);
}

// The minutes are ignored; the level alone decides. The braces fill the struct by position: type,
// seconds, steps, message key, priority, level.
std::optional<Recommendation> Recommender::GenerateRecommendation(int,
                                                                  const std::string& level) const {
  Recommendation r;
  if (level == "low") {
    r = {"stand", 20, 0, "breaks.sitting.low_stand", 40, level};
  } else if (level == "medium") {
    r = {"walk", 60, 40, "breaks.sitting.medium_walk", 60, level};
  } else if (level == "high") {
    r = {"walk", 120, 100, "breaks.sitting.high_walk", 80, level};
  } else if (level == "critical") {
    r = {"walk", 180, 200, "breaks.sitting.critical_walk", 100, level};
  } else {
    return std::nullopt;
  }
  return r;
}

std::optional<Recommendation> Recommender::GenerateRecommendationForProfile(
    int minutes, const std::string& level, const std::string& age_group,
    const std::string& profession) const {
  std::optional<Recommendation> r = GenerateRecommendation(minutes, level);
  if (!r) return r;
  // Older users walk more steps for longer; the factors truncate.
  if (age_group == "18_25") {
    r->Priority -= 5;
  } else if (age_group == "46_55") {
    r->Steps = static_cast<int>(r->Steps * 1.2);
    r->DurationSec = static_cast<int>(r->DurationSec * 1.1);
    r->Priority += 10;
  } else if (age_group == "56_plus") {
    r->Steps = static_cast<int>(r->Steps * 1.4);
    r->DurationSec = static_cast<int>(r->DurationSec * 1.2);
    r->Priority += 20;
  }
  // A trader cannot leave the desk for long.
  if (profession == "trader") {
    // The caps must follow the age scaling, or a capped value could grow again. Example:
    // "critical" for "56_plus" scales to 216 seconds and 280 steps, then a trader gets 60 and 50.
    r->DurationSec = std::min(r->DurationSec, 60);
    r->Steps = std::min(r->Steps, 50);
  }
  if (r->Priority <= 0) r->Priority = 1;
  return r;
}

}  // namespace sitting

namespace eyecare {

std::string Detector::CalculateStrainLevel(int m, int threshold) const {
  // Without this fallback a threshold of 0 would rate even 0 minutes as "high". With a threshold
  // of 25, 24 minutes is "none", 25 "low", 50 "medium" and 75 "high".
  const int t = threshold <= 0 ? 20 : threshold;
  if (m >= 3 * t) return "high";
  if (m >= 2 * t) return "medium";
  if (m < t) return "none";
  return "low";
}

int Detector::DetectScreenTime(TimePoint start, TimePoint now) const {
  return WholeMinutes(now - start);
}

// As for sitting, only the level counts, but this struct has no steps, so the message key comes
// third.
std::optional<Recommendation> Recommender::GenerateRecommendation(int,
                                                                  const std::string& level) const {
  Recommendation r;
  if (level == "low") {
    r = {"look_far", 20, "breaks.eyes.low_look_far", 50, level};
  } else if (level == "medium") {
    r = {"look_far", 20, "breaks.eyes.medium_look_far", 70, level};
  } else if (level == "high") {
    r = {"screen_break", 120, "breaks.eyes.high_break", 90, level};
  } else {
    return std::nullopt;
  }
  return r;
}

std::optional<Recommendation> Recommender::GenerateRecommendationForProfile(
    int minutes, const std::string& level, const std::string& age_group,
    const std::string& profession) const {
  std::optional<Recommendation> r = GenerateRecommendation(minutes, level);
  if (!r) return r;
  if (age_group == "18_25") {
    r->Priority -= 3;
  } else if (age_group == "46_55") {
    r->DurationSec = static_cast<int>(r->DurationSec * 1.2);
    r->Priority += 10;
  } else if (age_group == "56_plus") {
    r->DurationSec = static_cast<int>(r->DurationSec * 1.4);
    r->Priority += 20;
  }
  // Adds to the age adjustment and has no upper limit: "high" for a developer in "46_55" gives 144
  // seconds and priority 90 + 10 + 5 = 105.
  if (profession == "banker" || profession == "trader" || profession == "developer" ||
      profession == "designer")
    r->Priority += 5;
  if (r->Priority <= 0) r->Priority = 1;
  return r;
}

}  // namespace eyecare

}  // namespace lumivane::engine
