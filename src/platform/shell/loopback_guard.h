#pragma once

// The checks every loopback HTTP surface makes before it serves a request: a
// page on another site can reach 127.0.0.1 through a name of its own that
// resolves there (DNS rebinding), and a browser sends its requests there
// with that name as Host; a page's scripts also announce their site in
// Origin, and browsers mark every request with where it comes from.

namespace httplib {
struct Request;
}

namespace lumivane::platform {

// Host is "127.0.0.1:<port>" or "localhost:<port>" (case-insensitive).
bool LoopbackHostAllowed(const httplib::Request& req, int port);
// No Origin (non-browsers, same-origin navigations), or the origin of this
// very server: "http://127.0.0.1:<port>" or "http://localhost:<port>".
bool LoopbackOriginAllowed(const httplib::Request& req, int port);
// For surfaces without a token, where a page on another site could act
// through a plain <img> or a no-cors fetch (which carry no Origin): the
// Origin check above, and what browsers mark on every request they send —
// Sec-Fetch-Site absent (non-browsers), "none" (typed in the address bar)
// or "same-origin"; a Referer, when present, on this very server.
bool LoopbackSiteAllowed(const httplib::Request& req, int port);

}  // namespace lumivane::platform
