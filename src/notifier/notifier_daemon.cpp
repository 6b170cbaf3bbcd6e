/*
 * Runs the daemon's listening cycles: one accept thread opens the socket, has the supervisor start
 * the helper, accepts a connection, checks its user and reads it until it ends, then begins again.
 * Lines read go through handleIncoming, which either feeds the supervisor's heartbeat or fills the
 * mailboxes of the request found by id in pending_. Each cycle has a Signal that fires when its
 * served connection is gone, for the requests waiting on it. Stop marks the daemon stopped before
 * it wakes the blocked calls, and the destructor relies on that to join the thread.
 */
#include "notifier/notifier_daemon.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "notifier/line_framing.h"
#include "notifier/notifier_connection.h"

namespace lumivane::notifier {

namespace {

std::string CurrentDir() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf)) return buf;
  return {};
}

std::string SelfExe() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

// Follows symbolic links, so a link to a non-empty regular file counts; folders and empty files do
// not.
bool IsNonEmptyFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

std::string normalizeNotifierNamespace(std::string_view ns) {
  size_t b = 0, e = ns.size();
  while (b < e && std::isspace(static_cast<unsigned char>(ns[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(ns[e - 1]))) --e;
  std::string out;
  // Spaces inside the name are dropped like other foreign characters: " My App-2 " becomes
  // "myapp_2", and "!!" ends up as the default.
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
  // A relative runtime folder is treated as if it were unset. DefaultSocketPath and the
  // constructor make the same test, and the three must agree on which folder is used.
  if (runtime_dir && runtime_dir[0] == '/') {
    std::string dir = runtime_dir;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir + "/" + file;
  }
  return "/tmp/lumivane-" + std::to_string(uid) + "/" + file;
}

std::string DefaultSocketPath(std::string_view ns) {
  const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
  const std::string path = NotifierSocketPath(ns, runtime_dir);
  if (runtime_dir && runtime_dir[0] == '/') return path;
  // The path is split here so that only the folder may change; the part from the slash on is put
  // back unchanged at the end.
  const size_t slash = path.rfind('/');
  std::string refused;
  auto dir = link::PrivateSocketDirOrFresh(path.substr(0, slash), &refused);
  if (!dir) {
    // Listening will fail with the same refusal and say so.
    Logf("[pipe] no private folder for the popup socket: %s", dir.error().message.c_str());
    return path;
  }
  if (!refused.empty())
    Logf("[pipe] %s; the popup socket goes into the fresh folder %s", refused.c_str(),
         dir->c_str());
  return *dir + path.substr(slash);
}

std::string getNotifyBinaryPath(const std::string& executable_path,
                                const std::string& working_dir) {
  std::string exe = executable_path;
  // With working_dir "/home/u", "./bin/app" becomes "/home/u/bin/app", so the first candidate is
  // "/home/u/bin/lumivane-notify". Without a working directory a relative path is given up.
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

// For example 3725 gives 3725 / 3600 = 1, 125 / 60 = 2 and 3725 % 60 = 5, so "1h2m5s".
std::string FormatSeconds(long long s) {
  if (s < 60) return std::to_string(s) + "s";
  if (s < 3600) return std::to_string(s / 60) + "m" + std::to_string(s % 60) + "s";
  return std::to_string(s / 3600) + "h" + std::to_string(s % 3600 / 60) + "m" +
         std::to_string(s % 60) + "s";
}

std::shared_ptr<NotifierDaemon> NotifierDaemon::Create(NotifierDaemonOptions options) {
  // The constructor is private, so make_shared cannot be used. The threads start only after
  // construction, when every member they touch exists.
  std::shared_ptr<NotifierDaemon> d(new NotifierDaemon(std::move(options)));
  d->Start();
  return d;
}

// The initializers depend on the members' declaration order: socket_path_ reads options_,
// private_dir_ reads socket_path_, and the supervisor takes values from both options_ and
// socket_path_.
NotifierDaemon::NotifierDaemon(NotifierDaemonOptions options)
    : options_([&] {
        // Defaults are filled in before the move because options_ is const from then on.
        if (options.working_dir.empty()) options.working_dir = CurrentDir();
        if (options.executable_path.empty()) options.executable_path = SelfExe();
        return std::move(options);
      }()),
      clock_(options_.clock ? *options_.clock : link::SteadyLinkClock::Instance()),
      socket_path_(options_.socket_path.empty() ? DefaultSocketPath(options_.ns)
                                                : options_.socket_path),
      peer_uid_(options_.peer_uid.value_or(getuid())),
      private_dir_([this] {
        const char* rt = std::getenv("XDG_RUNTIME_DIR");
        // Empty means the folder is not ours to manage: Listen then skips its check and the
        // destructor leaves the folder alone.
        if (!options_.socket_path.empty() || (rt && rt[0] == '/')) return std::string();
        return socket_path_.substr(0, socket_path_.rfind('/'));
      }()),
      supervisor_(
          HelperSupervisor::Options{
              options_.ns, socket_path_, [this] { return getNotifyBinaryPath(); },
              options_.launcher ? options_.launcher : std::make_shared<SpawningLauncher>(),
              options_.timings},
          clock_),
      connDisconnected_(std::make_shared<Signal>()),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void NotifierDaemon::Start() {
  accept_thread_ = std::thread([this] { AcceptLoop(); });
  supervisor_.StartWatchdog(*this);
}

// The order matters. Stop ends the accept thread's poll or recv so that join can return, and the
// supervisor is shut down only after that thread, which calls into it, has finished.
NotifierDaemon::~NotifierDaemon() {
  Stop();
  if (accept_thread_.joinable()) accept_thread_.join();
  tasks_.WaitIdle(std::chrono::seconds(30));
  supervisor_.Shutdown();
  // A fresh folder made for this run goes with it.
  const std::string usual = NotifierSocketPath(options_.ns, nullptr);
  // The usual "/tmp/lumivane-1000" is kept for later runs, while a folder like
  // "/tmp/lumivane-1000-a1B2c3" is removed. The socket file goes first because rmdir only removes
  // an empty folder.
  if (!private_dir_.empty() && private_dir_ != usual.substr(0, usual.rfind('/'))) {
    ::unlink(socket_path_.c_str());
    ::rmdir(private_dir_.c_str());
  }
}

void NotifierDaemon::Stop() {
  // Must come before the wake-ups below: the accept thread tests stopped_ as soon as it wakes, and
  // would carry on if it were still open.
  stopped_.Close();
  if (wake_fd_.Valid()) {
    uint64_t one = 1;
    // The counter is never read back, so the descriptor stays readable and a poll that starts
    // later returns at once too.
    ssize_t ignored = write(wake_fd_.Get(), &one, sizeof one);
    (void)ignored;
  }
  supervisor_.Stop();
  std::lock_guard lock(mu_);
  if (conn_) conn_->Shutdown();
}

bool NotifierDaemon::Connected() const { return getConn() != nullptr; }

size_t NotifierDaemon::PendingCount() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::optional<pid_t> NotifierDaemon::HelperPid() const { return supervisor_.Pid(); }

// The caller's copy keeps the descriptor open even if the connection is dropped meanwhile, so its
// number cannot be reused under a writer.
std::shared_ptr<NotifierDaemon::Connection> NotifierDaemon::getConn() const {
  std::lock_guard lock(mu_);
  return conn_;
}

std::shared_ptr<Signal> NotifierDaemon::cycleSignal() const {
  std::lock_guard lock(mu_);
  return connDisconnected_;
}

bool NotifierDaemon::HelperConnected() const { return Connected(); }

bool NotifierDaemon::RequestsWaiting() const { return PendingCount() > 0; }

// Called through WatchedLink. Shutdown makes ReadLoop return, and the accept thread does the rest
// of the clean-up in Serve; clearing conn_ here already makes the link count as not connected.
void NotifierDaemon::DropConnection() {
  std::lock_guard lock(mu_);
  if (conn_) {
    conn_->Shutdown();
    conn_.reset();
  }
}

void NotifierDaemon::AcceptLoop() {
  std::string last_listen_error;
  while (!stopped_.IsClosed()) {
    // Taken before listening and passed to Serve. Only this thread replaces the signal, so it is
    // still the current one when Serve fires it.
    std::shared_ptr<Signal> cycle_signal = cycleSignal();
    auto lfd = Listen();
    if (!lfd) {
      // Said once for as long as the cause stays the same.
      const std::string& listen_error = lfd.error().message;
      if (listen_error != last_listen_error) Logf("[pipe-darwin] listen: %s", listen_error.c_str());
      last_listen_error = listen_error;
      // Index 0 is stopped_, the only item waited on; -1 means the pause is over and listening is
      // tried again.
      if (clock_.WaitAny(clock_.Now() + options_.timings.listen_retry, {&stopped_}) == 0) break;
      continue;
    }

    // Comes after Listen so that the socket already accepts connections when a new helper looks
    // for it.
    supervisor_.EnsureRunning();
    auto accepted = AcceptOne(lfd->Get());
    // One connection per cycle: no second helper can connect while it lasts.
    lfd->Reset();
    ::unlink(socket_path_.c_str());
    if (stopped_.IsClosed()) break;
    if (!accepted) {
      Logf("[pipe-darwin] accept: %s", accepted.error().message.c_str());
      continue;
    }
    // A peer of another user is closed when accepted goes out of scope, and the next cycle listens
    // afresh. The cycle signal does not fire, since no connection was served.
    if (auto st = link::CheckPeerUser(accepted->Get(), peer_uid_); !st) {
      Logf("[pipe-darwin] refused connection: %s", st.error().message.c_str());
      continue;
    }
    Serve(std::move(*accepted), cycle_signal);
  }
}

Result<UniqueFd> NotifierDaemon::Listen() {
  // Checked again in each cycle, because the folder may have been removed or replaced since the
  // last one; a missing folder is created anew.
  if (!private_dir_.empty()) {
    if (auto st = link::EnsurePrivateSocketDir(private_dir_); !st) return st.error();
  }
  return link::ListenOwnerOnly(socket_path_);
}

Result<UniqueFd> NotifierDaemon::AcceptOne(int lfd) {
  // The second entry lets Stop interrupt the wait.
  pollfd fds[2] = {{lfd, POLLIN, 0}, {wake_fd_.Get(), POLLIN, 0}};
  // At least 1 ms: with timings scaled by 0.0001, a 2 s pause is 0.2 ms, which the cast cuts to 0,
  // and the loop would spin without waiting.
  const Duration recheck = std::max<Duration>(
      std::chrono::duration_cast<std::chrono::milliseconds>(options_.timings.launch_pause),
      std::chrono::milliseconds(1));
  for (;;) {
    int n = clock_.Poll(fds, 2, clock_.Now() + recheck);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      // A helper that died just before this cycle may not have been noticed
      // yet when the cycle began; look again while we wait.
      if (!stopped_.IsClosed()) supervisor_.RestartIfEnded();
      continue;
    }
    // Tested before the poll result, so stopping takes precedence over a connection that arrives
    // together with it. AcceptLoop leaves on stopped_ without logging the empty text.
    if (stopped_.IsClosed()) return Error{""};
    if (n < 0) return Error{link::ErrnoText(errno)};
    if (fds[0].revents) {
      UniqueFd fd(::accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC));
      if (!fd.Valid()) return Error{link::ErrnoText(errno)};
      return fd;
    }
  }
}

void NotifierDaemon::Serve(UniqueFd fd, const std::shared_ptr<Signal>& cycle_signal) {
  auto conn = std::make_shared<Connection>(std::move(fd));
  // The heartbeat clock starts before the watchdog can see the connection.
  supervisor_.Connected();
  {
    // Stop closes stopped_ before it takes mu_. If it gets the lock after this block it finds
    // conn_ and shuts it down; if before, the test below sees stopped_ closed. Either way ReadLoop
    // cannot block for good.
    std::lock_guard lock(mu_);
    conn_ = conn;
    // Stop may have run between the checks before and here.
    if (stopped_.IsClosed()) conn->Shutdown();
  }
  Log("[pipe-darwin] lumivane-notify connected");
  const auto connected_at = clock_.Now();
  ReadLoop(conn);
  // Other holders may still have the connection; after this their writes fail instead of going to
  // a link nobody reads.
  conn->Shutdown();
  Log("[pipe-darwin] lumivane-notify disconnected");
  supervisor_.Disconnected(connected_at);
  {
    // The next cycle's signal is installed together with clearing the
    // connection, so a request that sees "no connection" never captures a
    // signal that has already fired.
    std::lock_guard lock(mu_);
    // DropConnection may have cleared conn_ already, in which case there is nothing to reset.
    if (conn_ == conn) conn_.reset();
    connDisconnected_ = std::make_shared<Signal>();
  }
  // Fired after the lock is released and the fields are replaced, so a woken request finds no
  // connection and the new signal.
  cycle_signal->Close();
}

// Runs on the accept thread and returns when the connection is finished for whatever reason; Serve
// does all the clean-up. The reader lives as long as the connection, across single recv calls.
void NotifierDaemon::ReadLoop(const std::shared_ptr<Connection>& conn) {
  link::LineReader reader;
  auto on_line = [this](std::string_view line) {
    auto msg = link::DecodePipeMsg(line);
    if (!msg) {
      // An undecodable line is skipped and the connection goes on; only a failure of the reader
      // itself ends it.
      Logf("[pipe-darwin] bad msg: %s", msg.error().message.c_str());
      return;
    }
    handleIncoming(*msg);
  };
  char buf[4096];
  for (;;) {
    // Blocks without a time-out. Shutdown from Stop or DropConnection ends the wait, and recv then
    // returns 0 as if the peer had closed.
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

// Runs on the accept thread for each decoded line. Events other than the four handled here are
// ignored.
void NotifierDaemon::handleIncoming(const PipeMsg& msg) {
  const std::string ev = msg.ev.value_or("");
  if (ev == "hb" || ev == "pong") {
    supervisor_.Beat();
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
    // An unknown id is normal, for instance a result that arrives after its request has ended.
    if (it == pending_.end()) return;
    // The copied pointer keeps the request alive after the lock is released, even if its entry is
    // erased from pending_ meanwhile.
    req = it->second;
  }
  // Non-blocking: a second ready or result for the same id is dropped.
  if (ev == "ready") {
    req->readyCh.TryPut(true);
  } else {
    req->resultCh.TryPut(*msg.code);
  }
}

std::string NotifierDaemon::getNotifyBinaryPath() const {
  // A configured path is the only candidate: when it is missing or empty, the result is empty and
  // the usual places are not searched.
  if (!options_.helper_path.empty()) {
    return IsNonEmptyFile(options_.helper_path) ? options_.helper_path : std::string();
  }
  return notifier::getNotifyBinaryPath(options_.executable_path, options_.working_dir);
}

}  // namespace lumivane::notifier
