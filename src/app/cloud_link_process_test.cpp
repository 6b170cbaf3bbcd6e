// The real program with its cloud link on while the cloud takes requests and
// never answers them: a quit still ends at once.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/testing/fake_cloud.h"
#include "common/test_support.h"

extern char** environ;

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using cloud::testing::FakeCloud;
using lumivane::testing::Eventually;
using lumivane::testing::TempDir;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(CloudLinkProcess, SigtermEndsWithinThreeSecondsWhileTheCloudNeverAnswers) {
  FakeCloud cloud;
  cloud.ExportEnvironment();
  TempDir home("lv-cloud-run");
  const fs::path out = home.path() / "stdout.log";
  const fs::path err = home.path() / "stderr.log";
  // The child's environment is made here: after fork only exec-safe calls.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name == "HOME" || name == "DISPLAY" || name == "XDG_DATA_HOME" ||
        name == "XDG_CONFIG_HOME" || name == "LUMIVANE_DEBUG" || name == "FIREBASE_SERVICE_ACCOUNT")
      continue;
    env_text.push_back(entry);
  }
  env_text.push_back("HOME=" + home.path().string());
  env_text.push_back("FIREBASE_SERVICE_ACCOUNT=" + cloud.ServiceAccountJSON());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = LUMIVANE_BINARY;
  char arg1[] = "--browser";
  char* argv[] = {arg0, arg1, nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
      _exit(127);
    execve(LUMIVANE_BINARY, argv, envp.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  struct Reap {
    pid_t pid;
    bool done = false;
    ~Reap() {
      if (done) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reap{pid};
  FakeCloud::ClearEnvironment();

  static const std::regex line(R"(Dashboard: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
  std::smatch m;
  std::string printed;
  ASSERT_TRUE(Eventually(
      [&] {
        printed = ReadFile(out);
        return std::regex_search(printed, m, line);
      },
      30s))
      << ReadFile(err);
  const int port = std::stoi(m[1]);
  const std::string token = m[2];

  // Link the account; the document store then takes every request and
  // never answers.
  cloud.SetHang("/v1/");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  httplib::Client bridge("127.0.0.1", port);
  bridge.set_read_timeout(20, 0);
  auto linked =
      bridge.Post("/api/call/LinkFirebaseUID", {{"Authorization", "Bearer " + token}},
                  nlohmann::json::array({cloud.MintIDToken("user_42", now - 5, now + 3600)}).dump(),
                  "application/json");
  ASSERT_TRUE(linked) << ReadFile(err);
  ASSERT_EQ(linked->status, 200) << linked->body;
  ASSERT_TRUE(Eventually([&] { return cloud.HungRequests() >= 1; }, 20s)) << ReadFile(err);
  cloud.SetHang("/");

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 30s, 20ms));
  reap.done = true;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << ReadFile(err);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(err);
}

}  // namespace
}  // namespace lumivane::app
