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
using lumivane::testing::TempDir;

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

// A connection to the program's bridge with `request` sent on it; -1 when
// either step failed.
int SendToBridge(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// An open event stream: the page is loaded as far as the program knows.
int OpenEventStream(int port, const std::string& token) {
  return SendToBridge(port, "GET /api/events?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(port) + "\r\n\r\n");
}

// One call of an operation over the bridge; the HTTP status and the body.
std::pair<int, std::string> CallOp(int port, const std::string& token, const std::string& op,
                                   const std::string& args) {
  const int fd = SendToBridge(
      port, "POST /api/call/" + op + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                "\r\nAuthorization: Bearer " + token +
                "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(args.size()) + "\r\nConnection: close\r\n\r\n" + args);
  if (fd < 0) return {0, ""};
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, n);
  ::close(fd);
  int status = 0;
  std::sscanf(reply.c_str(), "HTTP/1.%*d %d", &status);
  const size_t body = reply.find("\r\n\r\n");
  return {status, body == std::string::npos ? "" : reply.substr(body + 4)};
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

// Without any display the program serves its dashboard to a browser and
// says where, as --browser does.
TEST(AppProcess, StartsInEmptyHomeAndStopsOnSigterm) {
  ProgramRun run({}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_TRUE(run.WaitForLog("Lumivane AI application started")) << run.Log();
  int port = 0;
  std::string token;
  ASSERT_TRUE(run.WaitForDashboard(&port, &token)) << run.Log();
  EXPECT_EQ(CallOp(port, token, "GetUserProfile", "[]").first, 200);
  EXPECT_NE(run.Log().find("no display (neither WAYLAND_DISPLAY nor DISPLAY): serving the "
                           "dashboard in browser mode"),
            std::string::npos)
      << run.Log();

  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(run.WaitExit(&status));
  EXPECT_TRUE(WIFEXITED(status)) << "killed by a signal instead of ending cleanly";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string out = run.Log();
  EXPECT_NE(out.find("Lumivane AI application shutting down"), std::string::npos) << out;
  ExpectDatedLines(out);
}

// A profile change the dashboard was told is saved survives the program
// being killed a moment later.
TEST(AppProcess, AnsweredProfileChangeSurvivesAKill) {
  TempDir home("lv-kill");
  auto run_in_home = [&] {
    return std::make_unique<ProgramRun>(std::vector<std::string>{"--browser"},
                                        std::map<std::string, std::optional<std::string>>{
                                            {"DISPLAY", std::nullopt}, {"HOME", home.str()}});
  };
  auto first = run_in_home();
  int port = 0;
  std::string token;
  ASSERT_TRUE(first->WaitForDashboard(&port, &token)) << first->Log();
  const auto [status, body] =
      CallOp(port, token, "SetUserProfile", R"(["Linh", "26_35", "designer"])");
  ASSERT_EQ(status, 200) << body;
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(first->pid(), SIGKILL), 0);
  int ended = 0;
  ASSERT_TRUE(first->WaitExit(&ended));

  auto second = run_in_home();
  ASSERT_TRUE(second->WaitForDashboard(&port, &token)) << second->Log();
  const auto [read_status, profile] = CallOp(port, token, "GetUserProfile", "[]");
  ASSERT_EQ(read_status, 200) << profile;
  EXPECT_NE(profile.find(R"("profession":"designer")"), std::string::npos) << profile;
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
