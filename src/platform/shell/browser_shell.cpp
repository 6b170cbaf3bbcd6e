/*
 * Serves the dashboard page and its API over HTTP, on a loopback port or a Unix socket, to a
 * browser the user opens. Run draws a token, binds, installs the routes, starts the host, serves
 * on a second thread and then waits for a signal, a Quit or the server's own end. A POST to
 * /api/call/ goes through the checks of the pre-routing handler to HandleCall and on to the host.
 * Events go the other way: the context publishes them to a fanout, and each open /api/events
 * request writes out its own stream. At the end the streams close first, then the server, then the
 * host.
 */
#include "platform/shell/browser_shell.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/concurrency.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/tasks.h"
#include "platform/shell/embedded_lookup.h"
#include "platform/shell/event_stream.h"
#include "platform/shell/guarded_server.h"
#include "platform/shell/loopback_guard.h"
#include "platform/shell/termination_signals.h"

namespace lumivane::platform {
namespace {

// 1 MiB, used twice: against the stated Content-Length before the body is read, and as the
// server's own payload limit.
constexpr size_t kMaxBodyBytes = 1 << 20;
// Arguments nest a few levels; anything deeper is refused before parsing.
constexpr int kMaxJsonDepth = 64;
// Open event streams (a page each; a reload may briefly leave the old one
// open until its next keep-alive write fails).
constexpr size_t kMaxEventStreams = 8;

// 16 random bytes become 32 hex digits, high half first: 0xa7 gives "a7". A failed random source
// is an error, with no weaker source to fall back on.
Result<std::string> NewToken() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Error{"draw token: secure random source failed"};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token.push_back(kHex[b >> 4]);
    token.push_back(kHex[b & 0xf]);
  }
  // A plain memset of a buffer that is not read again may be optimised away; this call is not.
  OPENSSL_cleanse(bytes, sizeof bytes);
  return token;
}

// The comparison takes the same time wherever the first difference is, so timing does not tell how
// much of a guess was right. Just the length can show.
bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The port kept in `path` by an earlier run; 0 when there is none.
int RememberedPort(const std::string& path) {
  if (path.empty()) return 0;
  std::FILE* f = std::fopen(path.c_str(), "re");
  if (!f) return 0;
  int port = 0;
  // Text that is no number, or a port outside 1024 to 65535, counts as nothing kept: a file
  // holding 80 gives 0.
  if (std::fscanf(f, "%d", &port) != 1 || port < 1024 || port > 65535) port = 0;
  std::fclose(f);
  return port;
}

void RememberPort(const std::string& path, int port) {
  if (path.empty()) return;
  // Written beside the real file and renamed over it, so a reader finds the old port or the new
  // one but no half-written file.
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "we");
  if (!f) return;
  const bool written = std::fprintf(f, "%d\n", port) > 0;
  // fclose is checked as well because buffered text may fail to reach the disk there. A failure is
  // not reported; the next run then does not find this port.
  if (std::fclose(f) == 0 && written && std::rename(tmp.c_str(), path.c_str()) == 0) return;
  std::remove(tmp.c_str());
}

void SetJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
}

// The message goes through the JSON library, which escapes quotes and control characters in it.
void SetError(httplib::Response& res, int status, const std::string& message) {
  SetJson(res, status, ToJsonText(nlohmann::json{{"error", message}}));
}

// The host's handle on this shell. The window calls do nothing, as the page lives in a browser the
// shell does not control. Neither pointer is owned.
class BrowserContext final : public ShellContext {
 public:
  BrowserContext(EventFanout* fanout, WakeFd* wake) : fanout_(fanout), wake_(wake) {}

  void EmitEvent(const std::string& name, const std::string& json) override {
    // The name becomes a line of its own in the event stream format, so a line break in it would
    // end that line and turn the rest into another field.
    if (name.find_first_of("\r\n") != std::string::npos) {
      Log("[browser] event name with a line break dropped");
      return;
    }
    fanout_->Publish(FormatServerSentEvent(name, json));
  }
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  // Just wakes the poll in Run and returns; the shutdown itself happens on Run's thread.
  void Quit() override { wake_->Notify(); }

 private:
  EventFanout* fanout_;
  WakeFd* wake_;
};

