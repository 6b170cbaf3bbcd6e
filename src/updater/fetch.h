#pragma once

// HTTPS GETs for the updater over libcurl: a small body into memory (the
// manifest) or a large one into a file with progress. Only https addresses
// are fetched, redirects included. Blocking; safe on any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"

namespace lumivane::updater {

struct FetchOptions {
  std::chrono::milliseconds timeout{10000};  // the whole exchange
  // Certificate authorities to trust instead of the system's (tests only).
  std::string ca_file;
  std::int64_t max_bytes = 1 << 20;
};

struct FetchedHead {
  std::string status;        // "200 OK"
  std::int64_t length = -1;  // announced length, -1 when unknown
};

// True for "https://..." (scheme compared without regard to case).
bool IsHttps(const std::string& url);

// The body of a 2xx answer. A transport failure, a body above max_bytes or
// another status is an error ("HTTP 404 Not Found").
Result<std::string> FetchText(const std::string& url, const FetchOptions& options);

// Streams a 2xx body into the open descriptor fd. on_head runs once when the
// status and length are known (also for a refused status); on_bytes after
// each chunk written, with the total so far and the announced length (-1 when
// unknown). A body shorter than announced is an error.
struct FetchCallbacks {
  std::function<void(const FetchedHead&)> on_head;
  std::function<void(std::int64_t done, std::int64_t length)> on_bytes;
};
Result<FetchedHead> FetchToFile(const std::string& url, int fd, const FetchOptions& options,
                                const FetchCallbacks& callbacks);

}  // namespace lumivane::updater
