#pragma once

// One HTTP exchange over libcurl. Blocking; safe to call from any thread.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::cloud {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Full header lines, "Name: value".
  std::vector<std::string> headers;
  std::string body;
  // The whole exchange, connection included.
  std::chrono::milliseconds timeout{10000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Header names in lower case; the last value wins.
  std::map<std::string, std::string> headers;
};

// Sends the request; only http and https are allowed. A transport failure
// (no connection, time limit, bad address) is an error with curl's text;
// every status code is a response.
Result<HttpResponse> HttpSend(const HttpRequest& request);

// "a=b&c=d" with each value percent-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace lumivane::cloud
