// Cost of one tick, and memory over 100,000 ticks (about 35 simulated days),
// with a scripted tracker and no storage.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/health_service.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine {
namespace {

using testing::FakeTracker;

// Resident set size in KiB from /proc/self/statm.
long RssKiB() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  long pages_total = 0, pages_resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &pages_total, &pages_resident);
  std::fclose(f);
  return n == 2 ? pages_resident * 4 : -1;
}

struct Rig {
  Rig() : clock(WallClock::from_time_t(1777874400)) {  // a Monday morning
    auto t = std::make_unique<FakeTracker>();
    tracker = t.get();
    svc = std::make_unique<HealthService>(clock, std::move(t));
    svc->SetProfile("", "26_35", "developer");
    svc->SetWorkHours(8, 17);
  }
  // A working rhythm: typing, switching applications, meetings, breaks away
  // from the desk, a fullscreen video now and then.
  void Step(long i) {
    clock.Advance(std::chrono::seconds(30));
    FakeTracker::State& s = tracker->state();
    const long phase = i % 480;  // four hours
    s.idle = phase < 400 ? static_cast<int>(i % 7) : static_cast<int>((phase - 400) * 30);
    s.keys = static_cast<int>(40 + (i % 13) * 10);
    s.clicks = static_cast<int>(i % 11);
    s.process = (i / 17) % 3 == 0 ? "code" : ((i / 17) % 3 == 1 ? "firefox" : "teams");
    s.category = s.process == "teams" ? "communication" : "coding";
    s.app = s.process;
    s.fullscreen = phase >= 300 && phase < 320;
    svc->TickForTest();
  }
  FakeClock clock;
  FakeTracker* tracker;
  std::unique_ptr<HealthService> svc;
};

void BM_Compute(benchmark::State& state) {
  Rig rig;
  long i = 0;
  for (auto _ : state) rig.Step(i++);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Compute);

void BM_HundredThousandTicksMemory(benchmark::State& state) {
  for (auto _ : state) {
    Rig rig;
    for (long i = 0; i < 10000; ++i) rig.Step(i);  // warm up every table and ring
    const long before = RssKiB();
    for (long i = 10000; i < 110000; ++i) rig.Step(i);
    const long after = RssKiB();
    state.counters["rss_before_kib"] = static_cast<double>(before);
    state.counters["rss_after_kib"] = static_cast<double>(after);
    state.counters["rss_growth_kib"] = static_cast<double>(after - before);
    state.counters["alerts_shown"] = rig.svc->DebugTimers().ReminderShown;
  }
}
BENCHMARK(BM_HundredThousandTicksMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumivane::engine

BENCHMARK_MAIN();
