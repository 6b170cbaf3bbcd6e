/*
 * Ties together one helper process, a restart back-off and a heartbeat watchdog. Launches go
 * through LaunchLocked under mu_, which also guards the stop flag, so a launch cannot slip in
 * after Stop has set it. The watchdog compares the last beat with the clock, then kills the helper
 * and drops its connection; starting a new one is left to EnsureRunning or RestartIfEnded.
 */
#include "notifier/helper_supervisor.h"

#include "common/log.h"
#include "notifier/notifier_daemon.h"

namespace lumivane::notifier {

HelperSupervisor::HelperSupervisor(Options options, link::LinkClock& clock)
    : options_(std::move(options)),
      clock_(clock),
      launcher_(options_.launcher),
      backoff_(options_.timings.launch_pause, options_.timings.launch_backoff_max),
      lastHB_(clock.Now()) {}

HelperSupervisor::~HelperSupervisor() { Shutdown(); }

void HelperSupervisor::StartWatchdog(WatchedLink& link) {
  watchdog_thread_ = std::thread([this, &link] { WatchdogLoop(link); });
}

void HelperSupervisor::Stop() {
  stopped_.Close();
  std::lock_guard lock(mu_);
  stopping_ = true;
  if (cmd_) cmd_->Kill();
}

// The join must come before mu_ is taken: the watchdog locks mu_ to read the last beat and to
// kill, so joining under the lock could deadlock.
void HelperSupervisor::Shutdown() {
  Stop();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  std::lock_guard lock(mu_);
  launcher_.reset();
}

void HelperSupervisor::EnsureRunning() {
  std::lock_guard lock(mu_);
  if (stopping_) return;
  if (!cmd_ || cmd_->Exited()) LaunchLocked();
}

void HelperSupervisor::RestartIfEnded() {
  std::lock_guard lock(mu_);
  // An empty cmd_ alone is not enough. After Kill nothing is held back, so this does nothing until
  // EnsureRunning launches again.
  if (((cmd_ && cmd_->Exited()) || (!cmd_ && startHeldBack_)) && !stopping_) {
    // Forgetting the ended process first lets a held-back launch show up as an empty cmd_ plus
    // startHeldBack_, which the next call retries.
    cmd_.reset();
    LaunchLocked();
  }
}

void HelperSupervisor::Kill() {
  std::lock_guard lock(mu_);
  if (cmd_) {
    cmd_->Kill();
    cmd_.reset();
  }
}

void HelperSupervisor::Connected() {
  std::lock_guard lock(mu_);
  lastHB_ = clock_.Now();
}

void HelperSupervisor::Disconnected(TimePoint connected_at) {
  std::lock_guard lock(mu_);
  if (clock_.Now() - connected_at >= options_.timings.healthy_run) backoff_.Healthy();
}

void HelperSupervisor::Beat() {
  std::lock_guard lock(mu_);
  lastHB_ = clock_.Now();
}

std::optional<pid_t> HelperSupervisor::Pid() const {
  std::lock_guard lock(mu_);
  if (!cmd_ || cmd_->Exited()) return std::nullopt;
  return cmd_->Pid();
}

void HelperSupervisor::WatchdogLoop(WatchedLink& link) {
  // A result of 0 means stopped_ was closed and ends the loop; otherwise one period has passed and
  // the heartbeat is checked.
  while (clock_.WaitAny(clock_.Now() + options_.timings.watchdog_period, {&stopped_}) != 0) {
    CheckHeartbeat(link);
  }
}

bool HelperSupervisor::CheckHeartbeat(WatchedLink& link) {
  if (!link.HelperConnected()) return false;
  Duration limit = options_.timings.hb_timeout;
  if (link.RequestsWaiting()) limit *= 2;
  Duration since;
  {
    std::lock_guard lock(mu_);
    since = clock_.Now() - lastHB_;
  }
  // Silence of exactly the limit still passes. With a 10 s timeout, 15 s of silence is too long
  // when idle but allowed while a request waits, as the limit is then 20 s.
  if (since <= limit) return false;
  auto secs = std::chrono::round<std::chrono::seconds>(since).count();
  Logf("[pipe-darwin] heartbeat timeout (since=%s), restarting lumivane-notify",
       FormatSeconds(secs).c_str());
  Kill();
  link.DropConnection();
  return true;
}

void HelperSupervisor::LaunchLocked() {
  std::string binary = options_.find_binary();
  if (binary.empty()) {
    Log("[pipe-darwin] lumivane-notify binary not found");
    return;
  }
  // A missing binary has returned by now, so it does not lengthen the back-off. A launch that
  // fails further down does count, because Started runs before the attempt.
  const auto now = clock_.Now();
  // Held back: the listening cycle starts it once the wait is over.
  startHeldBack_ = !backoff_.MayStart(now);
  if (startHeldBack_) return;
  if (backoff_.Started(now) && backoff_.delay() > Duration::zero()) {
    const auto secs = std::chrono::ceil<std::chrono::seconds>(backoff_.delay()).count();
    Logf(
        "[pipe-darwin] lumivane-notify keeps ending soon after it starts; next start in %s "
        "at the earliest",
        FormatSeconds(secs).c_str());
  }
  if (!launcher_) return;
  auto proc = launcher_->Start(
      binary, {"--namespace", options_.ns, "--daemon", "--pipe", options_.socket_path});
  if (!proc) {
    Logf("[pipe-darwin] start lumivane-notify: %s", proc.error().message.c_str());
    return;
  }
  cmd_ = *proc;
  Logf("[pipe-darwin] lumivane-notify started (pid=%d)", static_cast<int>(cmd_->Pid()));
}

}  // namespace lumivane::notifier
