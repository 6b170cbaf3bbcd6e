/*
 * Runs one poll loop that connects, reads lines and sends heartbeats, and passes window work to
 * the main thread as posted jobs. A card's callbacks come back through sendRaw, which writes to
 * whichever connection is current. The I/O thread alone changes fd_ while it runs, so it reads it
 * without the lock; other threads must hold writeLock_.
 */
#include "notify/socket_daemon.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/log.h"

namespace lumivane::notify {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr, because dispatch takes weak references to it.
std::shared_ptr<SocketDaemon> SocketDaemon::Create(Options options) {
  return std::shared_ptr<SocketDaemon>(new SocketDaemon(std::move(options)));
}

SocketDaemon::SocketDaemon(Options options)
    : options_(std::move(options)),
      server_uid_(options_.serverUid.value_or(getuid())),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The flag is set before the wake-up, so the loop sees it when poll returns; the eventfd stays
// readable even if poll has not begun yet. The join comes before the close because the loop uses
// fd_ without the lock.
SocketDaemon::~SocketDaemon() {
  stopping_ = true;
  uint64_t one = 1;
  ssize_t ignored = write(wake_fd_.Get(), &one, sizeof one);
  (void)ignored;
  if (io_thread_.joinable()) io_thread_.join();
  std::lock_guard lock(writeLock_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void SocketDaemon::start() {
  // A second call does nothing; assigning over a joinable std::thread would end the process.
  if (io_thread_.joinable()) return;
  next_connect_ = Clock::now();
  io_thread_ = std::thread([this] { IoLoop(); });
}

bool SocketDaemon::Connected() const {
  std::lock_guard lock(writeLock_);
  return fd_ >= 0;
}

void SocketDaemon::IoLoop() {
  const auto& t = options_.timings;
  while (!stopping_) {
    auto now = Clock::now();
    if (fd_ < 0 && now >= next_connect_) {
      if (connectOnce()) {
        next_heartbeat_ = now + t.heartbeat;
      } else {
        next_connect_ = now + t.reconnect;
      }
    }
    auto wake_at = fd_ >= 0 ? next_heartbeat_ : next_connect_;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - Clock::now());
    // The cast drops fractions, so 1.4 ms left becomes 1 and then 2, which keeps poll from
    // returning just short of the deadline and spinning. The lower bound matters too: a negative
    // timeout would make poll wait forever.
    int timeout_ms = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60'000));

    pollfd fds[2] = {{wake_fd_.Get(), POLLIN, 0}, {fd_, POLLIN, 0}};
    int n = ::poll(fds, fd_ >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) break;
    if (stopping_) break;
    if (n > 0 && fds[0].revents) {
      uint64_t v;
      ssize_t ignored = read(wake_fd_.Get(), &v, sizeof v);
      (void)ignored;
    }
    if (n > 0 && fd_ >= 0 && fds[1].revents) readable();
    // fd_ is tested again because readable() may just have dropped the connection.
    if (fd_ >= 0 && Clock::now() >= next_heartbeat_) {
      sendRaw({.ev = "hb"});
      // A fixed rate: 10 s, 20 s, 30 s... after connecting.
      next_heartbeat_ += t.heartbeat;
    }
  }
}

bool SocketDaemon::connectOnce() {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  sockaddr_un addr{};
  unsigned len = 0;
  if (!link::MakeUnixAddress(options_.socketPath, &addr, &len)) return false;
  if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) return false;
  // Only trust a server that runs as our own user.
  if (auto st = link::CheckPeerUser(fd.Get(), server_uid_); !st) {
    Logf("[notify] refusing server: %s", st.error().message.c_str());
    return false;
  }
  // Half a line left from an earlier connection must not be joined to the first bytes of this one.
  buffer_.Clear();
  std::lock_guard lock(writeLock_);
  fd_ = fd.Release();
  return true;
}

void SocketDaemon::readable() {
  char buf[4096];
  ssize_t n;
  do {
    n = ::recv(fd_, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  // Zero means the peer closed the stream; errors are handled the same way.
  if (n <= 0) {
    onDisconnect();
    return;
  }
  buffer_.Feed(std::string_view(buf, static_cast<size_t>(n)),
               [this](std::string_view line) { dispatch(line); });
}

void SocketDaemon::onDisconnect() {
  int old;
  {
    // Writers on the main thread see -1 before the descriptor is closed.
    std::lock_guard lock(writeLock_);
    old = fd_;
    fd_ = -1;
  }
  // Any writer that had the old descriptor has released the lock by now, so none can write to a
  // number the system has reused.
  if (old >= 0) ::close(old);
  buffer_.Clear();
  next_connect_ = Clock::now() + options_.timings.reconnect;
}

void SocketDaemon::dispatch(std::string_view line) {
  auto decoded = link::DecodePipeMsg(line);
  if (!decoded) return;
  const link::PipeMsg& msg = *decoded;
  const std::string op = msg.op.value_or("");
  std::weak_ptr<SocketDaemon> weak = weak_from_this();
  if (op == "show") {
    // Checked before from(), which would otherwise invent an id that the sender could not match to
    // its request.
    if (!msg.id) return;
    ShowConfig config = ShowConfig::from(msg);
    // Jobs and card callbacks hold only weak references, so an open card does not keep the daemon
    // alive, and a late result after its end is dropped.
    options_.mainThread->Post([weak, config = std::move(config)] {
      auto self = weak.lock();
      if (!self) return;
      const std::string id = config.id;
      self->options_.windowManager->show(
          config,
          [weak, id] {
            if (auto s = weak.lock()) s->sendRaw({.id = id, .ev = "ready"});
          },
          [weak, id](int code) {
            if (auto s = weak.lock()) s->sendRaw({.id = id, .ev = "result", .code = code});
          });
    });
  } else if (op == "dismiss") {
    if (!msg.id) return;
    options_.mainThread->Post([weak, id = *msg.id] {
      if (auto self = weak.lock()) self->options_.windowManager->dismiss(id);
    });
  } else if (op == "ping") {
    sendRaw({.ev = "pong"});
  }
}

void SocketDaemon::sendRaw(const link::PipeMsg& msg) {
  auto line = link::EncodePipeLine(msg, link::EncodeRule::kPresent);
  if (!line) return;
  // Held for the whole write, so lines from different threads do not mix and the descriptor stays
  // open.
  std::lock_guard lock(writeLock_);
  // Errors are ignored: the main program's time-outs cover a lost event.
  if (fd_ >= 0) (void)link::SendAll(fd_, *line);
}

}  // namespace lumivane::notify
