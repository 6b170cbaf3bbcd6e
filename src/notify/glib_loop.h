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

// One-shot timers on the default GLib main context.
class GlibTimerSource final : public TimerSource {
 public:
  void After(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

}  // namespace lumivane::notify
