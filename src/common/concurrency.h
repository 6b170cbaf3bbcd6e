#pragma once

// Small kit for waiting on events between threads: a closeable Signal, a
// one-slot Mailbox, and WaitAny over several of them with a deadline. Waits
// block on condition variables; nothing polls.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace lumivane {

using SteadyClock = std::chrono::steady_clock;

class Waitable;

namespace detail {
struct WaitContext {
  std::mutex mu;
  std::condition_variable cv;
  bool woken = false;
  void Wake() {
    {
      std::lock_guard lock(mu);
      woken = true;
    }
    cv.notify_all();
  }
};
}  // namespace detail

// Something a thread can wait for. Ready() must be cheap and thread-safe.
class Waitable {
 public:
  virtual ~Waitable() = default;
  virtual bool Ready() const = 0;

 protected:
  // Subclasses call this after a change that may make them ready.
  void NotifyWaiters();

 private:
  friend int WaitAny(SteadyClock::time_point, std::initializer_list<Waitable*>);
  void AddWaiter(detail::WaitContext* w);
  void RemoveWaiter(detail::WaitContext* w);

  std::mutex waiters_mu_;
  std::vector<detail::WaitContext*> waiters_;
};

// Blocks until one of the waitables is ready or the deadline passes. Returns
// the index of the first ready one (in argument order), or -1 on timeout.
int WaitAny(SteadyClock::time_point deadline, std::initializer_list<Waitable*> items);

// A one-way event: once closed it stays closed. Used to stop loops and as a
// cancellation token.
class Signal final : public Waitable {
 public:
  void Close();
  bool IsClosed() const;
  bool Ready() const override { return IsClosed(); }
  // True when closed within the timeout.
  bool WaitFor(SteadyClock::duration timeout);
  bool WaitUntil(SteadyClock::time_point deadline);

 private:
  mutable std::mutex mu_;
  bool closed_ = false;
};

using CancellationToken = Signal;

// A slot for at most one value. TryPut refuses when full; Put replaces the
// value held; Take waits for a value until the deadline.
template <typename T>
class Mailbox final : public Waitable {
 public:
  bool TryPut(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return false;
      value_ = std::move(value);
    }
    NotifyWaiters();
    return true;
  }
  void Put(T value) {
    {
      std::lock_guard lock(mu_);
      value_ = std::move(value);
    }
    NotifyWaiters();
  }
  std::optional<T> TryTake() {
    std::lock_guard lock(mu_);
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }
  std::optional<T> Take(SteadyClock::time_point deadline) {
    for (;;) {
      if (auto v = TryTake()) return v;
      if (WaitAny(deadline, {this}) < 0) return TryTake();
    }
  }
  bool Ready() const override {
    std::lock_guard lock(mu_);
    return value_.has_value();
  }

 private:
  mutable std::mutex mu_;
  std::optional<T> value_;
};

}  // namespace lumivane