class BrowserShell final : public Shell {
 public:
  // Fills in what the configuration leaves empty, so the rest of the class can call assets and
  // announce unchecked.
  explicit BrowserShell(BrowserShellConfig config) : config_(std::move(config)) {
    if (!config_.assets) config_.assets = EmbeddedAssets();
    if (!config_.announce) {
      config_.announce = [](const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        // Stdout is block-buffered when it is a pipe or a file; without the flush a reader could
        // wait long for the address.
        std::fflush(stdout);
      };
    }
  }

  Status Run(ShellHost& host, const WindowOptions& options) override;

  // The routes on a server that is never bound (see BridgeRequestsForFuzzing).
  Result<std::unique_ptr<httplib::Server>> UnboundForFuzzing(ShellHost& host, int port,
                                                             std::string token);

 private:
  // On a Unix socket port_ stays 0 and there is no loopback port for the Host to name, so the
  // check does not apply.
  bool HostAllowed(const httplib::Request& req) const {
    return !unix_path_.empty() || LoopbackHostAllowed(req, port_);
  }
  bool OriginAllowed(const httplib::Request& req) const {
    // No Origin: same-origin navigations, non-browsers.
    return !unix_path_.empty() || LoopbackOriginAllowed(req, port_);
  }
  // Binds the TCP port or the Unix socket of the configuration.
  Status Bind(httplib::Server& svr);
  // The scheme is matched with its case and its one space: "Bearer abc" compares "abc" with the
  // token, while a missing header fails at the prefix.
  bool BearerMatches(const httplib::Request& req) const {
    static constexpr std::string_view kPrefix = "Bearer ";
    std::string auth = req.get_header_value("Authorization");
    if (auth.compare(0, kPrefix.size(), kPrefix) != 0) return false;
    return ConstantTimeEquals(auth.substr(kPrefix.size()), token_);
  }

  void InstallRoutes(httplib::Server& svr, ShellHost& host);
  void HandleCall(ShellHost& host, const httplib::Request& req, httplib::Response& res);
  void HandleEvents(ShellHost& host, const httplib::Request& req, httplib::Response& res);

  BrowserShellConfig config_;
  // Set before the server thread starts and not changed after, so the handlers read it, port_ and
  // unix_path_ without a lock.
  std::string token_;
  int port_ = 0;
  std::string unix_path_;  // serving on this Unix socket instead of TCP
  int moved_from_ = 0;     // the kept port of the last run was taken; this one is new
  EventFanout fanout_;
  std::unique_ptr<WakeFd> wake_;
  // Points into fanout_ and *wake_, and is declared after both so that it is destroyed first.
  std::unique_ptr<BrowserContext> ctx_;
};

