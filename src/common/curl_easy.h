#pragma once

// A libcurl easy handle, for the parts that speak HTTP through libcurl (the
// cloud client, the updater). libcurl is initialised once for the process,
// by whichever asks first. Header only: the user links libcurl.

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace lumivane {

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A new handle; null when libcurl cannot make one.
inline CurlEasy NewCurlEasy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

}  // namespace lumivane
