#pragma once

// Test helper: the on/off states a watcher reported, in order, with waits
// for the next one.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace lumivane::platform::testing {

class StateReports {
 public:
  explicit StateReports(std::chrono::seconds limit = std::chrono::seconds(20)) : limit_(limit) {}

  // The watcher's on_change.
  std::function<void(bool)> Sink() {
    return [this](bool on) {
      std::lock_guard lock(mu_);
      seen_.push_back(on);
      cv_.notify_all();
    };
  }
  // Waits until the latest report is `want`.
  bool WaitFor(bool want) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit_, [&] { return !seen_.empty() && seen_.back() == want; });
  }
  // Waits until there are at least `count` reports.
  bool WaitForCount(size_t count) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit_, [&] { return seen_.size() >= count; });
  }
  std::vector<bool> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  const std::chrono::seconds limit_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bool> seen_;
};

}  // namespace lumivane::platform::testing
