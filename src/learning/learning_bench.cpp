// Cost of one selection over a pool of six variants, with ordinary and with
// the worst Beta parameters, and memory over 100,000 selections and updates.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "learning/bandit.h"

namespace lumivane::learning {
namespace {

// Resident set size in KiB from /proc/self/statm.
long RssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages_total = 0, pages_resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &pages_total, &pages_resident);
  std::fclose(f);
  return n == 2 ? pages_resident * 4 : -1;
}

class PresetArms final : public ArmStore {
 public:
  std::vector<Arm> arms;
  Result<std::vector<Arm>> LoadArms() override { return arms; }
  void SaveArm(const Arm&) override {}
};

const char kPool[] = "eye:care:look_far";
const char kContext[] = "14-16:development:deep:medium:mid";

// Six arms in the context, all with the given posterior.
void BM_Select6(benchmark::State& state) {
  const double alpha = static_cast<double>(state.range(0)) / 10;
  const double beta = static_cast<double>(state.range(1)) / 10;
  PresetArms store;
  for (int i = 0; i < 6; ++i)
    store.arms.push_back({ArmID(kPool, i, kContext), kPool, i, kContext, alpha, beta, 10});
  Bandit bandit(&store, 1);
  for (auto _ : state) benchmark::DoNotOptimize(bandit.Select(kPool, kContext, 6));
  char label[64];
  std::snprintf(label, sizeof label, "alpha=%g beta=%g", alpha, beta);
  state.SetLabel(label);
}
// Ordinary, the normal approximation's worst (500, 2), Johnk's (0.5, 0.5),
// and the gamma draws just below the normal cut-off.
BENCHMARK(BM_Select6)->Args({10, 10})->Args({5000, 20})->Args({5, 5})->Args({800, 790});

// Selections and rewards over 12 contexts x 18 pools: the arms stop growing
// once every arm exists, and so does the memory.
void BM_SelectUpdateMemory(benchmark::State& state) {
  const char* pools[] = {
      "eye:care:look_far",          "eye:care:screen_break",  "eye:soft:look_far",
      "eye:soft:screen_break",      "eye:reminder:look_far",  "eye:reminder:screen_break",
      "sitting:gentle:stand",       "sitting:gentle:walk",    "sitting:motivating:stand",
      "sitting:motivating:walk",    "sitting:steady:stand",   "sitting:steady:walk",
      "stress:gentle_push:breathe", "stress:soft:breathe",    "stress:steady:breathe",
      "water:gentle:morning",       "water:gentle:afternoon", "water:gentle:reminder"};
  for (auto _ : state) {
    Bandit bandit(nullptr, 7);
    long rss_after_warmup = 0;
    size_t arms_after_warmup = 0;
    for (int round = 0; round < 100000; ++round) {
      const std::string context = "ctx" + std::to_string(round % 12) + ":mid";
      const char* pool = pools[round % 18];
      auto [index, id] = bandit.Select(pool, context, 6);
      bandit.Update(id, index == 0 ? 1.0 : -0.2);
      if (round % 2 == 0) bandit.CrossReward(id, "eye", 0.05);
      if (round == 20000) {
        rss_after_warmup = RssKiB();
        arms_after_warmup = bandit.ArmCount();
      }
    }
    state.counters["arms_at_20k"] = static_cast<double>(arms_after_warmup);
    state.counters["arms_at_100k"] = static_cast<double>(bandit.ArmCount());
    state.counters["rss_growth_kib_20k_to_100k"] = static_cast<double>(RssKiB() - rss_after_warmup);
  }
}
BENCHMARK(BM_SelectUpdateMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumivane::learning

BENCHMARK_MAIN();