void BrowserShell::InstallRoutes(httplib::Server& svr, ShellHost& host) {
  // Runs for each request ahead of the routes. Handled sends the answer as it stands; Unhandled
  // lets the routing go on.
  svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A page on another site can reach 127.0.0.1 through a name that
    // resolves there (DNS rebinding); its requests carry that name as Host.
    if (!HostAllowed(req)) {
      res.status = 403;
      res.set_content("forbidden host\n", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    }
    // The rfind from position 0 is a prefix test. Page files are served whatever the Origin; the
    // check guards the API.
    if (req.path.rfind("/api/", 0) == 0 && !OriginAllowed(req)) {
      SetError(res, 403, "forbidden origin");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.path.rfind("/api/", 0) == 0 && req.method == "POST") {
      // Decided on the head alone, before a byte of the body is read: calls
      // carry a small body of known length and the token.
      if (req.has_header("Transfer-Encoding")) {
        // A chunked body states no length, so the size check below could not judge it.
        SetError(res, 400, "the request body must have a Content-Length");
        return httplib::Server::HandlerResponse::Handled;
      }
      // Comes before the size check, so a caller without the token gets 401 however large its
      // body.
      if (!BearerMatches(req)) {
        SetError(res, 401, "missing or wrong token");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A missing header reads as 0 and passes, which allows a call without a body. 1048576 bytes
      // still pass, 1048577 get 413.
      if (req.get_header_value<uint64_t>("Content-Length") > kMaxBodyBytes) {
        SetError(res, 413, "the request body is too large");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // The operation is one path segment, which HandleCall takes from matches[1]; a name containing a
  // slash does not match.
  svr.Post(R"(/api/call/([^/]+))",
           [this, &host](const httplib::Request& req, httplib::Response& res) {
             HandleCall(host, req, res);
           });
  svr.Get("/api/events", [this, &host](const httplib::Request& req, httplib::Response& res) {
    HandleEvents(host, req, res);
  });
  // Routes are tried in the order they are added. This one has to follow /api/events, which it
  // would hide, and precede the catch-all, which would look up unknown API paths as page files.
  svr.Get("/api/.*",
          [](const httplib::Request&, httplib::Response& res) { SetError(res, 404, "not found"); });
  svr.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    auto file = config_.assets(req.path);
    if (!file) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    // The browser may store the file but has to ask again before it uses it, so a page from an
    // earlier build is not shown unasked.
    res.set_header("Cache-Control", "no-cache");
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page's address carries the token; never hand it to another site.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_content(std::string(file->data), std::string(file->mime));
  });
}

// Turns one POST into one host call. Everything wrong with the request is answered with a 4xx
// before the host runs anything; a call that fails gives a 500.
void BrowserShell::HandleCall(ShellHost& host, const httplib::Request& req,
                              httplib::Response& res) {
  if (!BearerMatches(req)) return SetError(res, 401, "missing or wrong token");
  const std::string op = req.matches[1];
  if (!host.HasOperation(op)) return SetError(res, 404, "unknown operation: " + op);

  std::string_view body = req.body;
  // Works on the raw text, so no tree is built for a body that is refused.
  if (!JsonDepthWithin(body, kMaxJsonDepth)) {
    return SetError(res, 400, "the request body is nested too deeply");
  }
  // The whitespace characters JSON knows. Leading ones are cut so that a body of just "\r\n"
  // becomes empty and counts as a call with [], where the parser would refuse it.
  auto is_blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!body.empty() && is_blank(body.front())) body.remove_prefix(1);
  // No body at all is a call without arguments.
  nlohmann::json args = body.empty()
                            ? nlohmann::json::array()
                            : nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse yields a discarded value. Valid JSON of another kind, such
  // as {"a":1}, is refused here too.
  if (args.is_discarded() || !args.is_array()) {
    return SetError(res, 400, "the request body must be a JSON array of arguments");
  }
  // Written out again from the parsed value, so CheckCall and Call get the same text, free of the
  // client's own spacing.
  const std::string args_json = ToJsonText(args);
  if (auto st = host.CheckCall(op, args_json); !st) return SetError(res, 400, st.error().message);

  // Stays empty when host.Call throws before there is a result, and that case is answered with a
  // general message. An error the host returns is passed on in its own words.
  std::optional<Result<std::string>> result;
  bool ok = RunContained("call " + op, [&] { result.emplace(host.Call(op, args_json)); });
  if (!ok || !result) return SetError(res, 500, "internal error in " + op);
  if (!result->has_value()) return SetError(res, 500, result->error().message);
  // A success without a value is sent as null, because an empty body would not be valid JSON.
  SetJson(res, 200, result->value().empty() ? "null" : result->value());
}

// Holds one server worker for as long as the page listens. The stream is subscribed here, drained
// by the content provider and given back to the fanout by the provider's release callback.
void BrowserShell::HandleEvents(ShellHost& host, const httplib::Request& req,
                                httplib::Response& res) {
  // The token may come in the query because a browser's EventSource cannot set an Authorization
  // header.
  if (!ConstantTimeEquals(req.get_param_value("token"), token_) && !BearerMatches(req)) {
    return SetError(res, 401, "missing or wrong token");
  }
  auto stream = fanout_.Subscribe(kMaxEventStreams);
  if (!stream) return SetError(res, 503, "too many open event streams");
  // A page that goes away gives its slot back at once, not at the next
  // keep-alive.
  std::weak_ptr<EventStream> weak = stream;
  // The callback holds the stream weakly: it does not keep an ended stream alive, and does nothing
  // when it fires after the end.
  NotifyWhenClientCloses([weak] {
    if (auto s = weak.lock()) s->Close();
  });
  // The provider is called again and again and its captures are const, so the "first time" mark
  // lives behind a shared pointer.
  auto opened = std::make_shared<bool>(false);
  res.set_header("Cache-Control", "no-store");
  // Tells an nginx proxy in between to pass events on at once instead of collecting them.
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, &host, stream, opened](size_t, httplib::DataSink& sink) {
        auto write = [&sink](const std::string& s) { return sink.write(s.data(), s.size()); };
        if (!*opened) {
          *opened = true;
          // The headers are out; a page now listens. Its first events (the
          // status the host emits from OnDomReady) queue on this stream.
          if (!write(": connected\n\n")) return false;
          // Runs once for each stream opened, so a reload or a second page calls OnDomReady again.
          // The stream is already subscribed, so nothing published from here on is missed.
          RunContained("dom_ready", [&] { host.OnDomReady(ctx_.get()); });
        }
        std::vector<std::string> messages;
        // One wait per call of the provider: returning true has the library call it again, false
        // ends the response.
        switch (stream->Next(config_.keep_alive, &messages)) {
          case EventStream::Wait::kClosed:
            sink.done();
            return true;
          case EventStream::Wait::kTimeout:
            // A line that starts with a colon is a comment to the browser. It keeps the connection
            // in use, and its failed write shows that the page is gone.
            return write(": keep-alive\n\n");
          case EventStream::Wait::kMessages:
            for (const auto& m : messages)
              if (!write(m)) return false;
            return true;
        }
        return false;
      },
      [this, stream](bool) { fanout_.Unsubscribe(stream); });
}

