/*
 * Adapts the break-alert flow to the Bandit by folding the situation into one context string and
 * passing rewards straight through. Arm ids link the calls: Select hands one out, and Update and
 * CrossReward take one back.
 */
#include "app/bandit_selector.h"

namespace lumivane::app {

std::optional<VariantSelector::Arm> BanditSelector::Select(const std::string& pool_key,
                                                           int variants, const Context& ctx) {
  if (variants <= 0) return std::nullopt;
  const std::string context = learning::ComputeContext(ctx.now, ctx.app_category, ctx.work_hours,
                                                       ctx.deep_work, ctx.interruption_tolerance);
  auto [index, id] = bandit_->Select(pool_key, context, variants);
  // An empty id counts as no pick, the same result as an empty pool.
  if (id.empty()) return std::nullopt;
  return Arm{std::move(id), index};
}

void BanditSelector::Update(const std::string& arm_id, double reward) {
  bandit_->Update(arm_id, reward);
}

void BanditSelector::CrossReward(const std::string& arm_id, const std::string& target_pool_prefix,
                                 double reward) {
  bandit_->CrossReward(arm_id, target_pool_prefix, reward);
}

}  // namespace lumivane::app
