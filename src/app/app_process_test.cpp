// The real program as a user starts it: a fresh HOME, its own process, its
// popup helper started the way it really starts it.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/testing/program_run.h"
#include "common/test_support.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using lumivane::testing::Eventually;
using lumivane::testing::kPoll;
using lumivane::testing::ProgramRun;
using lumivane::testing::ReadFile;

// A process's parent, name and blocked signals from /proc; nullopt when gone
// (a zombie counts as gone: it no longer runs).
struct ProcInfo {
  pid_t ppid = 0;
  std::string name;
  std::string sig_blk;
};
std::optional<ProcInfo> ReadProc(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return std::nullopt;
  ProcInfo info;
  for (std::string line; std::getline(in, line);) {
    auto value = [&](const char* key) -> std::optional<std::string> {
      const std::string k = std::string(key) + ":";
      if (line.rfind(k, 0) != 0) return std::nullopt;
      std::string v = line.substr(k.size());
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    };
    if (auto v = value("Name")) info.name = *v;
    if (auto v = value("PPid")) info.ppid = std::stoi(*v);
    if (auto v = value("SigBlk")) info.sig_blk = *v;
    if (auto v = value("State"); v && !v->empty() && (*v)[0] == 'Z') return std::nullopt;
  }
  return info;
}

std::optional<pid_t> ChildNamed(pid_t parent, const std::string& name) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string base = entry.path().filename();
    if (base.empty() || base.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(base);
    auto info = ReadProc(pid);
    if (info && info->ppid == parent && info->name == name) return pid;
  }
  return std::nullopt;
}

// An open event stream: the page is loaded as far as the program knows.
int OpenEventStream(int port, const std::string& token) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string req = "GET /api/events?token=" + token +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every stderr line carries a date and a time.
void ExpectDatedLines(const std::string& out) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    ASSERT_GE(line.size(), 20u);
    EXPECT_EQ(line[4], '/');
    EXPECT_EQ(line[13], ':');
  }
}

TEST(AppProcess, StartsInEmptyHomeAndStopsOnSigterm) {
  ProgramRun run({}, {{"DISPLAY", std::nullopt}});
  ASSERT_TRUE(run.WaitForLog("Lumivane AI application started")) << run.Log();

  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(run.WaitExit(&status));
  EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal instead of ending cleanly";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = run.Log();
  EXPECT_NE(out.find("Lumivane AI application shutting down"), std::string::npos) << out;
  ExpectDatedLines(out);
}

// The program blocks its termination signals in every thread; the helper it
// starts must not inherit that, or it outlives a crash of the program.
// The helper also never inherits the cloud key the program was started with
// (the program takes it out of its environment before any child exists),
// and the key's text is in no log line.
TEST(AppProcess, HelperEndsWhenTheProgramIsKilled) {
  const std::string key_marker = "lv-key-marker-5f0c2a";
  ProgramRun run({"--browser"},
                 {{"DISPLAY", std::nullopt},
                  {"FIREBASE_SERVICE_ACCOUNT",
                   R"({"type":"service_account","private_key":")" + key_marker + R"("})"}});
  int port = 0;
  std::string token;
  ASSERT_TRUE(run.WaitForDashboard(&port, &token)) << run.Log();
  const int stream = OpenEventStream(port, token);
  ASSERT_GE(stream, 0);
  ASSERT_TRUE(run.WaitForLog("lumivane-notify connected")) << run.Log();
  std::optional<pid_t> helper;
  ASSERT_TRUE(Eventually(
      [&] { return (helper = ChildNamed(run.pid(), "lumivane-notify")).has_value(); }, 30s, kPoll));
  auto info = ReadProc(*helper);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sig_blk, "0000000000000000") << "the helper runs with blocked signals";
  const std::string helper_env = ReadFile("/proc/" + std::to_string(*helper) + "/environ");
  EXPECT_NE(helper_env.find("HOME="), std::string::npos) << "the helper's environment was not read";
  EXPECT_EQ(helper_env.find("FIREBASE_SERVICE_ACCOUNT"), std::string::npos);
  EXPECT_EQ(helper_env.find(key_marker), std::string::npos);
  EXPECT_EQ(run.Log().find(key_marker), std::string::npos) << run.Log();

  ASSERT_EQ(::kill(run.pid(), SIGKILL), 0);
  int status = 0;
  ASSERT_TRUE(run.WaitExit(&status));
  EXPECT_TRUE(Eventually([&] { return !ReadProc(*helper); }, 5s, kPoll))
      << "lumivane-notify (pid " << *helper << ") still runs after the program was killed";
  ::close(stream);
  if (ReadProc(*helper)) ::kill(*helper, SIGKILL);
}

// A private X server the test can pull away from under the program.
class PrivateXServer {
 public:
  PrivateXServer() {
    for (int n = 170 + ::getpid() % 50; n < 400; ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (fs::exists(socket) || fs::exists(lock)) continue;
      const std::string name = ":" + std::to_string(n);
      pid_ = ::fork();
      if (pid_ == 0) {
        if (!std::freopen("/dev/null", "w", stderr)) _exit(127);
        execlp("Xvfb", "Xvfb", name.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
               static_cast<char*>(nullptr));
        _exit(127);
      }
      if (Eventually([&] { return fs::exists(socket); }, 10s, kPoll)) display_ = name;
      return;
    }
  }
  ~PrivateXServer() { Stop(); }
  const std::string& display() const { return display_; }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The X server goes away: the program saves the day and ends as on SIGTERM
// instead of being ended inside Xlib.
TEST(AppProcess, LostDisplayEndsCleanly) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb";
  PrivateXServer x;
  ASSERT_FALSE(x.display().empty());
  ProgramRun run({"--browser"}, {{"DISPLAY", x.display()}});
  ASSERT_TRUE(run.WaitForLog("Lumivane AI application started")) << run.Log();
  x.Stop();
  int status = 0;
  ASSERT_TRUE(run.WaitExit(&status)) << run.Log();
  EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.Log();
  const std::string log = run.Log();
  EXPECT_NE(log.find("lost the connection to the X display"), std::string::npos) << log;
  EXPECT_NE(log.find("Lumivane AI application shutting down"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumivane::app
