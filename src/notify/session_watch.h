#pragma once

// Tells the helper when the user stops looking at the desktop: the screen
// saver or lock becomes active (org.freedesktop.ScreenSaver ActiveChanged on
// the session bus), logind locks the session, or the session stops being the
// active one (logind Lock / Active on the system bus). Signals arrive on the
// main thread.

#include <functional>
#include <memory>

namespace lumivane::notify {

class SessionWatch {
 public:
  // Subscribes to whatever buses are reachable; without them it stays
  // silent.
  explicit SessionWatch(std::function<void()> onAway);
  ~SessionWatch();
  SessionWatch(const SessionWatch&) = delete;
  SessionWatch& operator=(const SessionWatch&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::notify
