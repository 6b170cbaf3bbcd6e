#pragma once

// A connection of the tracker's own to the Wayland compositor: the globals
// it advertises, and a thread that dispatches the connection's events so the
// probes built on it answer from state kept up to date there, never by
// asking the compositor on the caller's thread.
//
// Use: Connect, Bind what is needed and Roundtrip on the opening thread,
// then StartDispatching; from then on only the dispatch thread touches the
// connection's objects until Stop returns.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

struct wl_display;
struct wl_interface;

namespace lumivane::platform {

class WaylandClient {
 public:
  struct Global {
    uint32_t name = 0;
    std::string interface;
    uint32_t version = 0;
  };

  // Connects to `display` ("" for $WAYLAND_DISPLAY) and reads the globals.
  // Fails with "wayland: <cause>".
  static Result<std::unique_ptr<WaylandClient>> Connect(const std::string& display);
  // Stops the dispatch thread and disconnects. Objects bound on the
  // connection must be destroyed before (after Stop).
  ~WaylandClient();
  WaylandClient(const WaylandClient&) = delete;
  WaylandClient& operator=(const WaylandClient&) = delete;

  wl_display* display() const;
  // The advertised global of this interface, null when there is none.
  const Global* Find(const std::string& interface) const;
  // Binds a global at min(its version, max_version). Opening thread only.
  void* Bind(const Global& global, const wl_interface* interface, uint32_t max_version);
  // Sends what is queued and dispatches until the compositor has answered
  // it. Opening thread only, before StartDispatching. False when the
  // connection broke.
  bool Roundtrip();

  // Dispatches events on a thread of its own until Stop. When the
  // connection breaks, `on_lost` is called once on that thread with the
  // cause and the thread ends.
  void StartDispatching(std::function<void(const std::string&)> on_lost);
  // Ends the dispatch thread and waits for it. Repeated calls are harmless.
  void Stop();

 private:
  struct Impl;
  explicit WaylandClient(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumivane::platform
