#pragma once

// An HTTP server for loopback surfaces that bounds what one local process can
// make it do: every connection gets its own thread up to a cap (connections
// beyond it get 503 at once), a request head must arrive completely within a
// deadline (a client dribbling bytes is cut off), and each connection serves
// one request. Routes and handlers are those of httplib::Server: the callers
// include <httplib.h> themselves.

#include <chrono>
#include <cstddef>
#include <memory>

namespace httplib {
class Server;
}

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

// A server that applies `limits` to every connection.
std::unique_ptr<httplib::Server> NewGuardedServer(ServerLimits limits = {});

// After binding a server from NewGuardedServer: lets a burst of connections
// wait in the kernel's queue instead of retrying their handshake for seconds
// (the library listens with a very short queue). Other servers are left as
// they are.
void WidenListenQueue(httplib::Server& server, int backlog);

}  // namespace lumivane::platform
