#pragma once

// The main program's end of the popup link. NotifierDaemon owns the listening
// socket, reads the helper's events, and delivers card requests with Show;
// its HelperSupervisor starts the lumivane-notify helper and watches its
// heartbeat. Whoever wires the program creates the daemon and hands it to
// those who send cards; there is no process-wide instance.
//
// Threads: an accept loop (which also reads the connection), the
// supervisor's watchdog, one task per NotifyHandle request, and any number
// of Show callers. `mu_` guards the shared fields and is never held while
// waiting. Every wait goes through the daemon's LinkClock.

#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/concurrency.h"
#include "common/result.h"
#include "common/tasks.h"
#include "notifier/child_process.h"
#include "notifier/helper_supervisor.h"
#include "notifier/link_clock.h"
#include "notifier/link_socket.h"
#include "notifier/link_timings.h"
#include "notifier/pipe_msg.h"

namespace lumivane::notifier {

using link::PipeMsg;
using Duration = std::chrono::steady_clock::duration;

// How a card request ended. Only kAnswered is something the user did; the
// other two must never count as an answer (no ignore, no reward, nothing
// stored as the user's choice).
enum class NotifyEnd {
  // The helper reported the card's result code.
  kAnswered,
  // The card reached the screen but no result came back: the helper's
  // connection was lost, or the result time-out passed (the card was then
  // dismissed).
  kNoAnswer,
  // The card never reached the screen, or the request failed or was
  // withdrawn: no daemon, delivery failed, daemon stopped, cancelled.
  kUndelivered,
};

// The outcome of one card request. `code` keeps the link's numbers: 0 is the
// card's primary action, 2 a decline / expiry / dismissal (also what the main
// program reports for kNoAnswer), -1 a failed request.
struct ShowOutcome {
  int code = -1;
  NotifyEnd end = NotifyEnd::kUndelivered;

  bool Answered() const { return end == NotifyEnd::kAnswered; }
  bool operator==(const ShowOutcome&) const = default;
};

// What a request started by NotifyHandle returns.
struct notifyProcessHandle {
  // Receives one value when the helper reports the card on screen.
  std::shared_ptr<Mailbox<bool>> Ready;
  // Receives exactly one outcome when the request ends.
  std::shared_ptr<Mailbox<ShowOutcome>> Exit;
  // Withdraws the request; see Kill.
  std::function<void()> kill;

