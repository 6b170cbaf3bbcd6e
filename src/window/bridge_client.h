#pragma once

// The window's way to the main program: the bridge, with the one-run token.
// Operation calls, the dashboard's files, and the event stream. The desktop
// program serves it on a Unix socket in a folder private to the user; before
// the first request the client makes sure that folder is ours and that the
// process listening runs as our user (a loopback TCP address, for a main
// program in browser mode, is taken as it is).

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/shell/asset_lookup.h"

namespace httplib {
class Client;
}

namespace lumivane::window {

class BridgeClient {
 public:
  // base_url: "unix:/PATH/OF/SOCKET" or "http://127.0.0.1:PORT".
  BridgeClient(std::string base_url, std::string token);
  ~BridgeClient();
  BridgeClient(const BridgeClient&) = delete;
  BridgeClient& operator=(const BridgeClient&) = delete;

  // Calls an operation; args_json is a JSON array. The result's JSON text,
  // or the operation's error text. Thread-safe; blocks.
  Result<std::string> Call(const std::string& op, const std::string& args_json);

  // The dashboard's files, fetched from the bridge once and kept.
  platform::AssetLookup Assets();

  // Fetches the page and the files it names on a thread of its own, while
  // the window and its web engine start, so they are at hand when the page
  // asks. Once, before the page loads.
  void PrefetchAssets();

  // (Re)opens the event stream on its own thread; each event goes to
  // on_event(name, data). The previous stream ends first.
  void OpenEvents(std::function<void(const std::string&, const std::string&)> on_event);
  void CloseEvents();

 private:
  struct Stream;
  std::optional<platform::ServedFile> Fetch(std::string_view path);
  // A client for one request (or the event stream); null when the server
  // is not one to trust.
  std::unique_ptr<httplib::Client> NewClient();
  // Once: the socket's folder is private to us and its server runs as us.
  bool ServerTrusted();

  std::string host_;
  int port_ = 0;
  bool unix_ = false;
  std::once_flag trust_once_;
  bool trusted_ = false;
  std::string token_;
  std::mutex files_mu_;
  std::map<std::string, std::unique_ptr<std::pair<std::string, std::string>>, std::less<>> files_;
  std::mutex stream_mu_;
  std::shared_ptr<Stream> stream_;
  std::thread prefetch_;
};

// The files a page names in src="/assets/..." and href="/assets/...", in order.
std::vector<std::string> AssetPathsIn(const std::string& html);

// Splits "http://HOST:PORT" into host and port; false when it is not that.
bool ParseBridgeUrl(const std::string& url, std::string* host, int* port);

// Whether the main program listening on the Unix socket `path` is one to
// talk to: the socket's folder belongs to our user and is closed to
// everyone else, and the process at the other end runs as our user.
Status CheckBridgeSocket(const std::string& path);

}  // namespace lumivane::window
