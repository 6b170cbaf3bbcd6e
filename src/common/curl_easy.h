#pragma once

// A libcurl easy handle, for the parts that speak HTTP through libcurl (the
// cloud client, the updater). libcurl is initialised once for the process,
// by whichever asks first. libcurl's own header stays in the .cpp files that
// set options on the handle; they link lumivane_curl.

#include <memory>

// The easy handle type exactly as libcurl declares it.
typedef void CURL;

namespace lumivane {

struct CurlEasyDeleter {
  void operator()(CURL* c) const;
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new handle; null when libcurl cannot make one. Any thread.
CurlEasy NewCurlEasy();

}  // namespace lumivane
