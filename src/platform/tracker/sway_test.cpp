// The tracker against a real wlroots compositor: sway in headless mode with a
// runtime folder of its own. Native Wayland windows opened in it must be
// reported as the frontmost application while activated and forgotten once
// closed; input typed through the virtual keyboard protocol (wtype) must drop
// the idle time. Skips when sway is not installed.

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/concurrency.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/session_probes.h"
#include "platform/tracker/test_helpers.h"
#include "platform/tracker/tracker.h"
#include "platform/tracker/wayland_idle_probe.h"
#include "platform/tracker/wlr_toplevel_probe.h"

extern char** environ;

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool Eventually(const std::function<bool()>& condition, seconds timeout = seconds(15)) {
  auto deadline = SteadyClock::now() + timeout;
  Signal never;
  for (;;) {
    if (condition()) return true;
    if (SteadyClock::now() >= deadline) return false;
    never.WaitFor(milliseconds(20));
  }
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The environment without the session's display variables, plus `extra`.
std::vector<std::string> CleanEnv(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool drop = false;
    for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_RUNTIME_DIR=",
                             "XDG_SESSION_TYPE=", "SWAYSOCK=", "DBUS_SESSION_BUS_ADDRESS="})
      drop = drop || entry.rfind(name, 0) == 0;
    if (!drop) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// A child process with its output in `log`, killed with the object.
