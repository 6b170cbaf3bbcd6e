#include "platform/shell/guarded_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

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

// One thread per connection, started when the connection arrives and gone
// when it ends: nothing idles between dashboard visits, and a slow client
// never holds up the next one. Jobs beyond the thread cap wait their turn
// (the server answers them 503 straight away, so they are short).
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

class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits) : limits_(limits) {
    // A few threads beyond the connection cap let refusals go out at once.
    const int threads = limits_.max_connections + 8;
    new_task_queue = [threads] { return new ConnectionThreads(threads); };
  }

  void WidenListenQueue(int backlog) {
    const socket_t sock = svr_sock_;
    if (sock >= 0) ::listen(sock, backlog);
  }

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ServerLimits limits_;
  // Connections being served now.
  std::atomic<int> active_{0};
};

bool GuardedServer::process_and_close_socket(socket_t sock) {
  struct Count {
    std::atomic<int>& n;
    ~Count() { --n; }
  } count{active_};
  const bool over = ++active_ > limits_.max_connections;
  bool ok = false;
  if (over) {
    (void)::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL);
  } else {
    DeadlineStream stream(sock, limits_);
    bool closed = false;
    ok = process_request(stream, /*close_connection=*/true, closed, [](httplib::Request&) {});
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace

std::unique_ptr<httplib::Server> NewGuardedServer(ServerLimits limits) {
  return std::make_unique<GuardedServer>(limits);
}

void WidenListenQueue(httplib::Server& server, int backlog) {
  if (auto* guarded = dynamic_cast<GuardedServer*>(&server)) guarded->WidenListenQueue(backlog);
}

}  // namespace lumivane::platform
