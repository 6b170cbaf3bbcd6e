#pragma once

// Optional collaborators of the popup flows. Each may be absent; the flows
// then behave as without that subsystem.

#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "engine/records.h"

namespace lumivane::app {

// Chooses message variants and learns from rewards.
class VariantSelector {
 public:
  struct Arm {
    std::string id;
    int index = 0;
  };
  struct Context {
    TimePoint now{};
    std::string app_category;
    int work_hours = 0;
    bool deep_work = false;
    double interruption_tolerance = 0.5;
  };
  virtual ~VariantSelector() = default;
  virtual std::optional<Arm> Select(const std::string& pool_key, int variants,
                                    const Context& ctx) = 0;
  virtual void Update(const std::string& arm_id, double reward) = 0;
  // A share of a reward given to the arms of another pool family (pool keys
  // beginning with target_pool_prefix) in the same context as arm_id.
  virtual void CrossReward(const std::string& arm_id, const std::string& target_pool_prefix,
                           double reward) = 0;
};

// The recommendation log: one record per delivered break alert.
class RecommendationLog {
 public:
  virtual ~RecommendationLog() = default;
  virtual Result<std::string> CreateRecommendation(const std::string& trigger_reason,
                                                   const std::string& suggested_type,
                                                   const std::string& quantity_unit,
                                                   double quantity) = 0;
  virtual void AddRecommendationAction(const std::string& id, const std::string& action_type,
                                       const std::string& action_value) = 0;
};

// Forwards a reminder to paired phones. True when the phone alone handles it.
class PhonePush {
 public:
  virtual ~PhonePush() = default;
  virtual bool TrySendBreak(const engine::BreakAlert& alert, const std::string& title,
                            const std::string& body) = 0;
};

}  // namespace lumivane::app
