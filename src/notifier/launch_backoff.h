#pragma once

// When to start the popup helper again. A helper that keeps ending soon
// after it starts (a broken display, a missing library) is started again
// after 2 s, then 4 s, 8 s... up to a minute apart, instead of every 2 s for
// as long as the program runs. Once a helper has served for a healthy
// while, the count starts afresh.

#include <algorithm>
#include <chrono>

namespace lumivane::notifier {

class LaunchBackoff {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  LaunchBackoff(Duration first, Duration max) : first_(first), max_(max) {}

  // Whether a start is allowed at now.
  bool MayStart(TimePoint now) const { return now >= next_; }

  // Records a start at now. Every start after the first one since the last
  // healthy run waits longer. Returns true when the wait changed (the caller
  // logs each step once).
  bool Started(TimePoint now) {
    const Duration before = delay_;
    if (started_) delay_ = delay_ == Duration::zero() ? first_ : std::min(delay_ * 2, max_);
    started_ = true;
    next_ = now + delay_;
    return delay_ != before;
  }

  // The helper served for a healthy while: the next start is immediate.
  void Healthy() {
    started_ = false;
    delay_ = Duration::zero();
    next_ = TimePoint{};
  }

  // The wait after the last start before another is allowed.
  Duration delay() const { return delay_; }

 private:
  Duration first_, max_;
  Duration delay_ = Duration::zero();
  bool started_ = false;
  TimePoint next_{};
};

}  // namespace lumivane::notifier
