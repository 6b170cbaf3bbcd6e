/*
 * Creates libcurl easy handles, running curl_global_init once before the first, and frees them
 * through the deleter.
 */
#include "common/curl_easy.h"

#include <curl/curl.h>

#include <mutex>

namespace lumivane {

void CurlEasyDeleter::operator()(CURL* c) const { curl_easy_cleanup(c); }

CurlEasy NewCurlEasy() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return CurlEasy(curl_easy_init());
}

}  // namespace lumivane
