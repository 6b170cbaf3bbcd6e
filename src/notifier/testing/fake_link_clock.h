#pragma once

// A LinkClock that moves only when a test advances it. Waits end when the
// clock is moved past their deadline (or when what they wait for happens);
// nothing sleeps on real time.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/unique_fd.h"
#include "notifier/link_clock.h"

namespace lumivane::notifier::testing {

class FakeLinkClock final : public link::LinkClock {
 public:
  FakeLinkClock() = default;
  FakeLinkClock(const FakeLinkClock&) = delete;
  FakeLinkClock& operator=(const FakeLinkClock&) = delete;

  TimePoint Now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }

  // Moves the clock and ends every wait whose deadline it reached.
  void Advance(SteadyClock::duration d) {
    std::vector<Timer*> due;
    {
      std::lock_guard lock(mu_);
      now_ += d;
      for (Timer* t : timers_) {
        if (t->deadline() <= now_) due.push_back(t);
      }
      // Woken under the lock so that no timer goes away meanwhile.
      for (Timer* t : due) t->Wake();
    }
  }

  // How many waits have a deadline still ahead of the clock: a test that
  // sees the count it expects knows every waiting thread is back waiting.
  size_t Waiters() const {
    std::lock_guard lock(mu_);
    return static_cast<size_t>(std::count_if(timers_.begin(), timers_.end(),
                                             [&](Timer* t) { return t->deadline() > now_; }));
  }

  int WaitAny(TimePoint deadline, std::initializer_list<Waitable*> items) override {
    Timer timer(*this, deadline);
    const int n = static_cast<int>(items.size());
    for (;;) {
      const int i = WaitWithTimer(items, &timer);
      if (i >= 0 && i < n) return i;
      if (i == n) return -1;
    }
  }

  int Poll(pollfd* fds, nfds_t count, TimePoint deadline) override {
    Timer timer(*this, deadline);
    std::vector<pollfd> all(fds, fds + count);
    all.push_back({timer.fd(), POLLIN, 0});
    const int n = ::poll(all.data(), all.size(), -1);
    if (n < 0) return n;
    std::copy(all.begin(), all.end() - 1, fds);
    const bool timed_out = all.back().revents != 0;
    const int events = n - (timed_out ? 1 : 0);
    return events;  // 0 only when the deadline woke the poll
  }

 private:
  // One wait's deadline: a Waitable for WaitAny and an eventfd for Poll.
  class Timer final : public Waitable {
   public:
    Timer(FakeLinkClock& clock, TimePoint deadline)
        : clock_(clock), deadline_(deadline), fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
      if (!fd_.Valid()) throw std::runtime_error("eventfd failed");
      std::lock_guard lock(clock_.mu_);
      clock_.timers_.push_back(this);
      if (deadline_ <= clock_.now_) Wake();
    }
    ~Timer() override {
      std::lock_guard lock(clock_.mu_);
      auto& v = clock_.timers_;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    TimePoint deadline() const { return deadline_; }
    int fd() const { return fd_.Get(); }
    bool Ready() const override {
      std::lock_guard lock(mu_);
      return fired_;
    }
    void Wake() {
      {
        std::lock_guard lock(mu_);
        fired_ = true;
      }
      uint64_t one = 1;
      ssize_t ignored = ::write(fd_.Get(), &one, sizeof one);
      (void)ignored;
      NotifyWaiters();
    }

   private:
    FakeLinkClock& clock_;
    const TimePoint deadline_;
    UniqueFd fd_;
    mutable std::mutex mu_;
    bool fired_ = false;
  };

  // lumivane::WaitAny over the items followed by the timer. The list has a
  // fixed length at compile time, so the usual lengths are spelled out.
  static int WaitWithTimer(std::initializer_list<Waitable*> items, Timer* t) {
    const auto real_deadline = SteadyClock::now() + std::chrono::hours(1);
    auto* it = items.begin();
    switch (items.size()) {
      case 0:
        return lumivane::WaitAny(real_deadline, {t});
      case 1:
        return lumivane::WaitAny(real_deadline, {it[0], t});
      case 2:
        return lumivane::WaitAny(real_deadline, {it[0], it[1], t});
      case 3:
        return lumivane::WaitAny(real_deadline, {it[0], it[1], it[2], t});
      case 4:
        return lumivane::WaitAny(real_deadline, {it[0], it[1], it[2], it[3], t});
      case 5:
        return lumivane::WaitAny(real_deadline, {it[0], it[1], it[2], it[3], it[4], t});
      default:
        throw std::logic_error("FakeLinkClock::WaitAny: more than five waitables");
    }
  }

  mutable std::mutex mu_;
  TimePoint now_{std::chrono::hours(1000)};
  std::vector<Timer*> timers_;
};

}  // namespace lumivane::notifier::testing
