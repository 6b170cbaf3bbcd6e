#include "notifier/notifier_daemon.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "notifier/line_framing.h"

namespace lumivane::notifier {

// The helper's connection. Shared by the reader and writers; the descriptor
// is closed once, when the last holder lets go. Anyone else ends it with
// Shutdown, which wakes the reader.
class NotifierDaemon::Connection {
 public:
  explicit Connection(link::UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.Get(); }
  // One whole line at a time, so concurrent writers never interleave.
  Status Write(std::string_view bytes) {
    std::lock_guard lock(write_mu_);
    return link::SendAll(fd_.Get(), bytes);
  }
  void Shutdown() { ::shutdown(fd_.Get(), SHUT_RDWR); }

 private:
  link::UniqueFd fd_;
  std::mutex write_mu_;
};

namespace {

SteadyClock::time_point Now() { return SteadyClock::now(); }

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) return buf;
  return {};
}

std::string SelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

bool IsNonEmptyFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

std::mutex g_instance_mu;
std::shared_ptr<NotifierDaemon> g_instance;

}  // namespace

std::string normalizeNotifierNamespace(std::string_view ns) {
  size_t b = 0, e = ns.size();
  while (b < e && std::isspace(static_cast<unsigned char>(ns[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(ns[e - 1]))) --e;
  std::string out;
  for (char raw : ns.substr(b, e - b)) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
    if (c == '-' || c == '.' || c == '_') {
      out.push_back('_');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out.empty() ? "lumivane" : out;
}

std::string NotifierSocketPath(std::string_view ns, const char* runtime_dir, uid_t uid) {
  std::string file = normalizeNotifierNamespace(ns) + "-notify.sock";
  if (runtime_dir && runtime_dir[0] == '/') {
    std::string dir = runtime_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + file;
  }
  return "/tmp/lumivane-" + std::to_string(uid) + "/" + file;
}

Status EnsurePrivateSocketDir(const std::string& dir, uid_t uid) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"create " + dir + ": " + link::ErrnoText(errno)};
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return Error{"inspect " + dir + ": " + link::ErrnoText(errno)};
  if (!S_ISDIR(st.st_mode))
    return Error{dir + " is not a folder; refusing to put the socket there"};
  if (st.st_uid != uid || (st.st_mode & 0077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return Error{dir + " is not private to this user (owner " + std::to_string(st.st_uid) +
                 ", mode " + mode + "); refusing to put the socket there"};
  }
  return Ok();
}

std::string getNotifyBinaryPath(const std::string& executable_path,
                                const std::string& working_dir) {
  std::string exe = executable_path;
  if (!exe.empty() && exe[0] != '/') {
    if (exe.rfind("./", 0) == 0) exe.erase(0, 2);
    exe = working_dir.empty() ? std::string() : working_dir + "/" + exe;
  }
  if (!exe.empty()) {
    auto slash = exe.rfind('/');
    std::string candidate = exe.substr(0, slash + 1) + "lumivane-notify";
    if (IsNonEmptyFile(candidate)) return candidate;
  }
  if (!working_dir.empty()) {
    std::string candidate = working_dir + "/build/bin/lumivane-notify";
    if (IsNonEmptyFile(candidate)) return candidate;
  }
  return {};
}

std::string FormatSeconds(long long s) {
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h" + std::to_string(s % 3600 / 60) + "m" +
         std::to_string(s % 60) + "s";
}

std::shared_ptr<NotifierDaemon> NotifierDaemon::Create(NotifierDaemonOptions options) {
  std::shared_ptr<NotifierDaemon> d(new NotifierDaemon(std::move(options)));
  d->Start();
  return d;
}

NotifierDaemon::NotifierDaemon(NotifierDaemonOptions options)
    : options_([&] {
        if (options.working_dir.empty()) options.working_dir = CurrentDir();
        if (options.executable_path.empty()) options.executable_path = SelfExe();
        return std::move(options);
      }()),
      socket_path_(options_.socket_path.empty()
                       ? NotifierSocketPath(options_.ns, std::getenv("XDG_RUNTIME_DIR"))
                       : options_.socket_path),
      peer_uid_(options_.peer_uid.value_or(getuid())),
      launcher_(options_.launcher ? options_.launcher : std::make_shared<SpawningLauncher>()),
      private_dir_([this] {
        const char* rt = std::getenv("XDG_RUNTIME_DIR");
        if (!options_.socket_path.empty() || (rt && rt[0] == '/')) return std::string();
        return socket_path_.substr(0, socket_path_.rfind('/'));
      }()),
      connDisconnected_(std::make_shared<Signal>()),
      lastHB_(Now()),
      backoff_(options_.timings.launch_pause, options_.timings.launch_backoff_max),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void NotifierDaemon::Start() {
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  watchdog_thread_ = std::thread([this] { WatchdogLoop(); });
}

NotifierDaemon::~NotifierDaemon() {
  Stop();
  if (accept_thread_.joinable()) accept_thread_.join();
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  tasks_.WaitIdle(std::chrono::seconds(30));
  launcher_.reset();
}

void NotifierDaemon::Stop() {
  stopped_.Close();
  if (wake_fd_.Valid()) {
    uint64_t one = 1;
    ssize_t ignored = write(wake_fd_.Get(), &one, sizeof one);
    (void)ignored;
  }
  std::lock_guard lock(mu_);
  if (cmd_) cmd_->Kill();
  if (conn_) conn_->Shutdown();
}

bool NotifierDaemon::Connected() const { return getConn() != nullptr; }

size_t NotifierDaemon::PendingCount() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::optional<pid_t> NotifierDaemon::HelperPid() const {
  std::lock_guard lock(mu_);
  if (!cmd_ || cmd_->Exited()) return std::nullopt;
  return cmd_->Pid();
}

std::shared_ptr<NotifierDaemon::Connection> NotifierDaemon::getConn() const {
  std::lock_guard lock(mu_);
  return conn_;
}

void NotifierDaemon::AcceptLoop() {
  std::string last_listen_error;
  while (!stopped_.IsClosed()) {
    std::shared_ptr<Signal> cycle_signal;
    {
      std::lock_guard lock(mu_);
      cycle_signal = connDisconnected_;
    }

    // Listen on a fresh socket file that only our user may open. The mode is
    // set on the descriptor before bind so the file never exists with a
    // wider mode.
    std::string listen_error;
    if (!private_dir_.empty()) {
      if (auto st = EnsurePrivateSocketDir(private_dir_); !st) listen_error = st.error().message;
    }
    if (listen_error.empty()) ::unlink(socket_path_.c_str());
    link::UniqueFd lfd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    unsigned addr_len = 0;
    if (!listen_error.empty()) {
      // Refused above.
    } else if (!lfd.Valid()) {
      listen_error = "socket: " + link::ErrnoText(errno);
    } else if (auto st = link::MakeUnixAddress(socket_path_, &addr, &addr_len); !st) {
      listen_error = st.error().message;
    } else {
      fchmod(lfd.Get(), 0600);
      if (::bind(lfd.Get(), reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
        listen_error = "bind " + socket_path_ + ": " + link::ErrnoText(errno);
      } else if (::chmod(socket_path_.c_str(), 0600) != 0 || ::listen(lfd.Get(), 1) != 0) {
        listen_error = "listen " + socket_path_ + ": " + link::ErrnoText(errno);
        ::unlink(socket_path_.c_str());
      }
    }
    if (!listen_error.empty()) {
      // Said once for as long as the cause stays the same.
      if (listen_error != last_listen_error) Logf("[pipe-darwin] listen: %s", listen_error.c_str());
      last_listen_error = listen_error;
      if (stopped_.WaitFor(options_.timings.listen_retry)) break;
      continue;
    }

    ensureSubprocess();

    pollfd fds[2] = {{lfd.Get(), POLLIN, 0}, {wake_fd_.Get(), POLLIN, 0}};
    int accepted = -1;
    int accept_errno = 0;
    const int recheck_ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(options_.timings.launch_pause)
            .count());
    for (;;) {
      int n = ::poll(fds, 2, std::max(recheck_ms, 1));
      if (n < 0 && errno == EINTR) continue;
      if (n == 0) {
        // A helper that died just before this cycle may not have been
        // noticed yet when the cycle began; look again while we wait.
        std::lock_guard lock(mu_);
        if (((cmd_ && cmd_->Exited()) || (!cmd_ && startHeldBack_)) && !stopped_.IsClosed()) {
          cmd_.reset();
          launchSubprocessLocked();
        }
        continue;
      }
      if (stopped_.IsClosed()) break;
      if (n < 0) {
        accept_errno = errno;
        break;
      }
      if (fds[0].revents) {
        accepted = ::accept4(lfd.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) accept_errno = errno;
        break;
      }
    }
    // One connection per cycle: no second helper can connect while it lasts.
    lfd.Reset();
    ::unlink(socket_path_.c_str());
    if (stopped_.IsClosed()) {
      if (accepted >= 0) ::close(accepted);
      break;
    }
    if (accepted < 0) {
      Logf("[pipe-darwin] accept: %s", link::ErrnoText(accept_errno).c_str());
      continue;
    }
    link::UniqueFd cfd(accepted);
    if (auto st = link::CheckPeerUser(cfd.Get(), peer_uid_); !st) {
      Logf("[pipe-darwin] refused connection: %s", st.error().message.c_str());
      continue;
    }

    auto conn = std::make_shared<Connection>(std::move(cfd));
    {
      std::lock_guard lock(mu_);
      conn_ = conn;
      lastHB_ = Now();
      // Stop may have run between the checks above and here.
      if (stopped_.IsClosed()) conn->Shutdown();
    }
    Log("[pipe-darwin] lumivane-notify connected");
    const auto connected_at = Now();
    ReadLoop(conn);
    conn->Shutdown();
    Log("[pipe-darwin] lumivane-notify disconnected");
    {
      std::lock_guard lock(mu_);
      if (Now() - connected_at >= options_.timings.healthy_run) backoff_.Healthy();
    }
    {
      // The next cycle's signal is installed together with clearing the
      // connection, so a request that sees "no connection" never captures a
      // signal that has already fired.
      std::lock_guard lock(mu_);
      if (conn_ == conn) conn_.reset();
      connDisconnected_ = std::make_shared<Signal>();
    }
    cycle_signal->Close();
  }
}

void NotifierDaemon::ReadLoop(const std::shared_ptr<Connection>& conn) {
  link::LineReader reader;
  auto on_line = [this](std::string_view line) {
    auto msg = link::DecodePipeMsg(line);
    if (!msg) {
      Logf("[pipe-darwin] bad msg: %s", msg.error().message.c_str());
      return;
    }
    handleIncoming(*msg);
  };
  char buf[4096];
  for (;;) {
    ssize_t n = ::recv(conn->fd(), buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (!stopped_.IsClosed()) Logf("[pipe-darwin] read: %s", link::ErrnoText(errno).c_str());
      return;
    }
    if (n == 0) {
      reader.Finish(on_line);
      return;
    }
    if (auto st = reader.Feed(std::string_view(buf, static_cast<size_t>(n)), on_line); !st) {
      Logf("[pipe-darwin] read: %s", st.error().message.c_str());
      return;
    }
    if (stopped_.IsClosed()) return;
  }
}

void NotifierDaemon::handleIncoming(const PipeMsg& msg) {
  const std::string ev = msg.ev.value_or("");
  if (ev == "hb" || ev == "pong") {
    std::lock_guard lock(mu_);
    lastHB_ = Now();
    return;
  }
  if (ev != "ready" && ev != "result") return;
  if (ev == "result" && !msg.code) {
    // An answer without its code says nothing about what the user did.
    Log("[pipe-darwin] bad msg: result without code");
    return;
  }
  std::shared_ptr<pendingReq> req;
  {
    std::lock_guard lock(mu_);
    auto it = pending_.find(msg.id.value_or(""));
    if (it == pending_.end()) return;
    req = it->second;
  }
  // Non-blocking: a second ready or result for the same id is dropped.
  if (ev == "ready") {
    req->readyCh.TryPut(true);
  } else {
    req->resultCh.TryPut(*msg.code);
  }
}

void NotifierDaemon::WatchdogLoop() {
  while (!stopped_.WaitFor(options_.timings.watchdog_period)) {
    Duration since;
    bool timed_out = false;
    {
      std::lock_guard lock(mu_);
      if (!conn_) continue;
      since = Now() - lastHB_;
      Duration limit = options_.timings.hb_timeout;
      if (!pending_.empty()) limit *= 2;
      timed_out = since > limit;
    }
    if (timed_out) {
      auto secs = std::chrono::round<std::chrono::seconds>(since).count();
      Logf("[pipe-darwin] heartbeat timeout (since=%s), restarting lumivane-notify",
           FormatSeconds(secs).c_str());
      killSubprocess();
    }
  }
}

void NotifierDaemon::ensureSubprocess() {
  std::lock_guard lock(mu_);
  if (stopped_.IsClosed()) return;
  if (!cmd_ || cmd_->Exited()) launchSubprocessLocked();
}

void NotifierDaemon::killSubprocess() {
  std::lock_guard lock(mu_);
  if (cmd_) {
    cmd_->Kill();
    cmd_.reset();
  }
  if (conn_) {
    conn_->Shutdown();
    conn_.reset();
  }
}

void NotifierDaemon::launchSubprocessLocked() {
  std::string binary = getNotifyBinaryPath();
  if (binary.empty()) {
    Log("[pipe-darwin] lumivane-notify binary not found");
    return;
  }
  const auto now = Now();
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
  auto proc =
      launcher_->Start(binary, {"--namespace", options_.ns, "--daemon", "--pipe", socket_path_});
  if (!proc) {
    Logf("[pipe-darwin] start lumivane-notify: %s", proc.error().message.c_str());
    return;
  }
  cmd_ = *proc;
  Logf("[pipe-darwin] lumivane-notify started (pid=%d)", static_cast<int>(cmd_->Pid()));
}

std::string NotifierDaemon::getNotifyBinaryPath() const {
  if (!options_.helper_path.empty()) {
    return IsNonEmptyFile(options_.helper_path) ? options_.helper_path : std::string();
  }
  return notifier::getNotifyBinaryPath(options_.executable_path, options_.working_dir);
}

Status NotifierDaemon::writeMsg(Connection& conn, const PipeMsg& msg) {
  auto line = link::EncodePipeLine(msg, link::EncodeRule::kOmitEmpty);
  if (!line) return line.error();
  return conn.Write(*line);
}

Status NotifierDaemon::sendDismiss(const std::string& id) {
  auto conn = getConn();
  if (!conn) return Error{"not connected"};
  PipeMsg msg;
  msg.id = id;
  msg.op = "dismiss";
  return writeMsg(*conn, msg);
}

Status NotifierDaemon::Pause(Duration d, Signal* cancel, Signal* conn_sig) {
  int i = WaitAny(Now() + d, {&stopped_, cancel, conn_sig});
  if (i == 0) return Error{"pipe: daemon stopped"};
  if (i == 1) return Error{"pipe: show cancelled"};
  return Ok();
}

Result<ShowOutcome> NotifierDaemon::Show(Signal* cancel, Duration ready_timeout,
                                         Duration result_timeout,
                                         const std::vector<std::function<void()>>& on_ready,
                                         const PipeMsg& msg) {
  if (!cancel) cancel = &never_;
  const std::string id = msg.id.value_or("");
  auto req = std::make_shared<pendingReq>();
  {
    std::lock_guard lock(mu_);
    pending_[id] = req;
  }
  struct Unregister {
    NotifierDaemon* d;
    const std::string& id;
    std::shared_ptr<pendingReq> req;
    ~Unregister() {
      std::lock_guard lock(d->mu_);
      auto it = d->pending_.find(id);
      if (it != d->pending_.end() && it->second == req) d->pending_.erase(it);
    }
  } unregister{this, id, req};

  // A request that cannot be encoded fails alone; the connection and every
  // other open card stay.
  const auto line = link::EncodePipeLine(msg, link::EncodeRule::kOmitEmpty);
  if (!line) return Error{"pipe: " + line.error().message};

  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (stopped_.IsClosed()) return Error{"pipe: daemon stopped"};
    if (cancel->IsClosed()) return Error{"pipe: show cancelled"};

    std::shared_ptr<Signal> conn_sig;
    {
      std::lock_guard lock(mu_);
      conn_sig = connDisconnected_;
    }
    auto conn = getConn();
    if (!conn) {
      if (auto st = Pause(options_.timings.retry_pause, cancel, conn_sig.get()); !st) {
        return st.error();
      }
      conn = getConn();
    }
    if (!conn) {
      if (attempt == 3) return Error{"pipe: no helper connection after 3 attempts"};
      ensureSubprocess();
      if (auto st = Pause(options_.timings.launch_pause, cancel, conn_sig.get()); !st) {
        return st.error();
      }
      continue;
    }

    if (auto st = conn->Write(*line); !st) {
      Logf("[pipe-darwin] show attempt %d write: %s", attempt, st.error().message.c_str());
      {
        std::lock_guard lock(mu_);
        if (conn_ == conn) {
          conn->Shutdown();
          conn_.reset();
        }
      }
      if (auto p = Pause(options_.timings.launch_pause, cancel, conn_sig.get()); !p) {
        return p.error();
      }
      continue;
    }

    // Wait for the card to be on screen. A ready that arrived together with
    // the end of the connection still counts.
    int got = WaitAny(Now() + ready_timeout, {&stopped_, cancel, &req->readyCh, conn_sig.get()});
    if (got == 0) return Error{"pipe: daemon stopped"};
    if (got == 1) return Error{"pipe: show cancelled"};
    if (got != 2) {
      // Lost connection (the pause then ends at once) or ready time-out.
      if (auto st = Pause(options_.timings.retry_pause, cancel, conn_sig.get()); !st) {
        return st.error();
      }
      continue;
    }
    req->readyCh.TryTake();
    for (const auto& fn : on_ready) {
      if (fn) fn();
    }

    got = WaitAny(Now() + result_timeout, {&stopped_, cancel, &req->resultCh, conn_sig.get()});
    if (got == 0) return Error{"pipe: daemon stopped"};
    if (got == 1) return Error{"pipe: show cancelled"};
    if (got == 2) return ShowOutcome{*req->resultCh.TryTake(), NotifyEnd::kAnswered};
    if (got == 3) return ShowOutcome{2, NotifyEnd::kNoAnswer};
    (void)sendDismiss(id);
    return ShowOutcome{2, NotifyEnd::kNoAnswer};
  }
  return Error{"pipe: delivery failed after 3 attempts"};
}

notifyProcessHandle NotifierDaemon::NotifyHandle(Duration ready_timeout, Duration result_timeout,
                                                 PipeMsg msg) {
  notifyProcessHandle h;
  h.Ready = std::make_shared<Mailbox<bool>>();
  h.Exit = std::make_shared<Mailbox<ShowOutcome>>();
  auto request_cancel = std::make_shared<Signal>();
  const std::string id = msg.id.value_or("");
  tasks_.Run("notify-show", [this, ready = h.Ready, exit = h.Exit, request_cancel, ready_timeout,
                             result_timeout, msg = std::move(msg)] {
    auto r = Show(request_cancel.get(), ready_timeout, result_timeout,
                  {[ready] { ready->TryPut(true); }}, msg);
    if (r) {
      exit->TryPut(*r);
    } else {
      Logf("[pipe-darwin] Show(%s) err: %s", msg.type.value_or("").c_str(),
           r.error().message.c_str());
      exit->TryPut(ShowOutcome{-1, NotifyEnd::kUndelivered});
    }
    request_cancel->Close();
  });
  h.kill = [request_cancel, weak = weak_from_this(), id] {
    request_cancel->Close();
    if (auto d = weak.lock()) (void)d->sendDismiss(id);
  };
  return h;
}

std::shared_ptr<NotifierDaemon> InitNotifierDaemon(NotifierDaemonOptions options) {
  std::lock_guard lock(g_instance_mu);
  if (!g_instance) g_instance = NotifierDaemon::Create(std::move(options));
  return g_instance;
}

std::shared_ptr<NotifierDaemon> CurrentNotifierDaemon() {
  std::lock_guard lock(g_instance_mu);
  return g_instance;
}

void ShutdownNotifierDaemon() {
  std::shared_ptr<NotifierDaemon> d;
  {
    std::lock_guard lock(g_instance_mu);
    d = std::move(g_instance);
    g_instance.reset();
  }
  if (d) d->Stop();
  // The last reference (usually this one) joins the daemon's threads.
}

Result<notifyProcessHandle> daemonNotifyHandle(Duration ready_timeout, Duration result_timeout,
                                               PipeMsg msg) {
  auto d = CurrentNotifierDaemon();
  if (!d) return Error{"daemon not initialized"};
  return d->NotifyHandle(ready_timeout, result_timeout, std::move(msg));
}

}  // namespace lumivane::notifier
