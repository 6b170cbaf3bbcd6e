/*
 * Compares request headers, lower-cased, with the two spellings of this server's own address, the
 * port always written out. The Host check stands alone, while the site check starts with the
 * Origin check and then tests Sec-Fetch-Site and Referer only if they are present.
 */
#include "platform/shell/loopback_guard.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace lumivane::platform {
namespace {

std::string Lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF, which a header byte above 127 could become.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

bool LoopbackHostAllowed(const httplib::Request& req, int port) {
  const std::string h = Lower(req.get_header_value("Host"));
  const std::string p = std::to_string(port);
  // A missing Host reads as an empty string and is refused, as is "localhost" without a port.
  return h == "127.0.0.1:" + p || h == "localhost:" + p;
}

bool LoopbackOriginAllowed(const httplib::Request& req, int port) {
  if (!req.has_header("Origin")) return true;
  const std::string o = Lower(req.get_header_value("Origin"));
  const std::string p = std::to_string(port);
  return o == "http://127.0.0.1:" + p || o == "http://localhost:" + p;
}

bool LoopbackSiteAllowed(const httplib::Request& req, int port) {
  if (!LoopbackOriginAllowed(req, port)) return false;
  if (req.has_header("Sec-Fetch-Site")) {
    // "same-site" too is refused: every port on 127.0.0.1 is the same site.
    const std::string site = Lower(req.get_header_value("Sec-Fetch-Site"));
    if (site != "none" && site != "same-origin") return false;
  }
  if (req.has_header("Referer")) {
    const std::string r = Lower(req.get_header_value("Referer"));
    const std::string p = std::to_string(port);
    bool ours = false;
    for (const std::string& origin : {"http://127.0.0.1:" + p, "http://localhost:" + p}) {
      if (r == origin || r.rfind(origin + "/", 0) == 0) ours = true;
    }
    if (!ours) return false;
  }
  return true;
}

}  // namespace lumivane::platform
