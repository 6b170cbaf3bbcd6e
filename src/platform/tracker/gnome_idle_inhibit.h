#pragma once

// Applications that keep a GNOME session awake. A video player, a
// presentation or a call asks gnome-session not to treat the user as idle
// (directly, or through org.freedesktop.ScreenSaver's Inhibit); the session
// manager's InhibitedActions property then carries the idle flag. Where the
// desktop does not tell whether a window is fullscreen, that is the nearest
// sign that the user is watching something, and it holds reminders the way a
// fullscreen window does.
//
// The property is read at Open and again, on the watch's own bus thread,
// whenever the session manager announces a change or an inhibitor coming or
// going. A reading always comes from org.gnome.SessionManager itself: an
// announcement from anyone else only causes another reading.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

struct GnomeIdleInhibitOptions {
  // D-Bus address of the session bus; "" for $DBUS_SESSION_BUS_ADDRESS.
  std::string bus_address;
  std::chrono::milliseconds call_timeout{2000};
};

class GnomeIdleInhibit {
 public:
  // InhibitedActions flags.
  static constexpr uint32_t kLogout = 1, kUserSwitch = 2, kSuspend = 4, kIdle = 8;

  // Reads InhibitedActions once and starts following it. Fails with "gnome
  // session inhibitors: <cause>" when the session manager does not answer.
  static Result<std::unique_ptr<GnomeIdleInhibit>> Open(
      const GnomeIdleInhibitOptions& options = {});
  ~GnomeIdleInhibit();
  GnomeIdleInhibit(const GnomeIdleInhibit&) = delete;
  GnomeIdleInhibit& operator=(const GnomeIdleInhibit&) = delete;

  // True when an application inhibits idle, as of the last reading. Never
  // blocks on the bus; any thread.
  bool IdleInhibited() const;
  // Readings taken so far, the first at Open included (tests).
  uint64_t Readings() const;

 private:
  struct Impl;
  explicit GnomeIdleInhibit(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The application and fullscreen state of `app` (may be null: none, not
// fullscreen), where an application inhibiting idle also counts as a
// fullscreen window.
class IdleInhibitHoldsLikeFullscreen final : public AppProbe {
 public:
  IdleInhibitHoldsLikeFullscreen(std::shared_ptr<AppProbe> app,
                                 std::shared_ptr<GnomeIdleInhibit> inhibit);
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  int lv_isFullscreen() override;

 private:
  std::shared_ptr<AppProbe> app_;
  std::shared_ptr<GnomeIdleInhibit> inhibit_;
};

}  // namespace lumivane::platform