class Child {
 public:
  Child(std::vector<std::string> argv, std::vector<std::string> env, const std::string& log) {
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  // Waits for the process to end on its own; its exit status, -1 on a signal.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
};

// sway with the headless backend, no input devices and no XWayland. sway
// refuses to run as root, so under root it runs as nobody (root can still
// use its socket).
class HeadlessSway {
 public:
  HeadlessSway() {
    std::string pattern = (fs::temp_directory_path() / "lumivane-sway-XXXXXX").string();
    runtime_ = mkdtemp(pattern.data());
    log_ = runtime_ + ".log";
    std::ofstream(runtime_ + "/config") << "xwayland disable\n";
    std::vector<std::string> argv;
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || !OnPath("setpriv")) return;
      if (chown(runtime_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return;
      argv = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
              "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups"};
    }
    for (const char* a : {"sway", "-c"}) argv.push_back(a);
    argv.push_back(runtime_ + "/config");
    sway_ = std::make_unique<Child>(
        argv,
        CleanEnv({"XDG_RUNTIME_DIR=" + runtime_, "HOME=" + runtime_, "WLR_BACKENDS=headless",
                  "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"}),
        log_);
    if (!sway_->started()) return;
    // sway names its socket wayland-N, the first free N.
    Eventually([this] {
      if (DIR* dir = opendir(runtime_.c_str())) {
        while (dirent* e = readdir(dir)) {
          std::string name = e->d_name;
          if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos)
            socket_ = runtime_ + "/" + name;
        }
        closedir(dir);
      }
      return !socket_.empty();
    }, seconds(10));
  }
  ~HeadlessSway() {
    sway_.reset();
    std::error_code ec;
    fs::remove_all(runtime_, ec);
    fs::remove(log_, ec);
  }
  bool ok() const { return !socket_.empty(); }
  // The socket's full path: a display name for wl_display_connect.
  const std::string& socket() const { return socket_; }
  const std::string& runtime() const { return runtime_; }
  std::string Log() const { return ReadFile(log_); }

  // Environment for a client of this compositor.
  std::vector<std::string> ClientEnv(std::vector<std::string> extra = {}) const {
    extra.push_back("XDG_RUNTIME_DIR=" + runtime_);
    extra.push_back("WAYLAND_DISPLAY=" + fs::path(socket_).filename().string());
    return CleanEnv(extra);
  }

  // A native GTK window with this app id.
  std::unique_ptr<Child> OpenWindow(const std::string& app_id, bool fullscreen = false) const {
    std::vector<std::string> argv = {LUMIVANE_WAYLAND_TEST_WINDOW, app_id};
    if (fullscreen) argv.push_back("fullscreen");
    return std::make_unique<Child>(argv, ClientEnv({"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}),
                                   log_);
  }
  // Types one key through the virtual keyboard protocol.
  bool Type(const std::string& text) const {
    Child wtype({"wtype", text}, ClientEnv(), log_);
    return wtype.started() && wtype.Wait() == 0;
  }

 private:
  std::string runtime_, log_, socket_;
  std::unique_ptr<Child> sway_;
};

#define SKIP_WITHOUT_SWAY(sway)                                                    \
  if (!OnPath("sway")) GTEST_SKIP() << "sway is not installed (scripts/install-deps.sh --test)"; \
  HeadlessSway sway;                                                               \
  ASSERT_TRUE(sway.ok()) << "sway did not start:\n" << sway.Log()

TEST(Sway, IdleTimeGrowsWithoutInputAndDropsWhenTheUserTypes) {
  SKIP_WITHOUT_SWAY(sway);
  if (!OnPath("wtype")) GTEST_SKIP() << "wtype is not installed";
  WaylandIdleOptions options;
  options.display = sway.socket();
  auto opened = WaylandIdleProbe::Open(options);
  ASSERT_TRUE(opened) << opened.error().message;
  WaylandIdleProbe& probe = **opened;

  // No input since the probe armed its notification: the compositor says
  // idled after the timeout, and the reading keeps growing past it.
  EXPECT_TRUE(Eventually([&] { return probe.lv_idleSeconds() > 1.0; }));
  const double before = probe.lv_idleSeconds();

  // The sampler rests on the wait while the user is away; typing ends it.
  int waited = -2;
  std::thread sampler([&] {
    waited = probe.lv_waitForInput(static_cast<int64_t>(before * 1000),
                                   SteadyClock::now() + seconds(20));
  });
  ASSERT_TRUE(sway.Type("x")) << sway.Log();
  sampler.join();
  EXPECT_EQ(waited, 1);
  EXPECT_GE(probe.Resumes(), 1u);
  EXPECT_LT(probe.lv_idleSeconds(), 0.5);

  // And it grows again afterwards.
  EXPECT_TRUE(Eventually([&] { return probe.lv_idleSeconds() > 0.6; }));

  // Stopping the tracker ends a wait at once.
  std::thread rest([&] {
    waited = probe.lv_waitForInput(600'000, SteadyClock::now() + seconds(60));
  });
  probe.lv_interruptWait();
  rest.join();
  EXPECT_EQ(waited, 0);
}

TEST(Sway, FrontmostApplicationIsTheActivatedWindowAndNeverAStaleOne) {
  SKIP_WITHOUT_SWAY(sway);
  // A desktop entry names the editor's app id, as an installed one would.
  const std::string data_home = sway.runtime() + "/data";
  fs::create_directories(data_home + "/applications");
  std::ofstream(data_home + "/applications/org.lumivane.TestEditor.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test Code Editor\nExec=true\n";
  testing::ScopedEnv data(("XDG_DATA_HOME"), data_home.c_str());

  WlrToplevelOptions options;
  options.display = sway.socket();
  auto opened = WlrToplevelProbe::Open(options);
  ASSERT_TRUE(opened) << opened.error().message;
  WlrToplevelProbe& probe = **opened;
  EXPECT_EQ(probe.lv_activeAppBundle(), std::string());  // an empty desktop

  auto editor = sway.OpenWindow("org.lumivane.TestEditor");
  ASSERT_TRUE(Eventually([&] {
    return probe.lv_activeAppBundle() == std::string("org.lumivane.TestEditor");
  })) << sway.Log();
  EXPECT_EQ(probe.lv_activeAppName(), std::string("Test Code Editor"));
  EXPECT_EQ(CategoryOf(probe.lv_activeAppName(), probe.lv_activeAppBundle()), "coding");
  EXPECT_EQ(probe.lv_isFullscreen(), 0);

  // A second window takes the focus, fullscreen; no desktop entry names it.
  auto player = sway.OpenWindow("lumivane-test-player", /*fullscreen=*/true);
  ASSERT_TRUE(Eventually([&] {
    return probe.lv_activeAppBundle() == std::string("lumivane-test-player") &&
           probe.lv_isFullscreen() == 1;
  })) << sway.Log();
  EXPECT_EQ(probe.lv_activeAppName(), std::string("lumivane-test-player"));

  // It closes: the focus goes back to the editor.
  player->Kill();
  ASSERT_TRUE(Eventually([&] {
    return probe.lv_activeAppBundle() == std::string("org.lumivane.TestEditor");
  })) << sway.Log();
  EXPECT_EQ(probe.lv_isFullscreen(), 0);

  // The last window closes: no application, not the editor of a moment ago.
  editor->Kill();
  ASSERT_TRUE(Eventually([&] { return probe.lv_activeAppBundle() == std::string(); }));
  EXPECT_EQ(probe.lv_activeAppName(), std::string());
  EXPECT_EQ(CategoryOf(probe.lv_activeAppName(), probe.lv_activeAppBundle()), "other");
}

TEST(Sway, SessionUsesTheCompositorsProtocolsAndTheDiagnosisSaysSo) {
  SKIP_WITHOUT_SWAY(sway);
  testing::PrivateBus bus;  // a session bus without GNOME's or KDE's services
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  options.power_bus_address = bus.address();
  options.x_display = ":987";  // no XWayland
  options.wayland_display = sway.socket();
  const SessionEnv env{"wayland", "wayland-1", "", "sway"};

  SessionTracking tracking = OpenSessionProbes(env, options);
  EXPECT_TRUE(tracking.plan.idle == IdleSource::kExtIdleNotify ||
              tracking.plan.idle == IdleSource::kKdeIdleProtocol);
  EXPECT_EQ(tracking.plan.app, AppSource::kWlrToplevels);
  EXPECT_TRUE(tracking.plan.warnings.empty());
  ASSERT_NE(tracking.probes, nullptr);
  auto window = sway.OpenWindow("org.lumivane.TestWindow");
  EXPECT_TRUE(Eventually([&] {
    return tracking.probes->lv_activeAppBundle() == std::string("org.lumivane.TestWindow");
  }));
  tracking = {};

  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_EQ(RunTrackerDiagnosis(out, env, options), 0);
  std::fclose(out);
  std::string report(text, size);
  free(text);
  EXPECT_NE(report.find("Idle time:      Wayland idle notification"), std::string::npos) << report;
  EXPECT_NE(report.find("wlr-foreign-toplevel-management): \"org.lumivane.TestWindow\""),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Warning:"), std::string::npos) << report;
}

}  // namespace
}  // namespace lumivane::platform
