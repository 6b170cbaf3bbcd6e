#pragma once

// One HTTP exchange over libcurl. Blocking; safe to call from any thread.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "common/concurrency.h"
#include "common/result.h"

namespace lumivane::cloud {

// How long a cloud call may take in all (token exchange and retries
// included) and the signal that ends it early. A plain duration converts to
// a limit from the moment of the call, without cancellation.
class CallLimit {
 public:
  CallLimit(std::chrono::milliseconds timeout)  // NOLINT(runtime/explicit)
      : deadline_(SteadyClock::now() + timeout) {}
  CallLimit(SteadyClock::time_point deadline, const Signal* cancel)
      : deadline_(deadline), cancel_(cancel) {}

  // The same limit, ending no later than `cap` from now.
  CallLimit Within(std::chrono::milliseconds cap) const;
  // Time left (zero once passed).
  std::chrono::milliseconds Remaining() const;
  bool Cancelled() const { return cancel_ && cancel_->IsClosed(); }
  // Cancelled, or (nearly) out of time: a request with less than 20 ms
  // left ends on the limit, whoever's timer fires first.
  bool Over() const { return Cancelled() || Remaining() < std::chrono::milliseconds(20); }
  SteadyClock::time_point deadline() const { return deadline_; }
  const Signal* cancel() const { return cancel_; }

 private:
  SteadyClock::time_point deadline_;
  const Signal* cancel_ = nullptr;
};

// The error text of a request ended by its cancel signal.
inline constexpr const char kRequestCancelled[] = "request cancelled";

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Full header lines, "Name: value".
  std::vector<std::string> headers;
  std::string body;
  // The whole exchange, connection included.
  std::chrono::milliseconds timeout{10000};
  // Closing it aborts the exchange at once (kRequestCancelled); null: none.
  const Signal* cancel = nullptr;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  // Header names in lower case; the last value wins.
  std::map<std::string, std::string> headers;
};

// Sends the request; only http and https are allowed. A transport failure
// (no connection, time limit, bad address) is an error with curl's text;
// a cancelled or already expired request is an error without sending;
// every status code is a response.
Result<HttpResponse> HttpSend(const HttpRequest& request);

// The request's timeout and cancel signal taken from limit.
void ApplyLimit(HttpRequest& request, const CallLimit& limit);

// "a=b&c=d" with each value percent-encoded.
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace lumivane::cloud
