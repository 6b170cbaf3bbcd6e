// The tracker against a real GNOME compositor: mutter in headless Wayland
// mode on a private session bus. Input injected through mutter's remote
// desktop interface, as from a native Wayland window, must drop the idle time
// the tracker reads. Skips when mutter is not installed.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/tracker/dbus_idle_probe.h"
#include "platform/tracker/session_probes.h"
#include "platform/tracker/test_helpers.h"

extern char** environ;

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::OnPath;
using testing::PrivateBus;

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return lumivane::testing::Eventually(condition, timeout);
}

// mutter --headless --wayland --no-x11 with a virtual monitor, on the given
// bus, with a runtime folder of its own. Killed with the object.
class HeadlessMutter {
 public:
  explicit HeadlessMutter(const std::string& bus_address) {
    std::string pattern = (fs::temp_directory_path() / "lumivane-mutter-XXXXXX").string();
    runtime_ = mkdtemp(pattern.data());
    log_ = runtime_ + "/mutter.log";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                               "XDG_RUNTIME_DIR=", "XDG_SESSION_TYPE="})
        if (entry.rfind(drop, 0) == 0) entry.clear();
      if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_address);
    env.push_back("XDG_RUNTIME_DIR=" + runtime_);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {
        "mutter",  "--headless",        "--wayland",     "--no-x11", "--virtual-monitor",
        "640x480", "--wayland-display", "lumivane-test", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, "mutter", &actions, nullptr, const_cast<char**>(argv), envp.data()) !=
        0)
      pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~HeadlessMutter() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    fs::remove_all(runtime_, ec);
  }
  bool started() const { return pid_ > 0; }
  // The Wayland socket's full path.
  std::string socket() const { return runtime_ + "/lumivane-test"; }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  pid_t pid_ = 0;
  std::string runtime_, log_;
};

// A remote desktop session of mutter: input from it counts as the user's.
class RemoteKeyboard {
 public:
  explicit RemoteKeyboard(const std::string& address) {
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (!connection_) return;
    g_autoptr(GVariant) created = Call("/org/gnome/Mutter/RemoteDesktop",
                                       "org.gnome.Mutter.RemoteDesktop", "CreateSession", nullptr);
    if (!created) return;
    const char* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    session_ = path;
    g_autoptr(GVariant) started =
        Call(session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Start", nullptr);
    started_ = started != nullptr;
  }
  ~RemoteKeyboard() {
    if (!connection_) return;
    if (started_) {
      g_autoptr(GVariant) r =
          Call(session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session", "Stop", nullptr);
    }
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_clear_object(&connection_);
  }
  bool ok() const { return started_; }
  const std::string& error() const { return error_; }

  bool Type(guint32 keysym) {
    for (gboolean pressed : {gboolean{TRUE}, gboolean{FALSE}}) {
      g_autoptr(GVariant) r = Call(session_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                                   "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, pressed));
      if (!r) return false;
    }
    return true;
  }

 private:
  GVariant* Call(const char* path, const char* interface, const char* method, GVariant* args) {
    g_autoptr(GError) error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.gnome.Mutter.RemoteDesktop",
                                                  path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (error) error_ = error->message;
    return reply;
  }

  GDBusConnection* connection_ = nullptr;
  std::string session_, error_;
  bool started_ = false;
};

TEST(HeadlessMutter, TypingInAWaylandSessionIsNotBeingAway) {
  if (!OnPath("mutter")) GTEST_SKIP() << "mutter is not installed (scripts/install-deps.sh --test)";
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  HeadlessMutter mutter(bus.address());
  ASSERT_TRUE(mutter.started());

  // The compositor serves its idle monitor once it is up.
  DbusIdleOptions probe_options;
  probe_options.bus_address = bus.address();
  bool up =
      Eventually([&] { return bool(DbusIdleProbe::Open(DbusIdleDesktop::kMutter, probe_options)); },
                 std::chrono::seconds(45));
  ASSERT_TRUE(up) << mutter.Log();

  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  options.power_bus_address = bus.address();
  options.x_display = ":987";                 // no XWayland in this session
  options.wayland_display = mutter.socket();  // it offers no wlroots toplevel list
  SessionTracking tracking =
      OpenSessionProbes(SessionEnv{"wayland", "lumivane-test", "", "GNOME"}, options);
  ASSERT_EQ(tracking.plan.idle, IdleSource::kMutterIdleMonitor);
  // Plain GNOME does not tell which window is in front: no application.
  EXPECT_EQ(tracking.plan.app, AppSource::kNone);
  ASSERT_TRUE(tracking.probes);
  Probes& probes = *tracking.probes;
  EXPECT_EQ(probes.lv_activeAppName(), std::string());

  RemoteKeyboard keyboard(bus.address());
  ASSERT_TRUE(keyboard.ok()) << keyboard.error() << "\n" << mutter.Log();

  // Nobody types: the idle time grows past a second.
  ASSERT_TRUE(Eventually([&] { return probes.lv_idleSeconds() >= 1.0; }, std::chrono::seconds(20)));
  double before = probes.lv_idleSeconds();
  auto before_at = SteadyClock::now();

  // A key typed in the session: the idle time starts again from zero, well
  // below what it would be without the key.
  ASSERT_TRUE(keyboard.Type(0x61 /* a */)) << keyboard.error();
  bool dropped = Eventually(
      [&] {
        double without_input =
            before + std::chrono::duration<double>(SteadyClock::now() - before_at).count();
        return probes.lv_idleSeconds() < without_input - 0.5;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(dropped) << "idle " << probes.lv_idleSeconds() << " s, before " << before << " s";
}

}  // namespace
}  // namespace lumivane::platform
