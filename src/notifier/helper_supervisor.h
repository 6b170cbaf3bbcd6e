#pragma once

// Keeps the lumivane-notify helper running for the daemon: starts it, starts
// it again after it ended (less and less often while it keeps ending soon
// after it starts), and kills a helper whose heartbeat has gone silent.
//
// Threads: any thread may call the public functions; the watchdog runs on a
// thread of its own between StartWatchdog and Stop. `mu_` is never held while
// waiting.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "common/concurrency.h"
#include "notifier/child_process.h"
#include "notifier/launch_backoff.h"
#include "notifier/link_clock.h"
#include "notifier/link_timings.h"

namespace lumivane::notifier {

class HelperSupervisor {
 public:
  using TimePoint = link::LinkClock::TimePoint;
  using Duration = link::LinkTimings::Duration;

  // What the watchdog needs from the link it guards.
  class WatchedLink {
   public:
    virtual ~WatchedLink() = default;
    // Whether a helper is connected now.
    virtual bool HelperConnected() const = 0;
    // Whether a card request is waiting (the helper then gets twice as long).
    virtual bool RequestsWaiting() const = 0;
    // Ends the helper's connection.
    virtual void DropConnection() = 0;
  };

  struct Options {
    // Passed to the helper: --namespace ns --daemon --pipe socket_path.
    std::string ns;
    std::string socket_path;
    // The helper binary at the moment of a start; empty: not found.
    std::function<std::string()> find_binary;
    std::shared_ptr<ProcessLauncher> launcher;
    link::LinkTimings timings;
  };

  HelperSupervisor(Options options, link::LinkClock& clock);
  // Stops and waits for the watchdog.
  ~HelperSupervisor();
  HelperSupervisor(const HelperSupervisor&) = delete;
  HelperSupervisor& operator=(const HelperSupervisor&) = delete;

  // Starts the watchdog on its own thread; `link` must outlive Stop.
  void StartWatchdog(WatchedLink& link);

  // No more starts; kills the helper and ends the watchdog (without waiting
  // for it). Idempotent.
  void Stop();
  // Stop, then waits for the watchdog and lets the launcher go.
  void Shutdown();

  // Starts a helper unless one runs (or a start is held back).
  void EnsureRunning();
  // For a listening daemon that waits for a connection: starts the helper
  // again when it has ended meanwhile or when a held-back start is now due.
  void RestartIfEnded();
  // Kills the helper and forgets it.
  void Kill();

  // A helper connected: its heartbeat clock starts now.
  void Connected();
  // Its connection ended; a connection that lasted a healthy while resets
  // the back-off.
  void Disconnected(TimePoint connected_at);
  // A heartbeat (or pong) arrived.
  void Beat();

  // The running helper's process id, if any.
  std::optional<pid_t> Pid() const;

 private:
  void WatchdogLoop(WatchedLink& link);
  // Kills a silent helper; returns whether it did.
  bool CheckHeartbeat(WatchedLink& link);
  void LaunchLocked();

  const Options options_;
  link::LinkClock& clock_;
  Signal stopped_;

  mutable std::mutex mu_;
  bool stopping_ = false;
  std::shared_ptr<ProcessLauncher> launcher_;
  std::shared_ptr<ChildProcess> cmd_;
  LaunchBackoff backoff_;
  bool startHeldBack_ = false;
  TimePoint lastHB_;

  std::thread watchdog_thread_;
};

}  // namespace lumivane::notifier
