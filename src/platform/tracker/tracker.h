#pragma once

// The activity tracker: input-rate sampling, resume detection, the coarse
// application category and the queries the health engine makes on each tick,
// on top of a set of platform probes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/clock.h"
#include "common/concurrency.h"
#include "engine/activity_tracker.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

// When a sampler tick happened: on a clock that keeps counting while the
// machine is suspended (measures gaps), and on the wall clock (reported as
// the times of a resume).
struct SamplerStamp {
  std::chrono::nanoseconds since_boot{0};
  TimePoint wall{};
};

class SamplerClock {
 public:
  virtual ~SamplerClock() = default;
  virtual SamplerStamp Now() const = 0;
};

// CLOCK_BOOTTIME and the system clock. A suspend shows up as a gap between
// two ticks even when no wake signal arrives.
class BootSamplerClock final : public SamplerClock {
 public:
  SamplerStamp Now() const override;
};

// "browser", "coding", "office", "communication", "design" or "other" for an
// application's display name and identifier: the first keyword list with a
// keyword occurring anywhere in the lower-cased "name identifier" decides.
std::string CategoryOf(std::string_view name, std::string_view identifier);

class Tracker final : public engine::ActivityTracker {
 public:
  static constexpr auto kSamplePeriod = std::chrono::milliseconds(500);
  static constexpr int kWindowSamples = 120;
  static constexpr auto kResumeGap = std::chrono::seconds(60);
  // After this long without input the sampler stops polling and waits for
  // the next input, when the probes can (every sample until then would only
  // see the idle time grow); it still looks again after kLongestRest.
  static constexpr int64_t kRestAfterIdleMs = 5000;
  static constexpr auto kLongestRest = std::chrono::seconds(60);

  struct Options {
    // Period of the background sampler. Tests shorten it; the program keeps
    // 500 ms.
    std::chrono::milliseconds sample_period = kSamplePeriod;
  };

  Tracker(std::unique_ptr<Probes> probes, std::unique_ptr<SamplerClock> clock);
  Tracker(std::unique_ptr<Probes> probes, std::unique_ptr<SamplerClock> clock, Options options);
  // Stops the sampler and waits for it.
  ~Tracker() override;
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // A platform wake first (it supersedes a pending sampler gap, which is
  // dropped), else the pending sampler gap; each reported once.
  engine::ResumeEvent ConsumePowerResumeEvent() override;
  Result<std::string> GetActiveApp() override;
  Result<std::string> GetActiveAppCategory() override;
  std::string GetActiveProcessName() override;
  // The last completed one-minute window: (0..400, 0); (0, 0) before the
  // first window completes.
  std::pair<int, int> GetActivityRate() override;
  Result<int> GetIdleTime() override;
  Result<bool> IsFullscreen() override;
  // Starts the sampler thread unless it runs. Always succeeds.
  Status Start() override;
  // Ends the sampler and waits for its thread (it wakes at once). Keeps the
  // rate figure and any pending resume. Always succeeds.
  Status Stop() override;

  // What the sampler remembers between its ticks; one per sampler run.
  struct SamplerState {
    bool has_previous_tick = false;
    SamplerStamp previous_tick;
    bool has_previous_sample = false;
    int64_t previous_idle_ms = 0;
    int samples = 0;
    int active_intervals = 0;
  };
  // One sampler tick at `now`: gap check, idle sample, and at the end of a
  // 120-sample window the new rate figure. The sampler thread calls it every
  // period; tests call it with scripted times.
  void SamplerTick(SamplerState& state, const SamplerStamp& now);
  // After the sampler rested (waited for input instead of polling) through
  // `skipped` sample times, `awake` of them with the machine running:
  // counts the skipped samples as samples without input, as polling would
  // have seen them, and moves the last tick on by the awake time, so that
  // only a suspend during the rest shows as a gap.
  void AfterRest(SamplerState& state, int skipped, std::chrono::nanoseconds awake);

 private:
  void SamplerLoop(std::shared_ptr<Signal> stop);
  void CountSample(SamplerState& state, bool input);

  const std::unique_ptr<Probes> probes_;
  const std::unique_ptr<SamplerClock> clock_;
  const Options options_;

  // Guards is_running_, keys_per_min_, clicks_per_min_, stop_ch_, sampler_.
  std::shared_mutex mu_;
  bool is_running_ = false;
  int keys_per_min_ = 0;
  int clicks_per_min_ = 0;
  std::shared_ptr<Signal> stop_ch_;
  std::thread sampler_;

  // Guards the pending resume found by the sampler's gap check.
  std::mutex power_mu_;
  bool pending_resume_ = false;
  TimePoint pending_resume_at_{};
  TimePoint pending_resume_from_{};

  // The name and identifier probes return a buffer that the next call
  // overwrites: one caller at a time, copying before it lets go.
  std::mutex names_mu_;
};

}  // namespace lumivane::platform
