#pragma once

// An HTTP server for loopback surfaces that bounds what one local process can
// make it do: a connection from another user's socket is closed before a
// byte is read; a connection waits for its request head without a thread,
// which must arrive completely within a deadline (a client dribbling bytes
// is cut off), and only so many may wait — a new one closes the oldest
// waiting, so idle connections cannot crowd out a client that sends its
// request at once; a connection whose head has arrived gets its own thread
// up to a cap (beyond it, 503 at once); each connection serves one request. Routes and handlers are
// those of httplib::Server: the callers include <httplib.h> themselves.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace lumivane::platform {

struct ServerLimits {
  // Connections served at once; more are answered 503 and closed.
  int max_connections = 48;
  // Connections whose request head has not arrived yet; beyond it the
  // oldest of them is closed.
  size_t max_pending_heads = 128;
  // Time from accepting a connection until its request head is complete.
  std::chrono::milliseconds head_deadline{3000};
  // Largest request head.
  size_t max_head_bytes = 16 * 1024;
  // One read or write of a body or response that makes no progress.
  std::chrono::milliseconds io_timeout{5000};
};

// A server that applies `limits` to every connection.
std::unique_ptr<httplib::Server> NewGuardedServer(ServerLimits limits = {});

// Inside a handler of a server from NewGuardedServer: calls on_closed once,
// from another thread, as soon as the client closes this connection — for a
// long response (an event stream) that would otherwise notice only at its
// next write. The watch ends with the connection. False (nothing will be
// called) outside such a handler or when the connection cannot be watched.
bool NotifyWhenClientCloses(std::function<void()> on_closed);

// For fuzzing: runs one request, given as the bytes a client would send,
// through a server from NewGuardedServer (its routes and checks, its
// request-head and body limits) without a socket; returns the bytes it
// answers (at most about a megabyte: an endless response is cut there).
std::string ServeBytesForFuzzing(httplib::Server& server, std::string_view request);

// After binding a server from NewGuardedServer: lets a burst of connections
// wait in the kernel's queue instead of retrying their handshake for seconds
// (the library listens with a very short queue). Other servers are left as
// they are.
void WidenListenQueue(httplib::Server& server, int backlog);

}  // namespace lumivane::platform
