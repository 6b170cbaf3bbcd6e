#pragma once

// Browser mode: the dashboard and its operations over loopback HTTP, for
// machines without a display and for end-to-end tests in a headless browser.
//
//   GET  /, /assets/...        the embedded dashboard
//   POST /api/call/<Op>        body: JSON array of arguments;
//                              header "Authorization: Bearer TOKEN"
//                              200 result JSON | 500 {"error": text} |
//                              404 unknown operation | 401 bad token |
//                              400 {"error": text}: malformed body, or
//                              arguments the host's CheckCall refuses
//   GET  /api/events?token=T   Server-Sent Events ("event: NAME\ndata: JSON")
//
// Listens on 127.0.0.1 only. Requests whose Host is not 127.0.0.1:PORT or
// localhost:PORT are refused (403), as are API requests from a foreign
// Origin. TOKEN is 32 lower-case hex characters from the system's secure
// random source, new every run. Once it serves, the shell writes exactly one
// line to standard output: "Dashboard: http://127.0.0.1:PORT/?token=TOKEN".
//
// Lifecycle: OnStartup before serving; OnDomReady each time a page opens its
// event stream (every page load does); OnShutdown after Quit or a
// termination signal (SIGINT, SIGTERM, SIGHUP — which the caller must have
// blocked in every thread), once no call is running any more.
// Operation calls run on the server's worker threads.
// ShowWindow, HideWindow, UnminimiseWindow and ExecJS do nothing: there is
// no window, and the page runs no script it is sent.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell/asset_lookup.h"
#include "platform/shell/shell_host.h"

namespace lumivane::platform {

struct BrowserShellConfig {
  // 0 picks a free port.
  int port = 0;
  // With port 0: a file that keeps the port between runs. The page's origin
  // then stays the same, and what the browser keeps for it (theme, seen
  // announcements) survives a restart; when that port is taken the run
  // moves to a free one and says so. Empty: a new free port each run.
  std::string port_file;
  // Empty: the embedded dashboard.
  AssetLookup assets;
  // Receives the "Dashboard: ..." line (without its newline). Empty: written
  // to standard output and flushed.
  std::function<void(const std::string& line)> announce;
  // How often an idle event stream gets a comment line, so that proxies keep
  // it open and a vanished page is noticed.
  std::chrono::milliseconds keep_alive{15000};
  // Non-empty: serve on the Unix socket "bridge.sock" in this folder instead
  // of TCP — for the desktop window, which needs no port that every local
  // process can reach. The folder must be private to the user (the caller
  // makes it, mode 0700); the socket is made 0600 and removed at the end,
  // and connections of another user are refused. No browser reaches such a
  // socket, so Host and Origin are not looked at; the token still is. The
  // announcement then reads "Dashboard: unix:PATH/?token=TOKEN".
  std::string unix_socket_dir;
};

std::unique_ptr<Shell> NewBrowserShell(int port);
std::unique_ptr<Shell> NewBrowserShell(BrowserShellConfig config);

// For fuzzing the bridge's request handling before an operation runs
// (request head, path, token, body limits): the routes and checks of a
// bridge on 127.0.0.1:port with this token, on a server that is never
// bound. Event streams end at once. OnStartup and OnShutdown are not called.
class BridgeRequestsForFuzzing {
 public:
  BridgeRequestsForFuzzing(ShellHost& host, AssetLookup assets, int port, std::string token);
  ~BridgeRequestsForFuzzing();
  // The bytes the bridge answers to one request given as the bytes a client
  // sends.
  std::string Serve(std::string_view request);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace lumivane::platform
