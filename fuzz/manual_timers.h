#pragma once

// A card's timer source driven by hand: timers run in order of due time
// (then of creation), and time jumps straight to the next one.

#include <chrono>
#include <functional>
#include <map>
#include <utility>

#include "fuzz_check.h"
#include "notify/notify_view_model.h"

namespace lumivane::fuzz {

class ManualTimers final : public notify::TimerSource {
 public:
  void After(std::chrono::milliseconds delay, std::function<void()> fn) override {
    FUZZ_CHECK(delay.count() >= 0);
    queue_.emplace(std::make_pair(now_ + delay, seq_++), std::move(fn));
  }
  // Runs due timers in order, at most `limit` of them; false when some are
  // still waiting.
  bool RunAll(int limit) {
    while (!queue_.empty() && limit-- > 0) {
      auto it = queue_.begin();
      now_ = it->first.first;
      auto fn = std::move(it->second);
      queue_.erase(it);
      fn();
    }
    return queue_.empty();
  }

 private:
  std::chrono::milliseconds now_{0};
  long seq_ = 0;
  std::map<std::pair<std::chrono::milliseconds, long>, std::function<void()>> queue_;
};

}  // namespace lumivane::fuzz
