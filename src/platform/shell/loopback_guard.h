#pragma once

// The checks every loopback HTTP surface makes before it serves a request: a
// page on another site can reach 127.0.0.1 through a name of its own that
// resolves there (DNS rebinding), and a browser sends its requests there
// with that name as Host; a page's scripts also announce their site in
// Origin.

namespace httplib {
struct Request;
}

namespace lumivane::platform {

// Host is "127.0.0.1:<port>" or "localhost:<port>" (case-insensitive).
bool LoopbackHostAllowed(const httplib::Request& req, int port);
// No Origin (non-browsers, same-origin navigations), or the origin of this
// very server: "http://127.0.0.1:<port>" or "http://localhost:<port>".
bool LoopbackOriginAllowed(const httplib::Request& req, int port);

}  // namespace lumivane::platform
