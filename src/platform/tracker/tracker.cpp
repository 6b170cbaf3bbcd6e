/*
 * Samples the desktop's idle time on a background thread, publishes an activity rate from its
 * falls and notes a resume when boot time jumps; questions about the frontmost application go
 * straight to the probes. Start hands the thread a stop signal, and Stop closes that signal,
 * interrupts a wait in the probes and joins. mu_ guards the running state and the published rate,
 * power_mu_ the pending resume, and names_mu_ the name lookups. The sampler's counters live in a
 * state local to its loop.
 */
#include "platform/tracker/tracker.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <string_view>

#include "common/log.h"

namespace lumivane::platform {
namespace {

struct CategoryKeywords {
  const char* category;
  // Sized for the longest list, coding, which fills all 13. Empty slots must be skipped when
  // matching, since an empty string is found in any text.
  std::array<std::string_view, 13> keywords;  // unused slots stay empty
};

// Tested in this order; the first list with a match decides.
constexpr CategoryKeywords kCategories[] = {
    {"browser", {"chrome", "firefox", "safari", "arc", "brave", "opera", "edge"}},
    {"coding",
     {"code", "xcode", "intellij", "vim", "nvim", "sublime", "rider", "goland", "pycharm",
      "webstorm", "cursor", "windsurf", "zed"}},
    {"office",
     {"word", "excel", "powerpoint", "pages", "numbers", "keynote", "docs", "sheets", "libreoffice",
      "calc", "tableau"}},
    {"communication",
     {"slack", "teams", "zoom", "discord", "telegram", "skype", "messages", "facetime"}},
    {"design", {"photoshop", "illustrator", "figma", "sketch", "affinity", "canva", "pixelmator"}},
};

// Changes ASCII letters only and ignores the locale; the bytes of other UTF-8 characters pass
// through untouched.
void AppendLower(std::string& out, std::string_view in) {
  for (char c : in) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

TimePoint FromUnixMillis(int64_t ms) { return TimePoint{} + std::chrono::milliseconds(ms); }

}  // namespace

SamplerStamp BootSamplerClock::Now() const {
  timespec ts{};
  // Boot time keeps running during suspend, which is what lets SamplerTick see a sleep as a gap
  // between two ticks.
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return SamplerStamp{std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec),
                      WallClock::now()};
}

// Looks for keywords anywhere in the lowered name and identifier, so "Test Code Editor" is coding
// through "code". With both "chrome" and "code" present the answer is browser, the earlier list.
std::string CategoryOf(std::string_view name, std::string_view identifier) {
  std::string s;
  s.reserve(name.size() + identifier.size() + 1);
  AppendLower(s, name);
  // The space stops a keyword from matching across the join of the two strings.
  s.push_back(' ');
  AppendLower(s, identifier);
  for (const auto& list : kCategories) {
    for (std::string_view keyword : list.keywords) {
      if (!keyword.empty() && s.find(keyword) != std::string::npos) return list.category;
    }
  }
  return "other";
}

Tracker::Tracker(std::unique_ptr<Probes> probes, std::unique_ptr<SamplerClock> clock)
    : Tracker(std::move(probes), std::move(clock), Options{}) {}

Tracker::Tracker(std::unique_ptr<Probes> probes, std::unique_ptr<SamplerClock> clock,
                 Options options)
    : probes_(std::move(probes)), clock_(std::move(clock)), options_(options) {}

// The thread uses this object, and destroying a std::thread that is still joinable would terminate
// the program.
Tracker::~Tracker() { (void)Stop(); }

// Prefers the system's wake event to the gap noticed by the sampler. Taking the former also clears
// the latter, so one sleep is not reported twice. With neither, a default event is returned.
engine::ResumeEvent Tracker::ConsumePowerResumeEvent() {
  int64_t sleep_ms = 0;
  int64_t wake_ms = 0;
  if (probes_->lv_consume_wake_event(&sleep_ms, &wake_ms) == 1) {
    engine::ResumeEvent event;
    event.at = FromUnixMillis(wake_ms);
    // An unknown sleep time arrives as 0; the event then starts at the wake time and has no
    // length.
    event.from = FromUnixMillis(sleep_ms != 0 ? sleep_ms : wake_ms);
    event.ok = true;
    std::lock_guard lock(power_mu_);
    pending_resume_ = false;
    pending_resume_at_ = TimePoint{};
    pending_resume_from_ = TimePoint{};
    return event;
  }
  std::lock_guard lock(power_mu_);
  if (!pending_resume_) return {};
  engine::ResumeEvent event{pending_resume_from_, pending_resume_at_, true};
  pending_resume_ = false;
  pending_resume_at_ = TimePoint{};
  pending_resume_from_ = TimePoint{};
  return event;
}

Result<std::string> Tracker::GetActiveApp() {
  std::lock_guard lock(names_mu_);
  return std::string(probes_->lv_activeAppName());
}

Result<std::string> Tracker::GetActiveAppCategory() {
  std::lock_guard lock(names_mu_);
  std::string name = probes_->lv_activeAppName();
  std::string identifier = probes_->lv_activeAppBundle();
  return CategoryOf(name, identifier);
}

std::string Tracker::GetActiveProcessName() {
  std::lock_guard lock(names_mu_);
  return std::string(probes_->lv_activeAppBundle());
}

std::pair<int, int> Tracker::GetActivityRate() {
  std::shared_lock lock(mu_);
  return {keys_per_min_, clicks_per_min_};
}

Result<int> Tracker::GetIdleTime() {
  double seconds = probes_->lv_idleSeconds();
  if (!(seconds > 0)) return 0;  // also NaN
  // Casting a double that int cannot hold is undefined, so large values are capped first. Others
  // lose their fraction: 59.9 becomes 59.
  if (seconds >= static_cast<double>(std::numeric_limits<int>::max()))
    return std::numeric_limits<int>::max();
  return static_cast<int>(seconds);
}

Result<bool> Tracker::IsFullscreen() { return probes_->lv_isFullscreen() != 0; }

Status Tracker::Start() {
  std::unique_lock lock(mu_);
  if (is_running_) return Ok();
  probes_->lv_init_power_notifications();
  stop_ch_ = std::make_shared<Signal>();
  is_running_ = true;
  // The thread holds its own share of the signal, so Stop can drop stop_ch_ while the loop still
  // checks it.
  sampler_ = std::thread(&Tracker::SamplerLoop, this, stop_ch_);
  return Ok();
}

Status Tracker::Stop() {
  std::thread sampler;
  {
    std::unique_lock lock(mu_);
    if (!is_running_) return Ok();
    stop_ch_->Close();
    stop_ch_.reset();
    is_running_ = false;
    // Moved out under the lock, so only one caller ever joins the thread; another Stop finds
    // is_running_ false and returns.
    sampler = std::move(sampler_);
  }
  // Comes after the signal is closed: a sampler woken from its rest then finds it closed and
  // leaves the loop.
  probes_->lv_interruptWait();
  // Joined outside the lock: the sampler takes it to publish a window.
  if (sampler.joinable()) sampler.join();
  return Ok();
}

void Tracker::SamplerTick(SamplerState& state, const SamplerStamp& now) {
  // The gap is measured in boot time, because the wall clock may be set at any moment; wall times
  // are kept only to report the event.
  if (state.has_previous_tick && now.since_boot - state.previous_tick.since_boot > kResumeGap) {
    std::lock_guard lock(power_mu_);
    pending_resume_ = true;
    pending_resume_at_ = now.wall;
    pending_resume_from_ = state.previous_tick.wall;
  }

  double idle_seconds = probes_->lv_idleSeconds();
  int64_t idle_ms = 0;
  // Negative values and NaN fail this test and count as 0. The cap keeps the cast within 64 bits.
  if (idle_seconds > 0) {
    idle_ms = idle_seconds * 1000 >= 9e18 ? std::numeric_limits<int64_t>::max()
                                          : static_cast<int64_t>(idle_seconds * 1000);
  }

  // Idle time can only fall through input: 5000 ms followed by 200 counts, 200 followed by 700
  // does not. Several keys within one interval count once.
  CountSample(state, state.has_previous_sample && idle_ms < state.previous_idle_ms);

  state.previous_tick = now;
  state.has_previous_tick = true;
  state.previous_idle_ms = idle_ms;
  state.has_previous_sample = true;
}

void Tracker::CountSample(SamplerState& state, bool input) {
  ++state.samples;
  if (input) ++state.active_intervals;
  if (state.samples >= kWindowSamples) {
    {
      std::unique_lock lock(mu_);
      // Thirty active intervals in a window give 120; from one hundred on the result stays at 400.
      keys_per_min_ = std::min(state.active_intervals * 4, 400);
      clicks_per_min_ = 0;
    }
    state.samples = 0;
    state.active_intervals = 0;
  }
}

// Books the samples missed during a rest as quiet and moves the previous tick forward by the time
// spent awake. Otherwise the next tick would take a long rest for a suspend.
void Tracker::AfterRest(SamplerState& state, int skipped, std::chrono::nanoseconds awake) {
  for (int i = 0; i < skipped; ++i) CountSample(state, false);
  if (state.has_previous_tick && awake.count() > 0) {
    state.previous_tick.since_boot += awake;
    state.previous_tick.wall += std::chrono::duration_cast<TimePoint::duration>(awake);
  }
}

void Tracker::SamplerLoop(std::shared_ptr<Signal> stop) {
  try {
    SamplerState state;
    auto next = SteadyClock::now() + options_.sample_period;
    while (!stop->WaitUntil(next)) {
      SamplerTick(state, clock_->Now());
      next += options_.sample_period;
      // Like a ticker, a late tick is not made up for with a burst.
      auto now = SteadyClock::now();
      if (next <= now) next = now + options_.sample_period;
      if (state.has_previous_sample && state.previous_idle_ms >= kRestAfterIdleMs) {
        // Away from the keyboard: wait for the input itself. Samples stay on
        // their grid; those that fell due meanwhile saw no input.
        const auto began = SteadyClock::now();
        // A negative result leaves the schedule alone, and the loop goes on sampling at its usual
        // period.
        if (probes_->lv_waitForInput(state.previous_idle_ms, began + kLongestRest) >= 0) {
          now = SteadyClock::now();
          int skipped = 0;
          // With a period of 500 ms, next at 10.5 s and now at 12.2 s, four samples are skipped
          // and next becomes 12.5 s.
          for (; next <= now; next += options_.sample_period) ++skipped;
          AfterRest(state, skipped, now - began);
        }
      }
    }
  } catch (const std::exception& e) {
    // An exception leaving a thread's function would end the whole process; here only the sampling
    // stops.
    Logf("linux.Tracker.activityLoop panic: %s", e.what());
  } catch (...) {
    Log("linux.Tracker.activityLoop panic: unknown error");
  }
}

}  // namespace lumivane::platform
