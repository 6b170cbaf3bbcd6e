// Cost of the learned break policies: one decision with the history in
// memory and the situation seen before (every tick asks the stress and
// eye-timing policies), and a full replay of 3,000 events (after the history
// changed).

#include <benchmark/benchmark.h>

#include "common/time_util.h"
#include "engine/learned_break_policies.h"
#include "engine/learned_policy.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine {
namespace {

// A fixed instant keeps event ages the same in every run. Dates and hour buckets are still derived
// in local time, so they depend on the machine's time zone.
const TimePoint kNow = WallClock::from_time_t(1777899600);  // a Monday afternoon

// 3,000 answered events of one type over the last 21 days.
std::vector<model::BreakResponseEvent> History(const std::string& type) {
  const char* answers[] = {"accept", "ignore", "dismiss_fast", "auto_close", "snoozed"};
  const char* actions[] = {type == "eye"      ? "look_far"
                           : type == "stress" ? "breathe"
                                              : "stand",
                           type == "eye" ? "screen_break" : "walk"};
  std::vector<model::BreakResponseEvent> events;
  // The fields cycle with periods 2, 3, 4 and 5, so apart from ID, time, date, hour bucket and
  // latency the mix repeats every 60 events.
  for (int i = 0; i < 3000; ++i) {
    model::BreakResponseEvent e;
    e.ID = "ev" + std::to_string(i);
    e.BreakType = type;
    // The oldest event lies 2,999 * 600 s back, about 20.8 days, which keeps the whole history
    // inside the 21 days.
    e.ShownAt = kNow - seconds(600 * i);  // every 10 minutes, newest first
    e.PromptDate = LocalDateString(e.ShownAt);
    e.HourBucket = breakLearningHourBucket(e.ShownAt);
    e.AppCategory = i % 3 == 0 ? "development" : "browser";
    e.DeepWork = i % 4 == 0;
    e.SuggestedAction = actions[i % 2];
    e.SuggestedDurationSec = 30 + (i % 4) * 20;
    e.SuggestedSteps = i % 2 ? 200 : 0;
    // Uses the same i % 5 as the answer below, so the events without a tone are exactly the
    // "accept" ones.
    e.ToneFamily = i % 5 == 0 ? "" : "steady";
    e.ActionTaken = answers[i % 5];
    // Every third event keeps its default outcome. For the others success follows the action: even
    // i, the first action, succeeds and odd i fails, so the history clearly favours one action.
    if (i % 3) e.SuccessProxy = i % 2 == 0;
    e.ActionLatencySec = i % 30;
    events.push_back(std::move(e));
  }
  return events;
}

// Filling the store and binding happen before the loop and are not timed. The store is declared
// before the policies because they do not own it, so it is destroyed after them.
void BM_PolicyDecisionWarm(benchmark::State& state) {
  testing::FakeStore store;
  for (const char* type : {"sitting", "eye", "stress"})
    for (auto& e : History(type)) store.events.push_back(std::move(e));
  LearnedBreakPolicies policies;
  policies.Bind(&store, "local", kNow);
  const PolicySituation s{"development", true, false, kNow, true};
  const sitting::Recommendation walk{"walk", 120, 200, "breaks.sitting.medium_walk", 0, "medium"};
  TimePoint now = kNow;
  for (auto _ : state) {
    // Copies the situation so that only Now differs between iterations; changing any other field
    // would no longer measure a situation seen before.
    PolicySituation at = s;
    at.Now = now;
    benchmark::DoNotOptimize(policies.chooseStressPolicyDecision("breathe", 60, 50, at));
    benchmark::DoNotOptimize(policies.chooseEyeTimingDecision(at));
    benchmark::DoNotOptimize(policies.chooseSittingPolicyDecision(walk, at));
    now += std::chrono::milliseconds(1);  // time moves, the situation stays
  }
  state.SetLabel("three decisions per iteration");
}
BENCHMARK(BM_PolicyDecisionWarm);

// Calls the replay functions directly on ready-made vectors, with no store or policy object, so
// each iteration works through the full history again. All three histories are built for each run,
// but outside the timed loop.
void BM_Replay3000Events(benchmark::State& state) {
  const auto sitting_events = History("sitting");
  const auto stress_events = History("stress");
  const auto eye_events = History("eye");
  const PolicySituation s{"development", true, false, kNow, true};
  const sitting::Recommendation walk{"walk", 120, 200, "breaks.sitting.medium_walk", 0, "medium"};
  // Selects the policy: 0 sitting, 1 stress, 2 eye timing. A new Arg value needs its own branch in
  // the loop and its own label.
  const int which = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (which == 0)
      benchmark::DoNotOptimize(chooseSittingPolicyFromHistory(walk, s, sitting_events));
    if (which == 1)
      benchmark::DoNotOptimize(chooseStressPolicyFromHistory("breathe", 60, s, stress_events));
    if (which == 2) benchmark::DoNotOptimize(chooseEyeTimingFromHistory(s, eye_events));
  }
  state.SetLabel(which == 0 ? "sitting" : which == 1 ? "stress" : "eye timing");
}
BENCHMARK(BM_Replay3000Events)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace lumivane::engine
