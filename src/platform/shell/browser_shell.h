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

#include "platform/shell/asset_lookup.h"
#include "platform/shell/shell_host.h"

namespace lumivane::platform {

struct BrowserShellConfig {
  // 0 picks a free port.
  int port = 0;
  // Empty: the embedded dashboard.
  AssetLookup assets;
  // Receives the "Dashboard: ..." line (without its newline). Empty: written
  // to standard output and flushed.
  std::function<void(const std::string& line)> announce;
  // How often an idle event stream gets a comment line, so that proxies keep
  // it open and a vanished page is noticed.
  std::chrono::milliseconds keep_alive{15000};
};

std::unique_ptr<Shell> NewBrowserShell(int port);
std::unique_ptr<Shell> NewBrowserShell(BrowserShellConfig config);

}  // namespace lumivane::platform
