/*
 * Lets one thread block on several waitables at once. WaitAny registers a context on its own stack
 * with each item, and NotifyWaiters wakes every registered context, after which the waiter checks
 * Ready again.
 */
#include "common/concurrency.h"

namespace lumivane {

void Waitable::NotifyWaiters() {
  // Held while waking, so RemoveWaiter cannot return, and the waiter's stack context cannot
  // vanish, during a Wake.
  std::lock_guard lock(waiters_mu_);
  for (auto* w : waiters_) w->Wake();
}

void Waitable::AddWaiter(detail::WaitContext* w) {
  std::lock_guard lock(waiters_mu_);
  waiters_.push_back(w);
}

void Waitable::RemoveWaiter(detail::WaitContext* w) {
  std::lock_guard lock(waiters_mu_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

int WaitAny(SteadyClock::time_point deadline, std::initializer_list<Waitable*> items) {
  detail::WaitContext ctx;
  // Registering before the first Ready check means a change in between still sets woken and is not
  // lost.
  for (auto* item : items) item->AddWaiter(&ctx);
  int found = -1;
  for (;;) {
    int i = 0;
    for (auto* item : items) {
      if (item->Ready()) {
        found = i;
        break;
      }
      ++i;
    }
    if (found >= 0) break;
    std::unique_lock lock(ctx.mu);
    if (!ctx.woken) {
      if (ctx.cv.wait_until(lock, deadline, [&] { return ctx.woken; }) == false) {
        lock.unlock();
        // One last look: a change may have raced the deadline.
        i = 0;
        for (auto* item : items) {
          if (item->Ready()) {
            found = i;
            break;
          }
          ++i;
        }
        break;
      }
    }
    // Cleared before the items are checked again, so a later wake-up is kept.
    ctx.woken = false;
  }
  for (auto* item : items) item->RemoveWaiter(&ctx);
  return found;
}

void Signal::Close() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
  }
  NotifyWaiters();
}

bool Signal::IsClosed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

bool Signal::WaitFor(SteadyClock::duration timeout) {
  return WaitUntil(SteadyClock::now() + timeout);
}

bool Signal::WaitUntil(SteadyClock::time_point deadline) { return WaitAny(deadline, {this}) == 0; }

}  // namespace lumivane
