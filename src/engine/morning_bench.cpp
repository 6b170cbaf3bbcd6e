// Cost of choosing the morning prompt's template: all 3,600 candidates of a
// full pack (weekday pack with a mood pack) scored against 12 history
// signals. The budget is 2 ms of CPU; it runs once a day.

#include <benchmark/benchmark.h>

#include <ctime>

#include "common/time_util.h"
#include "engine/morning_intervention.h"

namespace lumivane::engine {
namespace {

void BM_PickMorningTemplateFullPack(benchmark::State& state) {
  const morningLocaleBank& bank = *FindMorningBank("vi-VN");
  const TimePoint now = WallClock::from_time_t(1777874400);  // a Monday morning
  morningPickInput in;
  in.Prefix = "focus";
  in.Type = "focus";
  in.Profession = "developer";
  in.Mood = "scattered";
  in.Now = now;
  in.RecentIDs = {"focus_Monday_0_0_0_0_0", "focus_Monday_1_2_3_4_0", "focus_Friday_0_1_2_3_4",
                  "focus_Thursday_2_2_2_2_2"};
  for (int i = 0; i < 12; ++i) {
    morningPromptHistorySignal s;
    s.TemplateID = "focus_Monday_" + std::to_string(i % 3) + "_" + std::to_string(i % 6) + "_1_2_3";
    s.InterventionType = i % 2 ? "focus" : "tiny_start";
    s.Mood = "scattered";
    s.JobToBeDone = "choose_one_task";
    s.ToneFamily = "steady";
    s.ContentClusters = {"reduce_scatter", "choose_one_task"};
    s.ActionTaken = i % 3 == 0 ? "dismiss" : "accept";
    s.ActionValue = i % 3 == 0 ? "dismiss" : "steady_rhythm";
    s.ActivationSuccess = i % 2 == 0;
    s.ShownAt = now - hours(24 * (i + 1));
    in.Signals.push_back(s);
  }
  size_t chosen = 0;
  for (auto _ : state) {
    const morningMessageTemplate t = pickMorningTemplateWithSignals(bank, in);
    chosen += t.ID.size();
    benchmark::DoNotOptimize(chosen);
  }
}
BENCHMARK(BM_PickMorningTemplateFullPack)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_PickMorningText(benchmark::State& state) {
  const TimePoint now = WallClock::from_time_t(1777874400);
  for (auto _ : state) {
    MorningText t = PickMorningText("ja-JP", "tiny_start", "low_energy", now);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_PickMorningText)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace lumivane::engine

BENCHMARK_MAIN();
