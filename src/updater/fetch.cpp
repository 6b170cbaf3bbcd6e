/*
 * Performs one blocking HTTPS GET per call on a libcurl easy handle and streams the body into a
 * string or an open descriptor. FetchText and FetchToFile put their sink into a Transfer and hand
 * it to Run, which sets the options and performs the exchange. While curl_easy_perform runs,
 * libcurl calls OnHeader and OnBody on the same thread, and both work on that one Transfer. Run
 * then judges the outcome in order: a failed transfer, a status outside 2xx, a length that does
 * not match.
 */
#include "updater/fetch.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/curl_easy.h"
#include "common/strings.h"

namespace lumivane::updater {
namespace {

// What the callbacks share during one exchange.
struct Transfer {
  CURL* curl = nullptr;
  std::string status;  // from the last status line (redirects start over)
  bool head_reported = false;
  std::int64_t max_bytes = 0;
  std::int64_t done = 0;
  std::string* text = nullptr;  // memory sink
  int fd = -1;                  // file sink
  const FetchCallbacks* callbacks = nullptr;
  std::string failure;  // why a callback stopped the transfer
};

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  std::string_view line(data, len);
  // "HTTP/1.1 404 Not Found" leaves "404 Not Found". Each new status line overwrites the last, so
  // after a redirect the final answer's status remains.
  if (line.substr(0, 5) == "HTTP/") {
    const auto sp = line.find(' ');
    t->status = sp == std::string_view::npos ? "" : TrimSpace(line.substr(sp + 1));
  }
  // Any other return value would make libcurl abort the transfer.
  return len;
}

FetchedHead HeadOf(Transfer* t) {
  FetchedHead head;
  head.status = t->status;
  curl_off_t length = -1;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
    head.length = length;
  return head;
}

long StatusCode(CURL* c) {
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  const long code = StatusCode(t->curl);
  // The first body chunk comes after the headers, so status and length are known here. The flag
  // keeps Run from reporting the head again.
  if (!t->head_reported) {
    t->head_reported = true;
    if (t->callbacks && t->callbacks->on_head) t->callbacks->on_head(HeadOf(t));
  }
  // The body of a refused answer is not kept.
  if (code < 200 || code > 299) return len;
  // Checked before storing, so the sink never exceeds the limit. With max_bytes 100 and 90 stored,
  // a chunk of 10 passes and one of 11 is refused whole.
  if (t->done + static_cast<std::int64_t>(len) > t->max_bytes) {
    t->failure = "body larger than " + std::to_string(t->max_bytes) + " bytes";
    // A short count makes curl_easy_perform fail, and Run then returns the text in failure instead
    // of curl's general one.
    return 0;
  }
  if (t->text) {
    t->text->append(data, len);
  } else {
    size_t off = 0;
    // write may take only part of the chunk, so the loop goes on from off. An interrupted call is
    // simply repeated.
    while (off < len) {
      const ssize_t w = ::write(t->fd, data + off, len - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        t->failure = std::strerror(errno);
        return 0;
      }
      off += static_cast<size_t>(w);
    }
  }
  t->done += static_cast<std::int64_t>(len);
  if (t->callbacks && t->callbacks->on_bytes) t->callbacks->on_bytes(t->done, HeadOf(t).length);
  return len;
}

Result<FetchedHead> Run(const std::string& url, const FetchOptions& options, Transfer& t) {
  if (!IsHttps(url)) return Error{"only https addresses are allowed: " + url};
  CurlEasy curl = NewCurlEasy();
  if (!curl) return Error{"curl init failed"};
  CURL* c = curl.get();
  t.curl = c;
  t.max_bytes = options.max_bytes;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which matters when several threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // The connect phase gets at most 30 seconds: a timeout of 10000 stays 10000, one of 120000
  // becomes 30000 here.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::min<long long>(options.timeout.count(), 30000)));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Lumivane-Updater");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  const long code = StatusCode(c);
  // An answer without a body never reaches OnBody, so its head is reported here. Code 0 means no
  // answer arrived.
  if (!t.head_reported && code != 0) {
    t.head_reported = true;
    if (t.callbacks && t.callbacks->on_head) t.callbacks->on_head(HeadOf(&t));
  }
  if (rc != CURLE_OK) {
    if (!t.failure.empty()) return Error{t.failure};
    return Error{curl_easy_strerror(rc)};
  }
  if (code < 200 || code > 299)
    return Error{"HTTP " + (t.status.empty() ? std::to_string(code) : t.status)};
  FetchedHead head = HeadOf(&t);
  if (head.length >= 0 && t.done != head.length)
    return Error{"body ended after " + std::to_string(t.done) + " of " +
                 std::to_string(head.length) + " bytes"};
  return head;
}

}  // namespace

bool IsHttps(const std::string& url) {
  return ToLowerAscii(url.substr(0, 8)) == "https://" && url.size() > 8;
}

Result<std::string> FetchText(const std::string& url, const FetchOptions& options) {
  std::string body;
  Transfer t;
  t.text = &body;
  auto head = Run(url, options, t);
  if (!head) return head.error();
  return body;
}

Result<FetchedHead> FetchToFile(const std::string& url, int fd, const FetchOptions& options,
                                const FetchCallbacks& callbacks) {
  Transfer t;
  // The descriptor is not closed here, and after an error the bytes already written stay in the
  // file.
  t.fd = fd;
  t.callbacks = &callbacks;
  return Run(url, options, t);
}

}  // namespace lumivane::updater
