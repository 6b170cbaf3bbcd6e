#include "platform/shell/guarded_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/tasks.h"
#include "common/unique_fd.h"
#include "platform/shell/loopback_peer.h"

namespace lumivane::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

bool WaitFor(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    int n = ::poll(&p, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && (p.revents & (events | POLLHUP | POLLERR));
  }
}

// The socket of one connection. Until the blank line that ends the request
// head has been read, every read shares one deadline; after it, each read or
// write only has to make progress within the I/O time-out.
class DeadlineStream final : public httplib::Stream {
 public:
  DeadlineStream(int sock, const ServerLimits& limits)
      : sock_(sock), limits_(limits), head_deadline_(SteadyClock::now() + limits.head_deadline) {}

  bool is_readable() const override { return WaitFor(sock_, POLLIN, 0); }
  bool is_writable() const override {
    return WaitFor(sock_, POLLOUT, static_cast<int>(limits_.io_timeout.count()));
  }

  ssize_t read(char* ptr, size_t size) override {
    const int timeout =
        in_head_ ? RemainingMs(head_deadline_) : static_cast<int>(limits_.io_timeout.count());
    if (!WaitFor(sock_, POLLIN, timeout)) return -1;
    ssize_t n;
    do {
      n = ::recv(sock_, ptr, size, 0);
    } while (n < 0 && errno == EINTR);
    if (n > 0 && in_head_) ScanHead(std::string_view(ptr, static_cast<size_t>(n)));
    if (in_head_ && head_bytes_ > limits_.max_head_bytes) return -1;
    return n;
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    while (done < size) {
      if (!WaitFor(sock_, POLLOUT, static_cast<int>(limits_.io_timeout.count()))) return -1;
      ssize_t n = ::send(sock_, ptr + done, size - done, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return -1;
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(::getpeername, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(::getsockname, ip, port);
  }
  socket_t socket() const override { return sock_; }

 private:
  void ScanHead(std::string_view bytes) {
    for (char c : bytes) {
      ++head_bytes_;
      // "\r\n\r\n" or a bare "\n\n" ends the head.
      if (c == '\n') {
        if (++newlines_ == 2) {
          in_head_ = false;
          return;
        }
      } else if (c != '\r') {
        newlines_ = 0;
      }
    }
  }

  template <typename Fn>
  void Address(Fn fn, std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (fn(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.ss_family != AF_INET)
      return;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    ip = buf;
    port = ntohs(in->sin_port);
  }

  int sock_;
  const ServerLimits& limits_;
  SteadyClock::time_point head_deadline_;
  bool in_head_ = true;
  size_t head_bytes_ = 0;
  int newlines_ = 0;
};

enum class HeadState { kPartial, kComplete, kTooLarge, kGone };

// What the kernel holds for the socket so far, without reading it.
HeadState PeekHead(int fd, size_t max_head_bytes) {
  std::vector<char> buf(max_head_bytes + 1);
  ssize_t n;
  do {
    n = ::recv(fd, buf.data(), buf.size(), MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0)
    return errno == EAGAIN || errno == EWOULDBLOCK ? HeadState::kPartial : HeadState::kGone;
  if (n == 0) return HeadState::kGone;
  const std::string_view seen(buf.data(), static_cast<size_t>(n));
  // "\r\n\r\n" or a bare "\n\n" ends the head.
  if (seen.find("\n\r\n") != std::string_view::npos || seen.find("\n\n") != std::string_view::npos)
    return HeadState::kComplete;
  return seen.size() > max_head_bytes ? HeadState::kTooLarge : HeadState::kPartial;
}

// Connections whose request head has not arrived yet. They hold no thread:
// one thread watches them all and hands a connection on once the kernel
// holds its whole head. Beyond the cap, the oldest whose head has not
// arrived is closed, so connections that never send a request cannot crowd
// out a client that sends its own at once; so is one whose head is late or
// too large, or whose client went away. Every use of a waiting descriptor
// happens under the lock and by the connection's id, so a closed and reused
// descriptor is never touched.
class HeadGate {
 public:
  HeadGate(const ServerLimits& limits, std::function<void(int fd)> ready)
      : limits_(limits), ready_(std::move(ready)) {}
  ~HeadGate() { Stop(); }

  // Starts the watching thread (again after a Stop).
  bool Start() {
    std::lock_guard lock(mu_);
    if (thread_.joinable()) return true;
    epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_.Valid() || !wake_.Valid()) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &ev) != 0) return false;
    stopping_ = false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  // Takes the connection over.
  void Add(int fd) {
    std::lock_guard lock(mu_);
    if (!thread_.joinable() || stopping_) {
      ::close(fd);
      return;
    }
    for (auto it = waiting_.begin();
         waiting_.size() >= limits_.max_pending_heads && it != waiting_.end();) {
      // One whose head is there is about to be handed on.
      if (PeekHead(it->second.fd, limits_.max_head_bytes) == HeadState::kComplete) {
        ++it;
        continue;
      }
      it = Drop(it);
    }
    const uint64_t id = ++last_id_;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      return;
    }
    const bool was_empty = waiting_.empty();
    waiting_.emplace(id, Waiting{fd, SteadyClock::now() + limits_.head_deadline});
    if (was_empty) Wake();  // the loop may be waiting without a deadline
  }

  // Closes every waiting connection and ends the thread.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      Wake();
    }
    thread_.join();
    std::lock_guard lock(mu_);
    while (!waiting_.empty()) Drop(waiting_.begin());
    thread_ = std::thread();
  }

