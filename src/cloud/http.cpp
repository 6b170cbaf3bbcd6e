/*
 * Runs one blocking HTTP exchange: HttpSend sets up a curl easy handle from the request, and
 * OneTransfer drives it in short waits so that a cancel signal can break in. Callbacks collect the
 * body and headers into the response while the transfer runs. CallLimit carries a fixed deadline
 * and a cancel signal across several requests, and ApplyLimit turns what is left of it into the
 * timeout of the next one.
 */
#include "cloud/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "common/curl_easy.h"

namespace lumivane::cloud {
namespace {

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A multi handle driving one easy handle, so the wait for the network can be
// cut short; the easy handle is taken out again before either goes.
class OneTransfer {
 public:
  // added_ is set only when both steps succeed; otherwise Run reports the failure and the
  // destructor has no handle to take out.
  explicit OneTransfer(CURL* easy) : multi_(curl_multi_init()), easy_(easy) {
    if (multi_ && curl_multi_add_handle(multi_, easy_) == CURLM_OK) added_ = true;
  }
  ~OneTransfer() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (multi_) curl_multi_cleanup(multi_);
  }
  OneTransfer(const OneTransfer&) = delete;
  OneTransfer& operator=(const OneTransfer&) = delete;

  // Runs the transfer to its end; cancel (when set) is looked at every
  // kCancelCheck while waiting for the network.
  Status Run(const Signal* cancel) {
    if (!added_) return Error{"curl init failed"};
    for (;;) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(multi_, &running); mc != CURLM_OK)
        return Error{curl_multi_strerror(mc)};
      // Checked before the cancel signal, so a transfer that finished in this round counts as
      // finished even if the signal has closed meanwhile.
      if (running == 0) break;
      if (cancel && cancel->IsClosed()) return Error{kRequestCancelled};
      // Wakes early on network activity and otherwise after 50 ms, which bounds how late a cancel
      // is noticed during a quiet wait.
      if (CURLMcode mc = curl_multi_poll(multi_, nullptr, 0, kCancelCheckMs, nullptr);
          mc != CURLM_OK)
        return Error{curl_multi_strerror(mc)};
    }
    // An OK from curl_multi_perform says only that the multi handle worked. Whether the transfer
    // itself failed, by a timeout for example, is told by its DONE message.
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        if (msg->data.result != CURLE_OK) return Error{curl_easy_strerror(msg->data.result)};
        return Ok();
      }
    }
    return Error{"transfer ended without a result"};
  }

 private:
  static constexpr int kCancelCheckMs = 50;
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

// Responses larger than this are cut off: nothing we read is near it.
constexpr size_t kMaxBody = 8 * 1024 * 1024;

// Returning fewer bytes than were offered makes curl abort, so a body over the cap ends as an
// error and not as a shortened response. A body of exactly 8 MiB still passes.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::string*>(user);
  const size_t len = size * n;
  if (out->size() + len > kMaxBody) return 0;
  out->append(data, len);
  return len;
}

// curl hands over one header line at a time, line ending included. "Content-Type: text/html" is
// stored as "content-type" with "text/html"; the trimming also removes the CR and LF. A status
// line has no colon and is passed over.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* out = static_cast<std::map<std::string, std::string>*>(user);
  const size_t len = size * n;
  std::string line(data, len);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front())))
      value.erase(value.begin());
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
      value.pop_back();
    (*out)[name] = value;
  }
  return len;
}

}  // namespace

// The cap can only shorten the limit: with 5 s left, a cap of 2 s gives 2 s and a cap of 8 s
// leaves 5 s. The cancel signal is carried along.
CallLimit CallLimit::Within(std::chrono::milliseconds cap) const {
  return CallLimit(std::min(deadline_, SteadyClock::now() + cap), cancel_);
}

std::chrono::milliseconds CallLimit::Remaining() const {
  // Rounds up so that 0.3 ms left counts as 1 ms; rounded down it would be zero, which HttpSend
  // refuses as expired.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// The timeout is the time left at this moment, so call this just before sending, and again before
// a retry of the same request.
void ApplyLimit(HttpRequest& request, const CallLimit& limit) {
  request.timeout = limit.Remaining();
  request.cancel = limit.cancel();
}

Result<HttpResponse> HttpSend(const HttpRequest& request) {
  if (request.cancel && request.cancel->IsClosed()) return Error{kRequestCancelled};
  // curl reads a zero time limit as "none".
  if (request.timeout.count() <= 0) return Error{"time limit reached"};
  CurlEasy curl = NewCurlEasy();
  if (!curl) return Error{"curl init failed"};
  CURL* c = curl.get();
  HttpResponse response;

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const auto& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return Error{"curl header list failed"};
    // After an append, next stands for the whole list, old entries included. Ownership is given up
    // first, since reset would otherwise free the entries it is about to hold. If the append
    // fails, headers still owns the old list.
    headers.release();
    headers.reset(next);
  }
  // No "Expect: 100-continue" round trip for bodies.
  {
    curl_slist* next = curl_slist_append(headers.get(), "Expect:");
    if (next) {
      headers.release();
      headers.reset(next);
    }
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // POSTFIELDS below would by itself make the request a POST; the custom name keeps PATCH and the
  // like as asked.
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "DELETE") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    // curl keeps this pointer and does not copy the body, so request must stay unchanged until the
    // transfer ends. The explicit size lets the body contain null bytes. GET and DELETE ignore
    // request.body.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &response.headers);

  // Declared last so that it is destroyed first: the easy handle leaves the multi handle before
  // the header list and the handle itself are freed.
  OneTransfer transfer(c);
  if (auto st = transfer.Run(request.cancel); !st) return st.error();
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

// Only values are encoded, byte by byte; names go out as given and must need no escaping. The
// value "a b&c" becomes "a%20b%26c".
std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += k;
    out += '=';
    for (unsigned char ch : v) {
      if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
        out += static_cast<char>(ch);
      } else {
        out += '%';
        out += kHex[ch >> 4];
        out += kHex[ch & 15];
      }
    }
  }
  return out;
}

}  // namespace lumivane::cloud
