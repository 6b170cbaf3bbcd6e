#include "platform/shell/instance_claim.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "common/test_support_glib.h"

extern char** environ;

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;

constexpr auto kDeadline = 60s;
// Set for the copy of this test program that plays the second launch.
constexpr char kChildIdVar[] = "LUMIVANE_CLAIM_CHILD_ID";
constexpr char kChildTest[] = "--gtest_filter=InstanceClaimChild.ClaimsOrDefers";

bool HasSessionBus() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return bus != nullptr && *bus != '\0';
}

std::string UniqueId() {
  static int serial = 0;
  return "lumivane.test.p" + std::to_string(::getpid()) + "n" + std::to_string(++serial);
}

// The running instance: a registered application that counts activations.
class FirstInstance {
 public:
  explicit FirstInstance(const std::string& id)
      : app_(g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS)) {
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer count) {
                       ++*static_cast<std::atomic<int>*>(count);
                     }),
                     &activations_);
  }
  ~FirstInstance() { g_clear_object(&app_); }
  FirstInstance(const FirstInstance&) = delete;
  FirstInstance& operator=(const FirstInstance&) = delete;

  // Registers and claims the name, as the program's start does.
  bool Claim(const std::string& id) {
    g_autoptr(GError) error = nullptr;
    if (!g_application_register(app_, nullptr, &error)) return false;
    return ClaimFirstInstance(app_, id, lock_);
  }
  int activations() const { return activations_.load(); }

 private:
  GApplication* app_;
  std::atomic<int> activations_{0};
  std::optional<SingleInstanceLock> lock_;
};

// Starts this test program as a second launch claiming `id`; returns its
// pid. Its standard error goes to `err_fd` when that is not -1.
pid_t SpawnSecondLaunch(const std::string& id, std::vector<std::string> env, int err_fd = -1) {
  env.push_back(std::string(kChildIdVar) + "=" + id);
  std::vector<char*> envp;
  for (auto& kv : env) envp.push_back(kv.data());
  envp.push_back(nullptr);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const char* argv[] = {self.c_str(), kChildTest, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  pid_t child = 0;
  const int rc =
      posix_spawn(&child, self.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? child : -1;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

// The second launch itself: runs only in the copy started above. Reports on
// standard error whether it became the instance.
TEST(InstanceClaimChild, ClaimsOrDefers) {
  const char* id = std::getenv(kChildIdVar);
  if (id == nullptr) GTEST_SKIP() << "runs only as the second launch of the tests below";
  g_autoptr(GApplication) app = g_application_new(id, G_APPLICATION_DEFAULT_FLAGS);
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_application_register(app, nullptr, &error)) << error->message;
  std::optional<SingleInstanceLock> lock;
  std::fprintf(stderr, "%s\n",
               ClaimFirstInstance(app, id, lock) ? "[claim] first instance" : "[claim] deferred");
}

TEST(InstanceClaim, SecondLaunchActivatesTheFirst) {
  if (!HasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  const std::string id = UniqueId();
  FirstInstance first(id);
  ASSERT_TRUE(first.Claim(id));

  const pid_t child = SpawnSecondLaunch(id, CurrentEnvironment());
  ASSERT_GT(child, 0);
  int status = -1;
  // The first instance answers the second launch from its main loop.
  ASSERT_TRUE(lumivane::testing::RunMainLoopUntil(
      [&] { return ::waitpid(child, &status, WNOHANG) == child; }, kDeadline));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(lumivane::testing::RunMainLoopUntil([&] { return first.activations() >= 1; }));
  EXPECT_EQ(first.activations(), 1);
}

TEST(InstanceClaim, APlainLaunchAsksTheRunningInstanceToShowWithoutBecomingOne) {
  if (!HasSessionBus()) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
  const std::string id = UniqueId();
  EXPECT_FALSE(AskRunningInstanceToShow(id + ".nobody")) << "no instance runs by that name";
  FirstInstance first(id);
  ASSERT_TRUE(first.Claim(id));
  // The ask blocks its thread until the first instance's loop answers.
  Signal asked;
  std::atomic<bool> answered{false};
  std::thread asker([&] {
    answered = AskRunningInstanceToShow(id);
    asked.Close();
  });
  EXPECT_TRUE(lumivane::testing::RunMainLoopUntil([&] { return asked.IsClosed(); }, kDeadline));
  asker.join();
  EXPECT_TRUE(answered.load());
  EXPECT_TRUE(lumivane::testing::RunMainLoopUntil([&] { return first.activations() >= 1; }));
  EXPECT_EQ(first.activations(), 1);
}

TEST(InstanceClaim, WithoutASessionBusALockFileGuardsTheInstance) {
  // This process holds the lock as the running instance would; a launch
  // without a session bus then finds it and does not become the instance.
  lumivane::testing::TempDir dir("lumivane-instance-claim");
  const std::string runtime = dir.File("runtime");
  std::filesystem::create_directories(runtime);
  const std::string id = UniqueId();
  auto lock = SingleInstanceLock::TryAcquire(id, runtime);
  ASSERT_TRUE(lock && lock->has_value());

  std::vector<std::string> env;
  for (auto& kv : CurrentEnvironment()) {
    if (kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 || kv.rfind("XDG_RUNTIME_DIR=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.File("no-bus"));
  env.push_back("XDG_RUNTIME_DIR=" + runtime);

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const pid_t child = SpawnSecondLaunch(id, env, out[1]);
  ::close(out[1]);
  ASSERT_GT(child, 0);
  // Should the guard fail, the child would run on: end it after the deadline.
  Signal reaped;
  std::thread watchdog([&] {
    if (!reaped.WaitFor(kDeadline)) ::kill(child, SIGKILL);
  });
  std::string log;
  char buf[512];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) log.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  reaped.Close();
  watchdog.join();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(log.find("[window] another instance is already running"), std::string::npos) << log;
  EXPECT_NE(log.find("[claim] deferred"), std::string::npos) << log;
  EXPECT_EQ(log.find("[claim] first instance"), std::string::npos) << log;
}

}  // namespace
}  // namespace lumivane::platform
