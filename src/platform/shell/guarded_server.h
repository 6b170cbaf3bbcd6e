#pragma once

// An HTTP server for loopback surfaces that bounds what one local process can
// make it do: every connection gets its own thread up to a cap (connections
// beyond it get 503 at once), a request head must arrive completely within a
// deadline (a client dribbling bytes is cut off), and each connection serves
// one request. Routes and handlers are those of httplib::Server.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace lumivane::platform {

struct ServerLimits {
  // Connections served at once; more are answered 503 and closed.
  int max_connections = 48;
  // Time from accepting a connection until its request head is complete.
  std::chrono::milliseconds head_deadline{3000};
  // Largest request head.
  size_t max_head_bytes = 16 * 1024;
  // One read or write of a body or response that makes no progress.
  std::chrono::milliseconds io_timeout{5000};
};

class GuardedServer final : public httplib::Server {
 public:
  explicit GuardedServer(ServerLimits limits = {});

  // Connections being served now.
  int ActiveConnections() const { return active_.load(); }

  // After binding: lets a burst of connections wait in the kernel's queue
  // instead of retrying their handshake for seconds (the library listens
  // with a very short queue).
  void WidenListenQueue(int backlog);

 private:
  bool process_and_close_socket(socket_t sock) override;

  const ServerLimits limits_;
  std::atomic<int> active_{0};
};

}  // namespace lumivane::platform