Status BrowserShell::Run(ShellHost& host, const WindowOptions& /*options*/) {
  auto token = NewToken();
  if (!token) return token.error();
  token_ = std::move(token.value());
  auto signals = TerminationSignals::Open();
  if (!signals) return signals.error();
  auto wake = WakeFd::Open();
  if (!wake) return wake.error();
  wake_ = std::make_unique<WakeFd>(std::move(wake.value()));
  // Made before the routes and OnStartup, which both hand it to the host.
  ctx_ = std::make_unique<BrowserContext>(&fanout_, wake_.get());

  std::unique_ptr<httplib::Server> guarded = NewGuardedServer();
  httplib::Server& svr = *guarded;
  svr.set_payload_max_length(kMaxBodyBytes);
  // The library's default also sets SO_REUSEPORT, which would let another
  // process share our port and take our connections (and hides a busy port).
  svr.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Binding comes before OnStartup, so a port in use ends Run with the host not yet started and
  // nothing to shut down.
  if (auto st = Bind(svr); !st) return st;
  WidenListenQueue(svr, 256);
  InstallRoutes(svr, host);

  // Done before the server thread starts, so no call reaches a host that is still starting;
  // connections made meanwhile wait in the socket's queue.
  RunContained("startup", [&] { host.OnStartup(ctx_.get()); });

  Signal server_done;
  // When the server stops on its own, the Notify wakes the poll below, so Run does not wait on for
  // a dashboard nobody can reach.
  std::thread server([&] {
    if (!svr.listen_after_bind()) Log("[browser] the dashboard server stopped with an error");
    server_done.Close();
    wake_->Notify();
  });
  if (unix_path_.empty()) {
    config_.announce(StrFormat("Dashboard: http://127.0.0.1:%d/?token=%s", port_, token_.c_str()));
  } else {
    config_.announce("Dashboard: unix:" + unix_path_ + "/?token=" + token_);
  }
  // Set when a port was kept but could not be bound. Browsers keep a page's storage by origin,
  // which includes the port, hence the notice.
  if (moved_from_ > 0) {
    const std::string moved = StrFormat(
        "Port %d of the last run is in use, so the dashboard has a new address: the browser "
        "starts over with its theme and the announcements it has seen.",
        moved_from_);
    Logf("[browser] %s", moved.c_str());
    config_.announce(moved);
  }

  pollfd fds[3] = {
      {signals->fds()[0], POLLIN, 0}, {signals->fds()[1], POLLIN, 0}, {wake_->fd(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 3, -1);
    // A signal handler interrupted the wait; the next poll sees whatever became ready.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Logf("[browser] wait failed: %s", std::strerror(errno));
      break;
    }
    if ((fds[0].revents | fds[1].revents) & POLLIN) {
      int sig = signals->TakePending();
      // 0 means nothing was pending after all, and the loop waits on.
      if (sig != 0) {
        Logf("[browser] signal %d: shutting down", sig);
        break;
      }
    }
    // Woken by Quit or by the end of the server thread; both lead to the same shutdown.
    if (fds[2].revents & POLLIN) break;
  }

  // End the event streams first, cleanly (each holds a worker that the
  // server's stop would otherwise cut off mid-stream). stop() only takes
  // effect once the loop runs, so repeat it until the server thread returns.
  fanout_.CloseAll();
  // A limited wait, so that one stuck stream cannot hold up the exit.
  if (!fanout_.WaitUntilEmpty(std::chrono::seconds(3)))
    Log("[browser] an event stream did not end in time");
  do {
    svr.stop();
  } while (!server_done.WaitFor(std::chrono::milliseconds(50)));
  // The server thread has ended before the socket file is removed and the host is told to shut
  // down.
  server.join();

  // Closing a Unix socket leaves its file behind, and a later bind to the same path would fail on
  // it.
  if (!unix_path_.empty()) ::unlink(unix_path_.c_str());

  RunContained("shutdown", [&] { host.OnShutdown(ctx_.get()); });
  return Ok();
}

