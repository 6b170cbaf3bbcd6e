#pragma once

// Helpers for the unit tests of code that runs on a GLib main loop. Header
// only: just the test programs that link GLib include it.

#include <glib.h>

#include <chrono>
#include <functional>
#include <thread>

namespace lumivane::testing {

// Runs the default main context until cond holds or the time is up (false
// then). With a cond that never holds, it lets the loop run for that long.
inline bool RunMainLoopUntil(const std::function<bool()>& cond,
                             std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace lumivane::testing
