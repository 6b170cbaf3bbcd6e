/*
 * Runs one card's life from armTimers to its single result. Alert and info cards get one expiry
 * timer; a countdown gets a chain of one-second timers, each arming the next. All paths end in
 * send, and dismissed_ lets only the first through. Timers hold weak pointers, so a pending one
 * does not keep the card alive.
 */
#include "notify/notify_view_model.h"

#include <algorithm>
#include <cstdio>

namespace lumivane::notify {

std::shared_ptr<NotifyViewModel> NotifyViewModel::Create(ShowConfig config,
                                                         std::function<void(int)> onResult,
                                                         TimerSource& timers) {
  return std::shared_ptr<NotifyViewModel>(
      new NotifyViewModel(std::move(config), std::move(onResult), timers));
}

NotifyViewModel::NotifyViewModel(ShowConfig config, std::function<void(int)> onResult,
                                 TimerSource& timers)
    : config_(std::move(config)),
      onResult_(std::move(onResult)),
      timers_(timers),
      secondsLeft_(std::max(config_.duration, 1)) {}

std::string NotifyViewModel::ClockText() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", secondsLeft_ / 60, secondsLeft_ % 60);
  return buf;
}

void NotifyViewModel::send(int code) {
  if (dismissed_) return;
  // Set before the callback runs, so a send made from inside it is ignored.
  dismissed_ = true;
  if (onResult_) onResult_(code);
}

void NotifyViewModel::armTimers() {
  if (armed_) return;
  armed_ = true;
  std::weak_ptr<NotifyViewModel> weak = weak_from_this();
  if (config_.mode == NotifyMode::kAlert || config_.mode == NotifyMode::kInfo) {
    const int code = config_.mode == NotifyMode::kInfo ? 0 : 2;
    const int secs = std::max(config_.duration, 0);
    timers_.After(std::chrono::seconds(secs), [weak, code] {
      if (auto self = weak.lock()) self->send(code);
    });
    return;
  }
  timers_.After(std::chrono::milliseconds(0), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->progress_ = 1;
    self->Changed();
  });
  tickCountdown();
}

void NotifyViewModel::tickCountdown() {
  std::weak_ptr<NotifyViewModel> weak = weak_from_this();
  timers_.After(std::chrono::seconds(1), [weak] {
    auto self = weak.lock();
    if (!self || self->dismissed_) return;
    // With 1 second left this tick is the end, so the clock stops at 00:01. A duration of 20 takes
    // 19 decrements and reports on the 20th tick.
    if (self->secondsLeft_ < 2) {
      self->send(0);
      return;
    }
    --self->secondsLeft_;
    self->Changed();
    self->tickCountdown();
  });
}

}  // namespace lumivane::notify
