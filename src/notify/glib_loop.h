#pragma once

// The helper's main thread is the GLib main loop: posted jobs and timers run
// there.

#include "notify/main_thread.h"
#include "notify/notify_view_model.h"

namespace lumivane::notify {

// Posts to the default GLib main context; callable from any thread.
class GlibMainThread final : public MainThread {
 public:
  void Post(std::function<void()> fn) override;
};

// The part of a delay one GLib timeout can wait: negative delays are 0, and
// nothing beyond what a guint of milliseconds holds.
std::chrono::milliseconds TimerStep(std::chrono::milliseconds remaining);

// One-shot timers on the default GLib main context, of any length. The
// source must outlive its timers.
class GlibTimerSource final : public TimerSource {
 public:
  void After(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

}  // namespace lumivane::notify
