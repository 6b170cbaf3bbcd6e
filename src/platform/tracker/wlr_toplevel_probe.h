#pragma once

// The frontmost application on wlroots compositors (sway, Wayfire, phoc),
// from wlr-foreign-toplevel-management: the compositor lists every toplevel
// window with its app id and state, and the activated one is in front. Its
// app id names the application (the desktop entry's Name when one matches,
// else the app id itself); its fullscreen state answers lv_isFullscreen.
// Window titles are not kept: they carry document names and page titles.
//
// With no activated toplevel (all closed, focus on the desktop or a layer
// surface) there is no application — never the last one seen.
//
// Events arrive on the probe's own thread on a connection of its own; the
// lv_ probes only copy the last state.

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "platform/tracker/probes.h"

namespace lumivane::platform {

struct WlrToplevelOptions {
  // Wayland display; "" for $WAYLAND_DISPLAY.
  std::string display;
};

class WlrToplevelProbe final : public AppProbe {
 public:
  // Connects, takes the current toplevels and starts the event thread.
  // Fails with "wayland toplevels: <cause>" when the compositor cannot be
  // reached or does not offer the protocol.
  static Result<std::unique_ptr<WlrToplevelProbe>> Open(const WlrToplevelOptions& options = {});
  ~WlrToplevelProbe() override;
  WlrToplevelProbe(const WlrToplevelProbe&) = delete;
  WlrToplevelProbe& operator=(const WlrToplevelProbe&) = delete;

  // The activated toplevel's application name and app id; "" when none is
  // activated.
  const char* lv_activeAppName() override;
  const char* lv_activeAppBundle() override;
  int lv_isFullscreen() override;

  // Complete toplevel updates (done events) seen so far (tests).
  uint64_t Updates() const;

 private:
  struct Impl;
  explicit WlrToplevelProbe(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
