/*
 * Sends requests through httplib, with a fresh client for each call or file fetch and a long-lived
 * one for the event stream. They all come from NewClient, which returns null when the one-time
 * check of the socket has failed. Fetched files stay in files_ under files_mu_, shared by the
 * prefetch thread and the lookup from Assets; the open stream is kept in stream_ under stream_mu_.
 * Both threads use the object, so the destructor joins them before its members go.
 */
#include "window/bridge_client.h"

#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <regex>

#include "common/log.h"
#include "common/unique_fd.h"

namespace lumivane::window {

struct BridgeClient::Stream {
  std::unique_ptr<httplib::Client> client;
  std::thread thread;
  std::atomic<bool> stop{false};
};

bool ParseBridgeUrl(const std::string& url, std::string* host, int* port) {
  const std::string prefix = "http://";
  if (url.rfind(prefix, 0) != 0) return false;
  const std::string rest = url.substr(prefix.size());
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  int p = 0;
  const std::string digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    p = p * 10 + (c - '0');
  }
  if (p <= 0 || p > 65535) return false;
  *host = rest.substr(0, colon);
  *port = p;
  return true;
}

Status CheckBridgeSocket(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  struct stat st {};
  // lstat does not follow links, so a symbolic link to a folder is refused too.
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return Error{"the bridge's folder " + dir + " is missing"};
  // Any group or other bit fails: 0700 passes, while 0755 leaves 0055 and is refused.
  if (st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return Error{"the bridge's folder " + dir + " is not private to this user"};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // With >= there is room for the closing zero byte, which the zeroed addr already holds.
  if (path.size() >= sizeof addr.sun_path) return Error{"the bridge's socket path is too long"};
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid() || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return Error{"connect to the bridge: " + std::string(std::strerror(errno))};
  // The kernel supplies these credentials, so the peer cannot claim another uid.
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd.Get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return Error{"the bridge's user: " + std::string(std::strerror(errno))};
  if (cred.uid != ::getuid())
    return Error{"the bridge runs as user " + std::to_string(cred.uid) + ", not as this user"};
  return Ok();
}

BridgeClient::BridgeClient(std::string base_url, std::string token) : token_(std::move(token)) {
  static constexpr std::string_view kUnix = "unix:";
  // Needs at least one character after "unix:/". Anything else must parse as an http address, or
  // host_ stays empty and port_ 0.
  if (base_url.rfind(kUnix, 0) == 0 && base_url.size() > kUnix.size() + 1 &&
      base_url[kUnix.size()] == '/') {
    host_ = base_url.substr(kUnix.size());
    // Only a filler: with AF_UNIX, httplib connects to the path in host_.
    port_ = 80;
    unix_ = true;
  } else if (!ParseBridgeUrl(base_url, &host_, &port_)) {
    Logf("[window] not a bridge address: %s", base_url.c_str());
  }
}

bool BridgeClient::ServerTrusted() {
  // The answer is kept for the object's life, a refusal included; threads arriving during the
  // check wait for it.
  std::call_once(trust_once_, [this] {
    if (!unix_) {
      trusted_ = true;
      return;
    }
    auto st = CheckBridgeSocket(host_);
    if (!st) Logf("[window] %s; not talking to it", st.error().message.c_str());
    trusted_ = st.has_value();
  });
  return trusted_;
}

std::unique_ptr<httplib::Client> BridgeClient::NewClient() {
  if (!ServerTrusted()) return nullptr;
  auto client = std::make_unique<httplib::Client>(host_, port_);
  if (unix_) client->set_address_family(AF_UNIX);
  client->set_connection_timeout(5);
  return client;
}

BridgeClient::~BridgeClient() {
  CloseEvents();
  if (prefetch_.joinable()) prefetch_.join();
}

Result<std::string> BridgeClient::Call(const std::string& op, const std::string& args_json) {
  auto client = NewClient();
  if (!client) return Error{"the main program's bridge is not one to trust"};
  // Operations may take a while (an update check, a cloud call).
  client->set_read_timeout(120);
  httplib::Headers headers = {{"Authorization", "Bearer " + token_}};
  auto res = client->Post("/api/call/" + op, headers, args_json, "application/json");
  if (!res) return Error{"the main program does not answer"};
  if (res->status == 200) return res->body;
  // With exceptions off, a body that is not JSON gives a discarded value, which is no object, so
  // the status message below is used.
  auto body = nlohmann::json::parse(res->body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) {
    return Error{body["error"].get<std::string>()};
  }
  return Error{"the main program answered " + std::to_string(res->status)};
}

std::optional<platform::ServedFile> BridgeClient::Fetch(std::string_view path) {
  // Held through the request as well, so a page asking for a file that is being prefetched waits
  // and then finds it here. Entries are never replaced or removed, and failures are not kept, so a
  // later call tries again.
  std::lock_guard lock(files_mu_);
  if (auto it = files_.find(path); it != files_.end()) {
    return platform::ServedFile{it->second->first, it->second->second};
  }
  auto client = NewClient();
  if (!client) return std::nullopt;
  client->set_read_timeout(30);
  auto res = client->Get(std::string(path));
  if (!res || res->status != 200) return std::nullopt;
  auto file = std::make_unique<std::pair<std::string, std::string>>(
      res->get_header_value("Content-Type"), std::move(res->body));
  platform::ServedFile served{file->first, file->second};
  files_.emplace(std::string(path), std::move(file));
  return served;
}

std::vector<std::string> AssetPathsIn(const std::string& html) {
  // The closing quote must follow the path directly, so "/assets/a.js?v=2" gives no match at all.
  static const std::regex kRef(R"re((?:src|href)="(/assets/[^"?#]+)")re");
  std::vector<std::string> paths;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kRef); it != std::sregex_iterator();
       ++it) {
    paths.push_back((*it)[1].str());
  }
  return paths;
}

void BridgeClient::PrefetchAssets() {
  // Still joinable after its work is done, so a second call does nothing.
  if (prefetch_.joinable()) return;
  prefetch_ = std::thread([this] {
    auto page = Fetch("/");
    if (!page) return;
    const std::string html(page->data);
    for (const auto& path : AssetPathsIn(html)) (void)Fetch(path);
  });
}

platform::AssetLookup BridgeClient::Assets() {
  // Holds a bare this: the client must outlive the lookup.
  return [this](std::string_view path) { return Fetch(path); };
}

void BridgeClient::OpenEvents(
    std::function<void(const std::string&, const std::string&)> on_event) {
  CloseEvents();
  auto stream = std::make_shared<Stream>();
  stream->client = NewClient();
  if (!stream->client) return;
  // The bridge writes a keep-alive line every few seconds.
  stream->client->set_read_timeout(60);
  stream->thread = std::thread([this, stream, on_event = std::move(on_event)] {
    std::string buf, name, data;
    httplib::Headers headers = {{"Authorization", "Bearer " + token_}};
    stream->client->Get("/api/events", headers, [&](const char* bytes, size_t len) {
      buf.append(bytes, len);
      size_t nl;
      // A chunk may end mid-line; the remainder stays in buf until its newline comes.
      while ((nl = buf.find('\n')) != std::string::npos) {
        std::string line = buf.substr(0, nl);
        buf.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A blank line ends an event. "event: a", "data: 1", "data: 2" and a blank line call
        // on_event with "a" and "1\n2"; data without a name is dropped.
        if (line.empty()) {
          if (!name.empty()) on_event(name, data.empty() ? "null" : data);
          name.clear();
          data.clear();
        } else if (line.rfind("event: ", 0) == 0) {
          name = line.substr(7);
        } else if (line.rfind("data: ", 0) == 0) {
          if (!data.empty()) data += "\n";
          data += line.substr(6);
        }
      }
      return !stream->stop.load();
    });
  });
  std::lock_guard lock(stream_mu_);
  stream_ = std::move(stream);
}

void BridgeClient::CloseEvents() {
  std::shared_ptr<Stream> stream;
  {
    std::lock_guard lock(stream_mu_);
    // Taken out under the lock, so of two callers only one joins the thread. The join happens
    // after the lock is released. Not to be called from on_event, as a thread cannot join itself.
    stream = std::move(stream_);
  }
  if (!stream) return;
  stream->stop = true;
  // Breaks off a read that is waiting for data; the flag alone is seen only when the next chunk
  // arrives.
  stream->client->stop();
  if (stream->thread.joinable()) stream->thread.join();
}

}  // namespace lumivane::window
