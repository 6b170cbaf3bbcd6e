// Measures what the tracker costs on a live X display:
//   tracker_measure [seconds]
// 1. the CPU time the sampler uses while the user is away (the tracker is
//    started and left alone for the given seconds, default 60);
// 2. the wall and CPU time of one full query round, the seven calls the
//    health engine makes per tick, and of one sampler tick.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/concurrency.h"
#include "platform/tracker/tracker.h"
#include "platform/tracker/x11_probes.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumivane;
  using namespace lumivane::platform;
  int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) seconds = 60;

  auto probes = X11Probes::Open();
  if (!probes) {
    std::fprintf(stderr, "tracker_measure: %s\n", probes.error().message.c_str());
    return 1;
  }
  Tracker tracker(std::move(probes).value(), std::make_unique<BootSamplerClock>());

  // One untimed round warms the desktop-entry index and the atom cache.
  (void)tracker.ConsumePowerResumeEvent();
  (void)tracker.GetIdleTime();
  (void)tracker.GetActiveAppCategory();
  (void)tracker.GetActiveApp();
  (void)tracker.GetActiveProcessName();
  (void)tracker.IsFullscreen();
  (void)tracker.GetActivityRate();

  constexpr int kRounds = 2000;
  double cpu0 = ProcessCpuSeconds();
  auto wall0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    (void)tracker.ConsumePowerResumeEvent();
    (void)tracker.GetIdleTime();
    (void)tracker.GetActiveAppCategory();
    (void)tracker.GetActiveApp();
    (void)tracker.GetActiveProcessName();
    (void)tracker.IsFullscreen();
    (void)tracker.GetActivityRate();
  }
  double wall_us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0).count() /
      kRounds;
  double cpu_us = (ProcessCpuSeconds() - cpu0) * 1e6 / kRounds;
  std::printf("query round (7 calls): %.1f us wall, %.1f us CPU (mean of %d rounds)\n", wall_us,
              cpu_us, kRounds);
  std::printf("active app: \"%s\" (%s), category %s, fullscreen %d\n",
              tracker.GetActiveApp().value_or("").c_str(), tracker.GetActiveProcessName().c_str(),
              tracker.GetActiveAppCategory().value_or("").c_str(),
              tracker.IsFullscreen().value_or(false) ? 1 : 0);

  // One sampler tick, run on this thread.
  {
    BootSamplerClock clock;
    Tracker::SamplerState state;
    double tick_cpu0 = ProcessCpuSeconds();
    auto tick_wall0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) tracker.SamplerTick(state, clock.Now());
    std::printf(
        "sampler tick: %.1f us wall, %.1f us CPU (mean of %d ticks)\n",
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - tick_wall0)
                .count() /
            kRounds,
        (ProcessCpuSeconds() - tick_cpu0) * 1e6 / kRounds, kRounds);
  }

  // The sampler alone: the main thread only waits. Starting also sets up the
  // sleep/wake watcher once (GIO, bus connection); that is counted apart.
  Signal never;
  double start0 = ProcessCpuSeconds();
  (void)tracker.Start();
  never.WaitFor(std::chrono::seconds(2));
  std::printf("start, with the first 2 s of sampling: %.2f ms CPU\n",
              (ProcessCpuSeconds() - start0) * 1e3);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  double idle0 = ProcessCpuSeconds();
  never.WaitFor(std::chrono::seconds(seconds));
  double idle_cpu = ProcessCpuSeconds() - idle0;
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  (void)tracker.Stop();
  std::printf("sampler over %d s idle: %.2f ms CPU (%.4f %% of one core), %ld context switches\n",
              seconds, idle_cpu * 1e3, idle_cpu * 100.0 / seconds,
              (after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw));
  return 0;
}
