#pragma once

// Idle time from the desktop over the session bus:
// - GNOME: org.gnome.Mutter.IdleMonitor, GetIdletime on the core monitor
//   (/org/gnome/Mutter/IdleMonitor/Core), milliseconds as a uint64;
// - KDE Plasma: org.freedesktop.ScreenSaver, GetSessionIdleTime,
//   milliseconds as a uint32.
// Both count the input of every window, native Wayland ones included.
//
// A D-Bus call may take as long as the desktop likes, and the engine's tick
// must never wait for one: a thread of the probe asks every poll period on a
// connection of its own and keeps the last answer. lv_idleSeconds returns that
// answer plus the time since it came (no input can have been seen since),
// without any call.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

enum class DbusIdleDesktop { kMutter, kScreenSaver };

struct DbusIdleOptions {
  // D-Bus address to use; "" for the session bus.
  std::string bus_address;
  // How often the thread asks. The tracker's sampler reads twice a second.
  std::chrono::milliseconds poll_period{500};
  // How long one call may take before it counts as failed.
  std::chrono::milliseconds call_timeout{1000};
};

class DbusIdleProbe final : public IdleProbe {
 public:
  // Connects and makes one call on the calling thread; fails with
  // "<service> idle time: <cause>" when the desktop does not answer with a
  // number. On success the polling thread runs until the probe is destroyed.
  static Result<std::unique_ptr<DbusIdleProbe>> Open(DbusIdleDesktop desktop,
                                                     const DbusIdleOptions& options = {});
  // Stops the polling thread and closes the connection.
  ~DbusIdleProbe() override;
  DbusIdleProbe(const DbusIdleProbe&) = delete;
  DbusIdleProbe& operator=(const DbusIdleProbe&) = delete;

  // The last answer plus the time since it came. Never blocks on the bus.
  double lv_idleSeconds() override;

 private:
  struct Impl;
  explicit DbusIdleProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