 private:
  struct Waiting {
    int fd;
    SteadyClock::time_point deadline;
  };
  using Map = std::map<uint64_t, Waiting>;

  void Wake() {
    const uint64_t one = 1;
    (void)!::write(wake_.Get(), &one, sizeof one);
  }

  Map::iterator Drop(Map::iterator it) {
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
    ::close(it->second.fd);
    return waiting_.erase(it);
  }

  void Loop() {
    epoll_event events[64];
    for (;;) {
      int timeout = -1;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        // Ids grow with arrival, and so do deadlines: the first is the next.
        if (!waiting_.empty()) timeout = RemainingMs(waiting_.begin()->second.deadline) + 1;
      }
      const int n = ::epoll_wait(epoll_.Get(), events, 64, timeout);
      if (n < 0 && errno != EINTR) {
        Logf("[loopback] waiting for requests failed: %s", std::strerror(errno));
        return;
      }
      std::vector<int> ready;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        for (int i = 0; i < n; ++i) {
          const uint64_t id = events[i].data.u64;
          if (id == 0) {
            uint64_t count;
            (void)!::read(wake_.Get(), &count, sizeof count);
            continue;
          }
          auto it = waiting_.find(id);
          if (it == waiting_.end()) continue;  // closed in the meantime
          switch (PeekHead(it->second.fd, limits_.max_head_bytes)) {
            case HeadState::kPartial:
              break;
            case HeadState::kComplete:
              ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
              ready.push_back(it->second.fd);
              waiting_.erase(it);
              break;
            case HeadState::kTooLarge:
            case HeadState::kGone:
              Drop(it);
              break;
          }
        }
        const auto now = SteadyClock::now();
        while (!waiting_.empty() && waiting_.begin()->second.deadline <= now)
          Drop(waiting_.begin());
      }
      for (int fd : ready) ready_(fd);
    }
  }

  const ServerLimits& limits_;
  const std::function<void(int fd)> ready_;
  std::mutex mu_;
  Map waiting_;
  uint64_t last_id_ = 0;
  UniqueFd epoll_, wake_;
  std::thread thread_;
  bool stopping_ = false;
};

// Tells a long response as soon as its client closes the connection (an
// event stream otherwise notices only at its next write). One thread for all
// watched connections; a watch ends (under the lock, before the descriptor
// closes) with its connection.
class HangUpWatch {
 public:
  ~HangUpWatch() { Stop(); }

