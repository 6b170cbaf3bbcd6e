/*
 * Serves a small HTTP interface on loopback that triggers break alerts and reports health status.
 * Start binds the port and installs the routes before the serving thread begins, so a failed bind
 * returns an Error and no request can arrive ahead of its route. Requests pass the host and site
 * checks first, and only then reach a handler that works on the shared App. Stop ends the accept
 * loop and joins the thread.
 */
#include "app/debug_server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <optional>

#include "app/app.h"
#include "app/debug_api.h"
#include "common/log.h"
#include "platform/shell/guarded_server.h"
#include "platform/shell/loopback_guard.h"

namespace lumivane::app {
namespace {

// The card length of each type the server triggers; nullopt for others.
std::optional<int> NotifyDuration(const std::string& type) {
  if (type == engine::kBreakSitting) return 60;
  if (type == engine::kBreakEye) return 20;
  // Zero is a real length here: the caller tests the optional, not the number, so water still
  // triggers.
  if (type == engine::kBreakWater) return 0;
  if (type == engine::kBreakStress) return 15;
  return std::nullopt;
}

void Text(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(body, "text/plain; charset=utf-8");
}

}  // namespace

Result<std::unique_ptr<DebugServer>> DebugServer::Start(App& app, int port) {
  platform::ServerLimits limits;
  limits.max_connections = 8;
  limits.max_pending_heads = 16;
  auto server = platform::NewGuardedServer(limits);
  // Without the library's SO_REUSEPORT: no other process may share the port.
  server->set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_payload_max_length(64 * 1024);
  // With port 0 the system chooses, and bound then holds the actual port, which the host and site
  // checks compare against.
  int bound = 0;
  if (port == 0) {
    bound = server->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return Error{"listen on 127.0.0.1: no free port"};
  } else {
    if (!server->bind_to_port("127.0.0.1", port))
      return Error{StrFormat("listen on 127.0.0.1:%d: port in use or not allowed", port)};
    bound = port;
  }
  std::unique_ptr<DebugServer> out(new DebugServer(app, std::move(server), bound));
  out->InstallRoutes();
  DebugServer* self = out.get();
  // The raw pointer stays valid when the unique_ptr moves to the caller, and the destructor joins
  // the thread before the members go.
  out->thread_ = std::thread([self] {
    if (!self->server_->listen_after_bind())
      Logf("[DEBUG-HTTP] server error: %s", "the server stopped listening");
    // Closed after a failed listen too, so Stop does not wait forever on a loop that has already
    // ended.
    self->done_.Close();
  });
  return out;
}

DebugServer::DebugServer(App& app, std::unique_ptr<httplib::Server> server, int port)
    : app_(app), server_(std::move(server)), port_(port) {}

DebugServer::~DebugServer() { Stop(); }

void DebugServer::Stop() {
  // False once joined, so a repeated Stop, or the destructor after it, returns at once.
  if (!thread_.joinable()) return;
  // stop() only takes effect once the accept loop runs; repeat until the
  // thread has returned.
  do {
    server_->stop();
  } while (!done_.WaitFor(std::chrono::milliseconds(20)));
  thread_.join();
}

void DebugServer::InstallRoutes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (!platform::LoopbackHostAllowed(req, port_)) {
      Text(res, 403, "forbidden host\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    // No token here: anything a browser marks as coming from another page
    // is refused, so a web page cannot trigger cards with an <img>.
    if (!platform::LoopbackSiteAllowed(req, port_)) {
      Text(res, 403, "forbidden site\n");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  auto notify = [this](const httplib::Request& req, httplib::Response& res) {
    // The group matches any text without a slash, even none, so /notify/ gets the 400 below.
    const std::string type = req.matches[1];
    const auto duration = NotifyDuration(type);
    if (!duration) return Text(res, 400, "unknown type: " + type);
    Logf("[DEBUG-HTTP] triggering %s alert", type.c_str());
    const engine::BreakAlert alert = DebugBreakAlert(type, *duration);
    App* app = &app_;
    // The task may outlast this handler, so it copies alert and holds app rather than this; the
    // 200 means handed over, not finished.
    app_.runAsync("break_alert_flow", [app, alert] { app->flows().runBreakAlertFlow(alert); });
    Text(res, 200, "triggered " + type + "\n");
  };
  auto status = [this](const httplib::Request&, httplib::Response& res) {
    const engine::HealthStatus st = app_.healthService().GetStatus();
    Text(res, 200,
         StrFormat("notifAllowed=%s sitting=%dm eye=%dm\n",
                   app_.notificationsAllowed() ? "true" : "false", st.SittingMinutes,
                   st.ScreenMinutes));
  };
  const char* kNotify = R"(/notify/([^/]*))";
  server_->Get(kNotify, notify);
  server_->Post(kNotify, notify);
  server_->Put(kNotify, notify);
  server_->Patch(kNotify, notify);
  server_->Delete(kNotify, notify);
  server_->Options(kNotify, notify);
  server_->Get("/status", status);
  server_->Post("/status", status);
  server_->Put("/status", status);
  server_->Patch("/status", status);
  server_->Delete("/status", status);
  server_->Options("/status", status);
}

}  // namespace lumivane::app
