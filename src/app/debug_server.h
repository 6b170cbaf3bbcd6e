#pragma once

// The debug backend's local HTTP server, on 127.0.0.1 only:
//   any method /notify/<type>  runs the break-alert flow with a synthetic
//                              alert of that type (sitting, eye, water,
//                              stress); other types get 400
//   any method /status         "notifAllowed=… sitting=…m eye=…m"
// Requests that name the server by anything but its loopback address and
// port, or come from another site's page, get 403.

#include <memory>
#include <thread>

#include "common/concurrency.h"
#include "common/result.h"

namespace httplib {
class Server;
}

namespace lumivane::app {

class App;

inline constexpr int kDebugServerPort = 34200;

class DebugServer {
 public:
  // Binds 127.0.0.1:port (0: a free port) and serves on a thread of its own.
  // app must outlive the server.
  static Result<std::unique_ptr<DebugServer>> Start(App& app, int port);
  ~DebugServer();
  DebugServer(const DebugServer&) = delete;
  DebugServer& operator=(const DebugServer&) = delete;

  int port() const { return port_; }
  // Stops serving and waits for the thread. Safe to call more than once.
  void Stop();

 private:
  DebugServer(App& app, std::unique_ptr<httplib::Server> server, int port);
  void InstallRoutes();

  App& app_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  Signal done_;  // closed when the serving thread returns
  std::thread thread_;
};

}  // namespace lumivane::app