  // Calls on_closed once, on the watching thread, when the peer of fd has
  // closed its end. 0 when nothing can be watched.
  uint64_t Watch(int fd, std::function<void()> on_closed) {
    std::lock_guard lock(mu_);
    if (!thread_.joinable() && !StartLocked()) return 0;
    const uint64_t id = ++last_id_;
    epoll_event ev{};
    ev.events = EPOLLRDHUP;  // (hang-ups and errors are always reported)
    ev.data.u64 = id;
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0) return 0;
    watches_.emplace(id, std::make_pair(fd, std::move(on_closed)));
    return id;
  }

  void Forget(uint64_t id) {
    std::function<void()> dropped;
    std::lock_guard lock(mu_);
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second.first, nullptr);
    dropped = std::move(it->second.second);
    watches_.erase(it);
  }

  void Stop() {
    {
      std::lock_guard lock(mu_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      const uint64_t one = 1;
      (void)!::write(wake_.Get(), &one, sizeof one);
    }
    thread_.join();
    std::lock_guard lock(mu_);
    thread_ = std::thread();
    stopping_ = false;
  }

 private:
  bool StartLocked() {
    epoll_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
    wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!epoll_.Valid() || !wake_.Valid()) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &ev) != 0) return false;
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  void Loop() {
    epoll_event events[16];
    for (;;) {
      const int n = ::epoll_wait(epoll_.Get(), events, 16, -1);
      if (n < 0 && errno != EINTR) return;
      std::vector<std::function<void()>> closed;
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        for (int i = 0; i < n; ++i) {
          auto it = watches_.find(events[i].data.u64);
          if (it == watches_.end()) continue;  // the wake, or a watch just ended
          ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, it->second.first, nullptr);
          closed.push_back(std::move(it->second.second));
          watches_.erase(it);
        }
      }
      for (auto& fn : closed) RunContained("client closed", fn);
    }
  }

  std::mutex mu_;
  std::map<uint64_t, std::pair<int, std::function<void()>>> watches_;
  uint64_t last_id_ = 0;
  UniqueFd epoll_, wake_;
  std::thread thread_;
  bool stopping_ = false;
};

// The connection the current thread serves, for NotifyWhenClientCloses.
struct ServedConnection {
  HangUpWatch* watch;
  int fd;
  std::vector<uint64_t> watches;
};
thread_local ServedConnection* tls_connection = nullptr;

// One thread per connection whose request head has arrived, gone when the
// connection ends: nothing idles between dashboard visits, and a slow
// client never holds up the next one. Jobs beyond the thread cap wait their
// turn (the server answers them 503 straight away, so they are short).
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(int max_threads) : max_(max_threads) {}

  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    if (running_ >= max_) {
      waiting_.push_back(std::move(fn));
      return;
    }
    ++running_;
    std::thread([this, fn = std::move(fn)]() mutable { Work(std::move(fn)); }).detach();
  }

  void shutdown() override {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void Work(std::function<void()> fn) {
    for (;;) {
      fn();
      std::lock_guard lock(mu_);
      if (waiting_.empty()) {
        if (--running_ == 0) idle_.notify_all();
        return;
      }
      fn = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  const int max_;
  std::mutex mu_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> waiting_;
  int running_ = 0;
};

constexpr char kBusy[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
    "Content-Length: 38\r\nConnection: close\r\n\r\n{\"error\":\"too many open connections\"}\n";

class GuardedServer;

// The library's queue for accepted connections: each is looked at on the
// accepting thread itself (the peer's user, then the head gate), so a
// connection gets a thread of its own only once its request head is there.
class AcceptOnTheSpot final : public httplib::TaskQueue {
 public:
  explicit AcceptOnTheSpot(GuardedServer& server) : server_(server) {}
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override;

 private:
  GuardedServer& server_;
};

class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits)
      : limits_(limits),
        // A few threads beyond the connection cap let refusals go out at once.
        workers_(limits_.max_connections + 8),
        gate_(limits_, [this](int fd) { workers_.enqueue([this, fd] { Serve(fd); }); }) {
    new_task_queue = [this]() -> httplib::TaskQueue* {
      if (!gate_.Start()) Log("[loopback] cannot watch connections: every one is refused");
      return new AcceptOnTheSpot(*this);
    };
  }

  std::string ServeBytes(std::string_view request);

  // The accepting loop has ended: waiting connections are closed, and the
  // served ones finish.
  void StopServing() {
    gate_.Stop();
    workers_.shutdown();
  }

  void WidenListenQueue(int backlog) {
    const socket_t sock = svr_sock_;
    if (sock >= 0) ::listen(sock, backlog);
  }

 private:
  bool process_and_close_socket(socket_t sock) override;
  void Serve(int sock);

  const ServerLimits limits_;
  HangUpWatch hangups_;
  ConnectionThreads workers_;
  HeadGate gate_;
  // Connections being served now.
  std::atomic<int> active_{0};
  std::atomic<bool> told_refusal_{false};
};

void AcceptOnTheSpot::shutdown() { server_.StopServing(); }

// True when the connection's other end belongs to this program's user. A
// peer that cannot be told is refused too.
std::optional<uid_t> PeerUid(int sock) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
      addr.ss_family == AF_UNIX) {
    ucred cred{};
    socklen_t cred_len = sizeof cred;
    if (::getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &cred, &cred_len) != 0) return std::nullopt;
    return cred.uid;
  }
  return LoopbackPeerUid(sock);
}