// Sets up what the handlers use (token, port, wake and context) without binding, starting a thread
// or calling OnStartup. The routes capture this shell and the host, so both must outlive the
// returned server.
Result<std::unique_ptr<httplib::Server>> BrowserShell::UnboundForFuzzing(ShellHost& host, int port,
                                                                         std::string token) {
  token_ = std::move(token);
  port_ = port;
  auto wake = WakeFd::Open();
  if (!wake) return wake.error();
  wake_ = std::make_unique<WakeFd>(std::move(wake.value()));
  ctx_ = std::make_unique<BrowserContext>(&fanout_, wake_.get());
  fanout_.CloseAll();
  std::unique_ptr<httplib::Server> svr = NewGuardedServer();
  svr->set_payload_max_length(kMaxBodyBytes);
  InstallRoutes(*svr, host);
  return svr;
}

Status BrowserShell::Bind(httplib::Server& svr) {
  if (!config_.unix_socket_dir.empty()) {
    // A non-empty path is also the mark by which the Host and Origin checks and Run tell that TCP
    // is not in use.
    unix_path_ = config_.unix_socket_dir + "/bridge.sock";
    svr.set_address_family(AF_UNIX);
    // A Unix socket has no port; the 80 just fills the parameter.
    if (!svr.bind_to_port(unix_path_, 80)) return Error{"listen on " + unix_path_ + ": failed"};
    // The folder already keeps others out; the socket too, for its own part.
    if (::chmod(unix_path_.c_str(), 0600) != 0) {
      ::unlink(unix_path_.c_str());
      return Error{"listen on " + unix_path_ + ": " + std::strerror(errno)};
    }
    return Ok();
  }
  // Port 0 means any port, with the last one preferred so that the address stays the same. If
  // 40123 was kept but is taken and the system gives 51234, moved_from_ becomes 40123 and 51234 is
  // kept for next time. On a first run `last` is 0, and so is moved_from_.
  if (config_.port == 0) {
    const int last = RememberedPort(config_.port_file);
    if (last > 0 && svr.bind_to_port("127.0.0.1", last)) {
      port_ = last;
    } else {
      port_ = svr.bind_to_any_port("127.0.0.1");
      if (port_ <= 0) return Error{"listen on 127.0.0.1: no free port"};
      moved_from_ = last;
    }
    if (port_ != last) RememberPort(config_.port_file, port_);
    return Ok();
  }
  // A port asked for by number is used or fails; there is no other to move to, and the kept port
  // is neither read nor written.
  port_ = config_.port;
  if (!svr.bind_to_port("127.0.0.1", port_))
    return Error{StrFormat("listen on 127.0.0.1:%d: port in use or not allowed", port_)};
  return Ok();
}

}  // namespace

std::unique_ptr<Shell> NewBrowserShell(int port) {
  BrowserShellConfig config;
  config.port = port;
  return NewBrowserShell(std::move(config));
}

std::unique_ptr<Shell> NewBrowserShell(BrowserShellConfig config) {
  return std::make_unique<BrowserShell>(std::move(config));
}

// Members are destroyed in reverse order, so the server goes before the shell its routes point
// into.
struct BridgeRequestsForFuzzing::Parts {
  std::unique_ptr<BrowserShell> shell;
  std::unique_ptr<httplib::Server> server;
};

BridgeRequestsForFuzzing::BridgeRequestsForFuzzing(ShellHost& host, AssetLookup assets, int port,
                                                   std::string token)
    : parts_(std::make_unique<Parts>()) {
  BrowserShellConfig config;
  config.assets = std::move(assets);
  config.announce = [](const std::string&) {};
  parts_->shell = std::make_unique<BrowserShell>(std::move(config));
  auto server = parts_->shell->UnboundForFuzzing(host, port, std::move(token));
  // On failure the server stays null, and Serve answers each request with an empty string.
  if (server) parts_->server = std::move(*server);
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the full definition
// of Parts.
BridgeRequestsForFuzzing::~BridgeRequestsForFuzzing() = default;

std::string BridgeRequestsForFuzzing::Serve(std::string_view request) {
  return parts_->server ? ServeBytesForFuzzing(*parts_->server, request) : std::string();
}

}  // namespace lumivane::platform
