// The popup helper as a real process: started by the daemon, speaking to a
// stand-in server, reconnecting, and dying with its parent.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>

#include "common/test_support.h"
#include "notifier/child_process.h"
#include "notifier/notifier_daemon.h"
#include "notify/testing/test_server.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;
using link::PipeMsg;
using notify::testing::TestServer;
namespace fs = std::filesystem;

std::string HelperBinary() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return exe.substr(0, exe.rfind('/') + 1) + "lumivane-notify";
}

// Generous: the helper is a real process on a busy machine.
bool WaitFor(const std::function<bool()>& cond) { return lumivane::testing::Eventually(cond, 15s); }

class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(HelperBinary())) << HelperBinary();
    path_ = dir_ + "/h.sock";
  }
  lumivane::testing::TempDir tmp_{"lumivane-helper-test"};
  const std::string dir_ = tmp_.str();
  std::string path_;
};

TEST_F(HelperProcessTest, WithoutPipeItPrintsUsageAndExitsWithOne) {
  for (const char* args : {"", " --daemon", " --namespace x --pipe"}) {
    SCOPED_TRACE(args);
    std::string cmd = "'" + HelperBinary() + "'" + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char out[256] = {};
    size_t n = fread(out, 1, sizeof out - 1, p);
    int status = pclose(p);
    EXPECT_EQ(std::string(out, n), "lumivane-notify: --pipe <socket-path> is required\n");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
}

TEST_F(HelperProcessTest, DaemonStartsTheHelperNextToItselfAndRestartsItWhenItDies) {
  lumivane::testing::LogCapture logs;
  notifier::NotifierDaemonOptions o;
  o.socket_path = path_;  // the executable is this test, next to lumivane-notify
  auto d = notifier::NotifierDaemon::Create(o);
  EXPECT_EQ(d->getNotifyBinaryPath(), HelperBinary());
  ASSERT_TRUE(WaitFor([&] { return d->Connected(); }));
  auto first = d->HelperPid();
  ASSERT_TRUE(first);

  // The helper crashes: the daemon notices the lost connection, starts a new
  // helper, and the new one connects.
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  ASSERT_TRUE(WaitFor([&] {
    auto pid = d->HelperPid();
    return pid && *pid != *first && d->Connected();
  }));
  auto second = *d->HelperPid();

  // Stopping the daemon kills its helper.
  d->Stop();
  ASSERT_TRUE(WaitFor([&] { return kill(second, 0) != 0; }));
  EXPECT_TRUE(logs.Contains("[pipe-darwin] lumivane-notify started (pid="));
}

TEST_F(HelperProcessTest, AnswersPingHeartbeatsAndReconnectsAfterTheServerRestarts) {
  TestServer server(path_);
  ASSERT_TRUE(server.Listen());
  notifier::SpawningLauncher launcher;
  auto launched_at = std::chrono::steady_clock::now();
  auto proc =
      launcher.Start(HelperBinary(), {"--namespace", "lumivane", "--daemon", "--pipe", path_});
  ASSERT_TRUE(proc) << proc.error().message;
  ASSERT_TRUE(server.Accept());
  server.Send({.op = "ping"});
  auto pong = server.Next();
  ASSERT_TRUE(pong);
  EXPECT_EQ(*pong, (PipeMsg{.ev = "pong"}));

  // The first heartbeat comes 10 s after connecting.
  auto hb = server.Next(20s);
  ASSERT_TRUE(hb);
  EXPECT_EQ(*hb, (PipeMsg{.ev = "hb"}));
  EXPECT_GE(std::chrono::steady_clock::now() - launched_at, 10s);

  // The main program restarts: the helper is back within its 2 s retry.
  server.Drop();
  server.StopListening();
  ASSERT_TRUE(server.Listen());
  ASSERT_TRUE(server.Accept(10s));
  server.Send({.op = "ping"});
  auto again = server.NextEvent();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ev, "pong");
  (*proc)->Kill();
}

TEST_F(HelperProcessTest, ExitsWhenItsParentDies) {
  TestServer server(path_);
  ASSERT_TRUE(server.Listen());
  pid_t shell = fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    // A parent that starts the helper and then waits around.
    execl("/bin/sh", "sh", "-c", "\"$0\" --pipe \"$1\" & exec sleep 60", HelperBinary().c_str(),
          path_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(server.Accept());
  kill(shell, SIGKILL);
  waitpid(shell, nullptr, 0);
  // The helper goes too, and with it the connection.
  EXPECT_TRUE(server.WaitClosed(10s));
}

}  // namespace
}  // namespace lumivane
