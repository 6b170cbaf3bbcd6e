#pragma once

// What the desktop says beyond the tracker: its own do-not-disturb is on,
// or another application records from a microphone or uses a camera (a
// call). Written by the desktop's watchers from their threads whenever
// they change; the tick reads both once, at its start.

#include <atomic>

namespace lumivane::engine {

class DesktopSignals {
 public:
  void SetDesktopDnd(bool on) { desktopDnd_.store(on, std::memory_order_relaxed); }
  void SetInCall(bool on) { inCall_.store(on, std::memory_order_relaxed); }
  bool DesktopDnd() const { return desktopDnd_.load(std::memory_order_relaxed); }
  bool InCall() const { return inCall_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> desktopDnd_{false};
  std::atomic<bool> inCall_{false};
};

}  // namespace lumivane::engine