bool PeerIsOurUser(int sock, std::atomic<bool>& told) {
  const auto uid = PeerUid(sock);
  if (uid && *uid == ::geteuid()) return true;
  if (!told.exchange(true)) {
    if (uid)
      Logf("[loopback] refused a connection of user %u (further ones are not logged)",
           static_cast<unsigned>(*uid));
    else
      Log("[loopback] refused a connection whose user cannot be told (further ones are not "
          "logged)");
  }
  return false;
}

// On the accepting thread.
bool GuardedServer::process_and_close_socket(socket_t sock) {
  // Before a byte is read: another user's process gets nothing, not even a
  // place in the queue.
  if (!PeerIsOurUser(sock, told_refusal_)) {
    ::close(sock);
    return false;
  }
  gate_.Add(sock);
  return true;
}

// On a connection thread, once the request head has arrived.
void GuardedServer::Serve(int sock) {
  struct Count {
    std::atomic<int>& n;
    ~Count() { --n; }
  } count{active_};
  const bool over = ++active_ > limits_.max_connections;
  if (over) {
    (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
  } else {
    ServedConnection served{&hangups_, sock, {}};
    tls_connection = &served;
    DeadlineStream stream(sock, limits_);
    bool closed = false;
    (void)process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
    tls_connection = nullptr;
    for (uint64_t id : served.watches) hangups_.Forget(id);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// A connection that reads from memory and writes into a string.
class MemoryStream final : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return !in_.empty(); }
  bool is_writable() const override { return out_.size() < kMaxOut; }
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size());
    std::memcpy(ptr, in_.data(), n);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (out_.size() >= kMaxOut) return -1;
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 8080;
  }
  socket_t socket() const override { return -1; }
  std::string Take() { return std::move(out_); }

 private:
  static constexpr size_t kMaxOut = 1 << 20;
  std::string_view in_;
  std::string out_;
};

std::string GuardedServer::ServeBytes(std::string_view request) {
  // The head limit the connection would have had.
  if (request.size() > limits_.max_head_bytes) {
    const size_t end = request.find("\r\n\r\n");
    if (end == std::string_view::npos || end > limits_.max_head_bytes) return {};
  }
  MemoryStream stream(request);
  bool closed = false;
  (void)process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
  return stream.Take();
}

}  // namespace

std::unique_ptr<httplib::Server> NewGuardedServer(ServerLimits limits) {
  return std::make_unique<GuardedServer>(limits);
}

std::string ServeBytesForFuzzing(httplib::Server& server, std::string_view request) {
  auto* guarded = dynamic_cast<GuardedServer*>(&server);
  return guarded ? guarded->ServeBytes(request) : std::string();
}

bool NotifyWhenClientCloses(std::function<void()> on_closed) {
  ServedConnection* c = tls_connection;
  if (!c) return false;
  const uint64_t id = c->watch->Watch(c->fd, std::move(on_closed));
  if (id == 0) return false;
  c->watches.push_back(id);
  return true;
}

void WidenListenQueue(httplib::Server& server, int backlog) {
  if (auto* guarded = dynamic_cast<GuardedServer*>(&server)) guarded->WidenListenQueue(backlog);
}

}  // namespace lumivane::platform
