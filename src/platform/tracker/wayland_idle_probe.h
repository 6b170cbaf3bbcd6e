#pragma once

// Idle time from a Wayland compositor that has no D-Bus idle monitor
// (sway and the other wlroots compositors): an idle notification armed on a
// connection of the probe's own, through ext-idle-notify-v1 when the
// compositor offers it, else through KDE's older org_kde_kwin_idle (wlroots
// 0.15 speaks only this one). Both count the input of every window of the
// seat, native Wayland ones included.
//
// The compositor says "idled" once no input came for `timeout`, and
// "resumed" at the first input after that. So while idled the last input
// was exactly `timeout` before the idled event; while active it was at most
// `timeout` ago (the reading then is that upper bound, capped by the time
// since the resume). A timeout well under the tracker's half-second sampling
// keeps every reading within one sample of the truth, and every pause of
// that length followed by input shows as a drop of the idle time: typing
// leaves such pauses between most keys, so the input rate the sampler
// derives from the drops follows the user's typing. The cost is two events
// per such pause while the user is active, none while away.
//
// Events arrive on the probe's own thread; lv_idleSeconds only reads the
// state kept there and never talks to the compositor.
//
// A program that inhibits idling (a video player) may keep the compositor
// from ever saying "idled": the user then looks present, as on the
// compositor's own screen blanking.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

enum class WaylandIdleProtocol { kExtIdleNotify, kKdeIdle };

struct WaylandIdleOptions {
  // Wayland display; "" for $WAYLAND_DISPLAY.
  std::string display;
  // The idle notification's timeout: the readings' resolution.
  std::chrono::milliseconds timeout{100};
};

class WaylandIdleProbe final : public IdleProbe {
 public:
  // Connects, arms the notification and starts the event thread. Fails with
  // "wayland idle time: <cause>" when the compositor cannot be reached or
  // offers neither protocol (or no seat).
  static Result<std::unique_ptr<WaylandIdleProbe>> Open(const WaylandIdleOptions& options = {});
  // Stops the event thread and disconnects.
  ~WaylandIdleProbe() override;
  WaylandIdleProbe(const WaylandIdleProbe&) = delete;
  WaylandIdleProbe& operator=(const WaylandIdleProbe&) = delete;

  WaylandIdleProtocol protocol() const;

  // Seconds since the last input, from the last idled or resumed event.
  // Never blocks on the compositor.
  double lv_idleSeconds() override;
  // Waits for the resumed event (input that makes the idle time fall below
  // idle_ms). -1 once the connection is lost.
  int lv_waitForInput(int64_t idle_ms, std::chrono::steady_clock::time_point deadline) override;
  void lv_interruptWait() override;

  // Resumed events seen so far (tests).
  uint64_t Resumes() const;

 private:
  struct Impl;
  explicit WaylandIdleProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
