// The simulator's speed, whole runs as a developer would start them (script
// parsed, throwaway database set up, every tick written as a JSON line):
// an 8-hour day (960 ticks) within 100 ms, and 35 such days (with the
// nights slept through) within 3 s.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "sim/simulator.h"

namespace lumivane::sim {
namespace {

std::string Days(int days) {
  std::string s =
      R"({"start": "2026-03-02T09:00:00", "tz": "UTC", "profile": {"ageGroup": "26_35", "profession": "developer"}, "workHours": [9, 17], "seed": 3})"
      "\n";
  for (int d = 0; d < days; ++d) {
    s +=
        R"({"ticks": 480, "idle": 3, "app": "code", "title": "Code", "category": "coding", "keysPerMin": 70, "clicksPerMin": 10})"
        "\n";
    s += R"({"ticks": 60, "idle": "away", "keysPerMin": 0, "clicksPerMin": 0})"
         "\n";
    s += R"({"ticks": 420, "idle": 3, "keysPerMin": 70, "clicksPerMin": 10})"
         "\n";
    if (d + 1 < days) s += "{\"sleep\": 57600}\n";
  }
  return s;
}

void RunDays(benchmark::State& state) {
  const std::string script = Days(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::istringstream in(script);
    std::ostringstream out, err;
    const int status = RunSimulation(in, out, err, {});
    if (status != 0) {
      static std::string error;  // the library keeps the pointer
      error = err.str();
      state.SkipWithError(error.c_str());
      break;
    }
    benchmark::DoNotOptimize(out.str().size());
  }
  state.counters["ticks"] = static_cast<double>(state.range(0) * 960);
}
BENCHMARK(RunDays)->Arg(1)->Arg(35)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace lumivane::sim

BENCHMARK_MAIN();
