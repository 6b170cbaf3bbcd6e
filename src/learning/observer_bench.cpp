// Cost of the classifier on the engine's tick: a tick in an open session with
// warm caches, and a session end that stores its pattern and classification
// (the writes are handed to a writer queue, as the engine does).

#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "learning/observer.h"

namespace lumivane::learning {
namespace {

// Counts what would be written; the database itself is not measured.
class CountingStore final : public AppStore {
 public:
  Result<model::AppPattern> LoadAppPattern(const std::string& p) override {
    return model::AppPattern{p, 0, 0, 0, 0, 0, {}};
  }
  Status SaveAppPattern(const model::AppPattern&) override { return Ok(); }
  Result<std::optional<model::AppClassification>> LoadAppClassification(
      const std::string&) override {
    return std::optional<model::AppClassification>();
  }
  Status SaveAppClassification(const model::AppClassification&) override { return Ok(); }
};

void BM_TickWarm(benchmark::State& state) {
  FakeClock clock;
  CountingStore store;
  Observer o(clock, &store, "local");
  o.Tick("/usr/bin/Code", "coding", 60, 4, 0, std::chrono::seconds(30));
  o.CurrentClassification();
  for (auto _ : state) {
    o.NoteDisplayName("Code", "Visual Studio Code");
    o.Tick("Code", "coding", 60, 4, 0, std::chrono::seconds(30));
    benchmark::DoNotOptimize(o.CurrentClassification());
  }
}
BENCHMARK(BM_TickWarm);

void BM_SessionEndWithSave(benchmark::State& state) {
  FakeClock clock;
  CountingStore store;
  Observer o(clock, &store, "local");
  std::vector<std::function<void()>> queue;
  queue.reserve(1 << 16);
  o.BindWriter([&](std::function<void()> job) { queue.push_back(std::move(job)); });
  const std::string apps[] = {"code", "firefox"};
  const auto tick = std::chrono::seconds(30);
  long n = 0;
  o.Tick(apps[0], "coding", 60, 4, 0, tick);
  for (auto _ : state) {
    state.PauseTiming();
    // Ten-minute sessions: long enough to be stored.
    for (int i = 0; i < 19; ++i) o.Tick(apps[n % 2], "coding", 60, 4, 0, tick);
    if (queue.size() > 60000) queue.clear();
    state.ResumeTiming();
    o.Tick(apps[++n % 2], "coding", 60, 4, 0, tick);  // ends the open session
  }
}
BENCHMARK(BM_SessionEndWithSave);

}  // namespace
}  // namespace lumivane::learning

BENCHMARK_MAIN();
