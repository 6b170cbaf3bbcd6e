#pragma once

// The break-alert flow's variant selector, backed by the learning Bandit:
// the flow's situation becomes the Bandit's context key.

#include <memory>
#include <optional>
#include <string>

#include "app/flow_seams.h"
#include "learning/bandit.h"

namespace lumivane::app {

class BanditSelector final : public VariantSelector {
 public:
  explicit BanditSelector(std::unique_ptr<learning::Bandit> bandit) : bandit_(std::move(bandit)) {}

  // No arm (default texts) when the pool has no variants.
  std::optional<Arm> Select(const std::string& pool_key, int variants, const Context& ctx) override;
  void Update(const std::string& arm_id, double reward) override;
  void CrossReward(const std::string& arm_id, const std::string& target_pool_prefix,
                   double reward) override;

  learning::Bandit& bandit() { return *bandit_; }

 private:
  std::unique_ptr<learning::Bandit> bandit_;
};

}  // namespace lumivane::app
