/*
 * Runs the registered rules against one context, removes vetoed proposals and ranks the rest.
 * Register calls append to lists that Evaluate only reads, so their order decides ties.
 */
#include "engine/rule_engine.h"

#include <algorithm>

namespace lumivane::engine {

void Engine::Register(const RuleList& rules) {
  rules_.insert(rules_.end(), rules.begin(), rules.end());
}

void Engine::RegisterSuppressRules(const SuppressRuleList& rules) {
  suppress_.insert(suppress_.end(), rules.begin(), rules.end());
}

std::vector<Candidate> Engine::Evaluate(const RuleContext& ctx) const {
  std::vector<Candidate> out;
  for (const auto& rule : rules_) {
    std::optional<Candidate> c = rule->Evaluate(ctx);
    if (!c) continue;
    // Suppress rules see one candidate at a time, and a single veto is enough.
    const bool dropped = std::any_of(suppress_.begin(), suppress_.end(),
                                     [&](const auto& s) { return s->ShouldSuppress(ctx, *c); });
    if (!dropped) out.push_back(std::move(*c));
  }
  // A plain std::sort could reorder equal priorities and change which alert comes first.
  std::stable_sort(out.begin(), out.end(),
                   [](const Candidate& a, const Candidate& b) { return a.Priority > b.Priority; });
  return out;
}

Engine NewDefaultRuleEngine() {
  Engine e;
  e.Register(SittingRules());
  e.Register(EyeRules());
  e.Register(StressRules());
  e.Register(WaterRules());
  e.RegisterSuppressRules(SuppressRules());
  return e;
}

}  // namespace lumivane::engine
