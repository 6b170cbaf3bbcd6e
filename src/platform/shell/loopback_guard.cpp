#include "platform/shell/loopback_guard.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace lumivane::platform {
namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

bool LoopbackHostAllowed(const httplib::Request& req, int port) {
  const std::string h = Lower(req.get_header_value("Host"));
  const std::string p = std::to_string(port);
  return h == "127.0.0.1:" + p || h == "localhost:" + p;
}

bool LoopbackOriginAllowed(const httplib::Request& req, int port) {
  if (!req.has_header("Origin")) return true;
  const std::string o = Lower(req.get_header_value("Origin"));
  const std::string p = std::to_string(port);
  return o == "http://127.0.0.1:" + p || o == "http://localhost:" + p;
}

}  // namespace lumivane::platform
