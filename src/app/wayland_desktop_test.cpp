// The real program on a Wayland desktop with no X display at all: headless
// sway without XWayland. The program must take it for a desktop (no browser
// mode), start its popup helper, and a card it shows (through the debug
// backend) must appear in the top-right corner of the output while the
// user's native window keeps the focus. Skips when sway or grim is not
// installed, or when the debug backend's port is taken.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "notify/testing/desktop_screens.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lumivane::notify::testing::CountChanged;
using lumivane::notify::testing::FocusedApp;
using lumivane::notify::testing::Image;
using lumivane::notify::testing::Region;
using lumivane::platform::testing::Child;
using lumivane::platform::testing::HeadlessSway;
using lumivane::platform::testing::OnPath;
using lumivane::platform::testing::PrivateBus;
using lumivane::platform::testing::ReadFile;

constexpr int kDebugPort = 34200;
constexpr char kUserApp[] = "org.lumivane.TestEditor";

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  return lumivane::testing::Eventually(condition, limit, 100ms);
}

// The status line of a GET to the debug backend; empty when nothing answers.
std::string DebugGet(const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kDebugPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(kDebugPort) +
                                "\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[1024];
      for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
    }
  }
  ::close(fd);
  return reply.substr(0, reply.find("\r\n"));
}

TEST(WaylandDesktop, CardTopRightWithoutXWaylandWhileTheUsersWindowKeepsTheFocus) {
  if (!OnPath("sway") || !OnPath("swaymsg"))
    GTEST_SKIP() << "sway is not installed (scripts/install-deps.sh --test)";
  if (!OnPath("grim")) GTEST_SKIP() << "grim is not installed (scripts/install-deps.sh --test)";
  if (!DebugGet("/status").empty())
    GTEST_SKIP() << "port " << kDebugPort << " (the debug backend's) is taken";
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  HeadlessSway sway;
  ASSERT_TRUE(sway.ok()) << sway.Log();
  ASSERT_TRUE(Eventually([&] { return !sway.IpcSocket().empty(); })) << sway.Log();
  lumivane::testing::TempDir home("lv-wayland-desktop");

  // The user's native window has the focus.
  const std::string user_log = home.str() + "/user-window.log";
  Child user({LUMIVANE_FOCUS_WINDOW, kUserApp},
             sway.ClientEnv({"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}), user_log);
  ASSERT_TRUE(Eventually([&] { return FocusedApp(sway) == kUserApp; })) << sway.Log();
  std::optional<Image> before, shot;
  std::string error;
  ASSERT_TRUE(Eventually([&] {
    auto previous = std::move(before);
    before = lumivane::notify::testing::Screenshot(sway, home.str() + "/before.ppm", &error);
    return previous && before && previous->rgb == before->rgb;
  })) << error;

  const size_t focus_mark = ReadFile(user_log).size();  // it may flicker while it maps

  // The program, as launched at login on this desktop.
  const std::string log = home.str() + "/program.log";
  auto program = std::make_unique<Child>(
      std::vector<std::string>{LUMIVANE_BINARY, "--startup"},
      sway.ClientEnv({"HOME=" + home.str(), "LUMIVANE_DEBUG=1", "NO_AT_BRIDGE=1",
                      "DBUS_SESSION_BUS_ADDRESS=" + bus.address()}),
      log);
  ASSERT_TRUE(Eventually([&] {
    return ReadFile(log).find("application started") != std::string::npos;
  })) << ReadFile(log);
  EXPECT_EQ(ReadFile(log).find("browser mode"), std::string::npos) << ReadFile(log);
  EXPECT_EQ(ReadFile(log).find("Dashboard: "), std::string::npos) << ReadFile(log);
  EXPECT_NE(ReadFile(log).find("[notify] cards: top-right of the active output as layer surfaces"),
            std::string::npos)
      << ReadFile(log);

  // A debug eye alert: its card shows top-right, and only there.
  ASSERT_TRUE(Eventually([&] { return DebugGet("/status").find(" 200") != std::string::npos; }))
      << ReadFile(log);
  ASSERT_NE(DebugGet("/notify/eye").find(" 200"), std::string::npos) << ReadFile(log);
  const Region card{before->width - 12 - 320, 8, 320, 128};
  const Region left{0, 0, card.x - 12, before->height};
  EXPECT_TRUE(Eventually([&] {
    shot = lumivane::notify::testing::Screenshot(sway, home.str() + "/card.ppm", &error);
    return shot && CountChanged(*before, *shot, card) > card.width * card.height / 2;
  })) << error
      << ReadFile(log);
  ASSERT_TRUE(shot);
  EXPECT_EQ(CountChanged(*before, *shot, left), 0) << "something changed left of the card";
  EXPECT_EQ(ReadFile(user_log).find("inactive", focus_mark), std::string::npos)
      << ReadFile(user_log);
  EXPECT_EQ(FocusedApp(sway), kUserApp);
  EXPECT_EQ(lumivane::notify::testing::AppsInTree(sway), std::vector<std::string>{kUserApp});

  program.reset();  // SIGTERM, then waits
  EXPECT_NE(ReadFile(log).find("shutting down"), std::string::npos) << ReadFile(log);
}

}  // namespace
