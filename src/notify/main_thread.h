#pragma once

// Handing work to the helper's main thread, where all window work runs.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace lumivane::notify {

class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs fn on the main thread, later, in posting order. Callable from any thread.
  virtual void Post(std::function<void()> fn) = 0;
};

// A main thread that is a plain job loop: Run executes posted jobs until Quit.
class LoopMainThread final : public MainThread {
 public:
  void Post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
      if (quit_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }
  void Quit() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool quit_ = false;
};

}  // namespace lumivane::notify
