#include "window/bridge_client.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"

namespace lumivane::window {
namespace {

using lumivane::testing::Eventually;

TEST(AssetPathsIn, FindsTheFilesAPageNames) {
  const struct {
    const char* html;
    std::vector<std::string> paths;
  } cases[] = {
      {R"(<script type="module" crossorigin src="/assets/index-A1.js"></script>
          <link rel="stylesheet" crossorigin href="/assets/style-B2.css">)",
       {"/assets/index-A1.js", "/assets/style-B2.css"}},
      // Only the page's own files: no other hosts, no other folders.
      {R"(<a href="https://example.org/assets/x.js"></a><img src="/logo.svg">)", {}},
      {R"(<script src="/assets/a.js?v=2"></script>)", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(AssetPathsIn(c.html), c.paths) << c.html;
}

// A bridge that serves a page naming two files and counts what it is asked.
class FileBridge {
 public:
  FileBridge() : FileBridge(0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    url_ = "http://127.0.0.1:" + std::to_string(port_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The same on a Unix socket at `path`.
  explicit FileBridge(const std::string& path) : FileBridge(0) {
    server_.set_address_family(AF_UNIX);
    url_ = "unix:" + path;
    if (server_.bind_to_port(path, 80)) {
      thread_ = std::thread([this] { server_.listen_after_bind(); });
      // A stop before the server runs would be lost.
      Eventually([this] { return server_.is_running(); });
    }
  }
  ~FileBridge() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string Url() const { return url_; }
  int requests() const { return requests_; }

 private:
  // The routes, without a socket yet.
  explicit FileBridge(int) {
    files_ = {{"/", R"(<script src="/assets/app.js"></script><link href="/assets/app.css">)"},
              {"/assets/app.js", "console.log(1)"},
              {"/assets/app.css", "body{}"}};
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests_;
      auto it = files_.find(req.path);
      if (it == files_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, req.path == "/" ? "text/html" : "text/plain");
    });
  }

  std::map<std::string, std::string> files_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string url_;
  std::atomic<int> requests_{0};
};

TEST(BridgeClientPrefetch, ThePageAndItsFilesAreAtHandWhenThePageAsks) {
  FileBridge bridge;
  BridgeClient client(bridge.Url(), "token");
  client.PrefetchAssets();
  ASSERT_TRUE(Eventually([&] { return bridge.requests() == 3; }));
  auto assets = client.Assets();
  auto js = assets("/assets/app.js");
  ASSERT_TRUE(js.has_value());
  EXPECT_EQ(js->data, "console.log(1)");
  ASSERT_TRUE(assets("/").has_value());
  ASSERT_TRUE(assets("/assets/app.css").has_value());
  EXPECT_EQ(bridge.requests(), 3) << "a prefetched file was fetched again";
  // A file the page did not name is fetched when asked; a missing one is none.
  EXPECT_FALSE(assets("/assets/missing.js").has_value());
  EXPECT_EQ(bridge.requests(), 4);
}

TEST(BridgeClientPrefetch, AMainProgramThatDoesNotAnswerLeavesNothingBehind) {
  // Nothing listens on port 1: the prefetch gives up, and the client ends
  // without waiting on it.
  BridgeClient client("http://127.0.0.1:1", "token");
  client.PrefetchAssets();
  EXPECT_FALSE(client.Assets()("/").has_value());
}

// The desktop program's bridge is a Unix socket in a private folder: the
// window talks to it there, and not when the folder is open to others (so
// anyone could have put the socket there).
TEST(BridgeClientUnixSocket, TalksOnlyToASocketInAPrivateFolder) {
  lumivane::testing::TempDir dir("lv-window");
  const std::string path = dir.str() + "/bridge.sock";
  {
    FileBridge bridge(path);
    BridgeClient client(bridge.Url(), "token");
    auto page = client.Assets()("/");
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(std::string(page->data).find("/assets/app.js"), std::string::npos);
    EXPECT_TRUE(CheckBridgeSocket(path));
  }
  ::unlink(path.c_str());
  ::chmod(dir.str().c_str(), 0755);
  FileBridge bridge(path);
  BridgeClient client(bridge.Url(), "token");
  EXPECT_FALSE(client.Assets()("/").has_value());
  auto call = client.Call("GetHealthStatus", "[]");
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().message, "the main program's bridge is not one to trust");
  EXPECT_EQ(bridge.requests(), 0);
  const Status st = CheckBridgeSocket(path);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "the bridge's folder " + dir.str() + " is not private to this user");
}

}  // namespace
}  // namespace lumivane::window