  // Cancels the request (Exit then gets {-1, kUndelivered}) and asks the
  // helper to close the card.
  void Kill() const {
    if (kill) kill();
  }
};

struct NotifierDaemonOptions {
  // Raw namespace, passed to the helper with --namespace: "lumivane", or
  // "lumivane-dev" with the debug backend.
  std::string ns = "lumivane";
  // Empty: NotifierSocketPath(ns, $XDG_RUNTIME_DIR).
  std::string socket_path;
  // The running executable; empty: /proc/self/exe.
  std::string executable_path;
  // The working directory at start-up; empty: the current one.
  std::string working_dir;
  // The helper binary; empty: found by getNotifyBinaryPath.
  std::string helper_path;
  link::LinkTimings timings;
  // The user a connecting peer must run as; default: our own real user.
  std::optional<uid_t> peer_uid;
  // Starts helper processes; null: a SpawningLauncher.
  std::shared_ptr<ProcessLauncher> launcher;
  // What every wait and time-out reads; null: the monotonic system clock.
  // Must outlive the daemon.
  link::LinkClock* clock = nullptr;
};

class NotifierDaemon : public std::enable_shared_from_this<NotifierDaemon>,
                       private HelperSupervisor::WatchedLink {
 public:
  // Creates the daemon and starts its accept and watchdog loops; returns at
  // once. The first listening cycle launches the helper.
  static std::shared_ptr<NotifierDaemon> Create(NotifierDaemonOptions options);

  // Stops, then waits for every loop and request task.
  ~NotifierDaemon() override;
  NotifierDaemon(const NotifierDaemon&) = delete;
  NotifierDaemon& operator=(const NotifierDaemon&) = delete;

  // Cancels the daemon's life: waiting Show calls return "pipe: daemon
  // stopped", the helper is killed, the loops end. Idempotent.
  void Stop();

  // Delivers one card request (msg with id and op "show") and blocks until
  // its outcome. `cancel` may be null. Errors: "pipe: daemon stopped", "pipe:
  // show cancelled", "pipe: delivery failed after 3 attempts", "pipe: no
  // helper connection after 3 attempts".
  Result<ShowOutcome> Show(Signal* cancel, Duration ready_timeout, Duration result_timeout,
                           const std::vector<std::function<void()>>& on_ready, const PipeMsg& msg);

  // Runs Show on a background task and returns its handle at once.
  notifyProcessHandle NotifyHandle(Duration ready_timeout, Duration result_timeout, PipeMsg msg);

  // Writes {id, op: "dismiss"}; "not connected" without a connection.
  Status sendDismiss(const std::string& id);

  // The helper binary this daemon would start; empty when none is found.
  std::string getNotifyBinaryPath() const;

  const std::string& socketPath() const { return socket_path_; }

  // For tests and diagnostics.
  bool Connected() const;
  size_t PendingCount() const;
  std::optional<pid_t> HelperPid() const;

 private:
  class Connection;
  struct pendingReq {
    Mailbox<bool> readyCh;
    Mailbox<int> resultCh;
  };

  explicit NotifierDaemon(NotifierDaemonOptions options);
  void Start();

  // The listening cycles (notifier_daemon.cpp).
  void AcceptLoop();
  // The private folder's check, then a fresh listening socket.
  Result<UniqueFd> Listen();
  // Waits for the helper's connection on lfd, starting the helper again
  // when it ended meanwhile. An error without text when stopped.
  Result<UniqueFd> AcceptOne(int lfd);
  // Serves one connection until it ends; then fires cycle_signal.
  void Serve(UniqueFd fd, const std::shared_ptr<Signal>& cycle_signal);
  void ReadLoop(const std::shared_ptr<Connection>& conn);
  void handleIncoming(const PipeMsg& msg);
  std::shared_ptr<Connection> getConn() const;
  std::shared_ptr<Signal> cycleSignal() const;

  // HelperSupervisor::WatchedLink
  bool HelperConnected() const override;
  bool RequestsWaiting() const override;
  void DropConnection() override;

  // Card delivery (card_delivery.cpp).
  Status writeMsg(Connection& conn, const PipeMsg& msg);
  // Waits d; ends early without error when conn_sig fires; errors when the
  // daemon or the request is cancelled.
  Status Pause(Duration d, Signal* cancel, Signal* conn_sig);
  // One Show call's fixed parts.
  struct ShowRequest {
    const std::string& id;
    const std::string& line;  // the encoded message
    pendingReq& req;
    Signal* cancel;
    Duration ready_timeout;
    Duration result_timeout;
    const std::vector<std::function<void()>>& on_ready;
  };
  // How one delivery attempt ended: the outcome or error of the request, or
  // none to try again.
  using Attempt = std::optional<Result<ShowOutcome>>;
  Attempt DeliverOnce(const ShowRequest& r, int attempt);
  // Waits for the card on screen, then for its result.
  Attempt AwaitAnswer(const ShowRequest& r, Signal* conn_sig);

  const NotifierDaemonOptions options_;
  link::LinkClock& clock_;
  const std::string socket_path_;
  const uid_t peer_uid_;
  // The private /tmp folder of the socket when there is no runtime folder.
  const std::string private_dir_;
  HelperSupervisor supervisor_;

  mutable std::mutex mu_;
  std::shared_ptr<Connection> conn_;
  std::shared_ptr<Signal> connDisconnected_;
  std::map<std::string, std::shared_ptr<pendingReq>> pending_;

  Signal stopped_;
  Signal never_;  // stands in for a request without a cancellation signal
  UniqueFd wake_fd_;
  std::thread accept_thread_;
  TaskGroup tasks_;
};

// Lower-cases and trims; "-", "." and "_" become "_"; keeps a–z and 0–9;
// drops everything else; empty gives "lumivane".
std::string normalizeNotifierNamespace(std::string_view ns);

// "<runtime_dir>/<ns>-notify.sock" when runtime_dir is an absolute path,
// else "/tmp/lumivane-<uid>/<ns>-notify.sock" (a folder only this user may
// use), with the namespace normalised.
std::string NotifierSocketPath(std::string_view ns, const char* runtime_dir, uid_t uid = getuid());
// Where the daemon listens by default: NotifierSocketPath with
// $XDG_RUNTIME_DIR; without it, a fresh private folder (see
// PrivateSocketDirOrFresh) when /tmp/lumivane-<uid> is not private to us,
// with a log line saying so. The helper is told the path with --pipe.
std::string DefaultSocketPath(std::string_view ns);

// "lumivane-notify" next to the executable, else in "build/bin" under the
// working directory; a candidate counts when it is a file larger than 0
// bytes. Empty when neither exists. A relative executable path is resolved
// against working_dir.
std::string getNotifyBinaryPath(const std::string& executable_path, const std::string& working_dir);

// Whole seconds as a short duration text: "45s", "1m5s", "1h0m3s".
std::string FormatSeconds(long long seconds);

}  // namespace lumivane::notifier
