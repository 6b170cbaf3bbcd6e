#pragma once

// The stateless sitting and eye detectors and recommenders: levels from
// minutes, and the base break proposal for a level and the user's profile.

#include <optional>
#include <string>

#include "common/clock.h"

namespace lumivane::engine {

namespace sitting {

struct Recommendation {
  std::string Type;  // "stand" or "walk"
  int DurationSec = 0;
  int Steps = 0;
  std::string Message;  // message key
  int Priority = 0;     // informative; the rule's priority decides
  std::string RiskLevel;
};

class Detector {
 public:
  // "none" (< 30), "low", "medium" (>= 60), "high" (>= 90), "critical" (>= 120).
  std::string CalculateRiskLevel(int sitting_minutes) const;
  // Whole minutes from start to now.
  int DetectSittingDuration(TimePoint start, TimePoint now) const;
};

class Recommender {
 public:
  // nullopt for "none" or an unknown level.
  std::optional<Recommendation> GenerateRecommendation(int minutes, const std::string& level) const;
  std::optional<Recommendation> GenerateRecommendationForProfile(
      int minutes, const std::string& level, const std::string& age_group,
      const std::string& profession) const;
};

}  // namespace sitting

namespace eyecare {

struct Recommendation {
  std::string Type;  // "look_far" or "screen_break"
  int DurationSec = 0;
  std::string Message;
  int Priority = 0;
  std::string StrainLevel;
};

class Detector {
 public:
  // With T = threshold (20 when <= 0): "none" (< T), "low", "medium" (>= 2T),
  // "high" (>= 3T).
  std::string CalculateStrainLevel(int screen_minutes, int threshold) const;
  int DetectScreenTime(TimePoint start, TimePoint now) const;
};

class Recommender {
 public:
  std::optional<Recommendation> GenerateRecommendation(int minutes, const std::string& level) const;
  std::optional<Recommendation> GenerateRecommendationForProfile(
      int minutes, const std::string& level, const std::string& age_group,
      const std::string& profession) const;
};

}  // namespace eyecare

}  // namespace lumivane::engine
