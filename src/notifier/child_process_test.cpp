/*
 * Exercises the real process launcher with system binaries: what a child inherits, how its end
 * becomes visible, and how a failed exec is reported. A child counts as ended once a background
 * thread has noticed it, so the tests wait for that state instead of reading it once.
 */
#include "notifier/child_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/test_support.h"

namespace lumivane::notifier {
namespace {

using namespace std::chrono_literals;

bool WaitExited(ChildProcess& p) {
  return lumivane::testing::Eventually([&] { return p.Exited(); });
}

TEST(SpawningLauncher, ChildGetsTheEnvironmentWithoutTheCloudKey) {
  lumivane::testing::TempDir tmp("lumivane-spawn");
  const std::string dir = tmp.str();
  setenv(kServiceAccountEnv, "{\"private_key\":\"secret\"}", 1);
  // This second variable proves the rest of the environment still arrives; without it, an empty
  // environment would pass the key checks too.
  setenv("LUMIVANE_SPAWN_MARK", "kept", 1);
  {
    SpawningLauncher launcher;
    auto p = launcher.Start(
        "/bin/sh", {"-c", "env > '" + dir + "/env'; ls /proc/self/fd > '" + dir + "/fds'"});
    ASSERT_TRUE(p) << p.error().message;
    EXPECT_GT((*p)->Pid(), 0);
    // Both output files are complete once the shell has ended. Leaving the block earlier would let
    // the launcher's destructor kill it halfway.
    ASSERT_TRUE(WaitExited(**p));
  }
  unsetenv(kServiceAccountEnv);
  unsetenv("LUMIVANE_SPAWN_MARK");
  std::stringstream env;
  env << std::ifstream(dir + "/env").rdbuf();
  EXPECT_NE(env.str().find("LUMIVANE_SPAWN_MARK=kept"), std::string::npos);
  EXPECT_EQ(env.str().find(kServiceAccountEnv), std::string::npos);
  EXPECT_EQ(env.str().find("secret"), std::string::npos);
  // Only standard input, output and error (and the listing's own) are open.
  std::stringstream fds;
  fds << std::ifstream(dir + "/fds").rdbuf();
  int count = 0;
  for (std::string line; std::getline(fds, line);) ++count;
  EXPECT_LE(count, 4) << fds.str();
}

TEST(SpawningLauncher, KillEndsTheProcessAndMissingBinariesFail) {
  SpawningLauncher launcher;
  auto p = launcher.Start("/bin/sleep", {"60"});
  ASSERT_TRUE(p);
  EXPECT_FALSE((*p)->Exited());
  (*p)->Kill();
  EXPECT_TRUE(WaitExited(**p));
  (*p)->Kill();  // harmless once ended

  // The exec fails in the forked child, which sends its errno back through a pipe, so Start itself
  // returns the error.
  auto missing = launcher.Start("/nonexistent/lumivane-notify", {});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("No such file"), std::string::npos)
      << missing.error().message;
}

}  // namespace
}  // namespace lumivane::notifier
