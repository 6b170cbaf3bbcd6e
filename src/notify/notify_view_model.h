#pragma once

// The behaviour of one card's content, without any drawing: the countdown
// state, the expiry timers, and `send`, which lets only the first result
// through. Runs on the main thread; timers come from a TimerSource so tests
// can drive time by hand.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "notify/show_config.h"

namespace lumivane::notify {

class TimerSource {
 public:
  virtual ~TimerSource() = default;
  // Runs fn once, `delay` from now, on the main thread.
  virtual void After(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

class NotifyViewModel : public std::enable_shared_from_this<NotifyViewModel> {
 public:
  static std::shared_ptr<NotifyViewModel> Create(ShowConfig config,
                                                 std::function<void(int)> onResult,
                                                 TimerSource& timers);

  // Starts the card's timers; only the first call counts. Alert and info
  // cards close themselves after their duration (alert 2, info 0); a
  // countdown fills its bar and ticks once a second until it reports 0.
  void armTimers();
  // The card's result: the first call is reported, later ones do nothing.
  void send(int code);

  const ShowConfig& config() const { return config_; }
  int secondsLeft() const { return secondsLeft_; }
  // 0 until the countdown starts, then 1 (the bar fills over the duration).
  double progress() const { return progress_; }
  bool dismissed() const { return dismissed_; }
  // The countdown clock, "%02d:%02d".
  std::string ClockText() const;

  // Called after every visible change (clock, progress).
  std::function<void()> onChange;

 private:
  NotifyViewModel(ShowConfig config, std::function<void(int)> onResult, TimerSource& timers);
  void tickCountdown();
  void Changed() {
    if (onChange) onChange();
  }

  ShowConfig config_;
  std::function<void(int)> onResult_;
  TimerSource& timers_;
  int secondsLeft_;
  double progress_ = 0;
  bool dismissed_ = false;
  bool armed_ = false;
};

}  // namespace lumivane::notify
