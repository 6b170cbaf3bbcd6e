// The program's GNOME Shell extension in a real GNOME Shell: gnome-shell in
// headless Wayland mode on a private session bus, with the extension
// installed for a user of the test's own and enabled in the user's settings.
// Native Wayland windows opened in it must reach the tracker's probe with
// their application and fullscreen state. Skips when gnome-shell is not
// installed.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/test_support.h"
#include "platform/tracker/gnome_shell_app_probe.h"
#include "platform/tracker/gnome_shell_extension.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::CleanEnv;
using testing::OnPath;
using testing::PrivateBus;
using testing::ReadFile;
using testing::ScopedEnv;

constexpr char kWaylandName[] = "lumivane-gnome";

// GNOME Shell shows the overview once its start-up animation ends; no window
// has the focus there, and a user leaves it before working. Waits for the
// overview (a leave before it shows would be undone), then leaves it. True
// once the shell says it left.
bool LeaveOverview(const std::string& bus_address) {
  g_autoptr(GDBusConnection) c = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!c) return false;
  auto property = [&](const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(c, "org.gnome.Shell", "/org/gnome/Shell",
                                       "org.freedesktop.DBus.Properties", method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  };
  auto overview_is = [&](bool shown) {
    return lumivane::testing::Eventually(
        [&] {
          g_autoptr(GVariant) reply =
              property("Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"));
          if (!reply) return false;
          g_autoptr(GVariant) value = nullptr;
          g_variant_get(reply, "(v)", &value);
          return g_variant_get_boolean(value) == (shown ? TRUE : FALSE);
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
  };
  if (!overview_is(true)) return false;
  g_autoptr(GVariant) set = property(
      "Set", g_variant_new("(ssv)", "org.gnome.Shell", "OverviewActive", g_variant_new_boolean(0)));
  return set && overview_is(false);
}

// gnome-shell --headless with a virtual monitor. Its home, runtime, data and
// settings folders are the test's own: the extension is installed in the
// data folder and enabled in the settings keyfile. GNOME Shell gives up
// without a system bus, so a second private bus stands in for it.
class HeadlessGnomeShell {
 public:
  HeadlessGnomeShell(const std::string& session_bus, const std::string& system_bus,
                     const std::string& home)
      : home_(home), log_(home + "/gnome-shell.log") {
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(data() + "/gnome-shell/extensions");
    fs::copy(fs::path(LUMIVANE_GNOME_EXTENSION_DIR) / kGnomeExtensionUuid,
             data() + "/gnome-shell/extensions/" + kGnomeExtensionUuid,
             fs::copy_options::recursive);
    fs::create_directories(home_ + "/config/glib-2.0/settings");
    std::ofstream(home_ + "/config/glib-2.0/settings/keyfile")
        << "[org/gnome/shell]\nenabled-extensions=['" << kGnomeExtensionUuid
        << "']\ndisable-user-extensions=false\n";
    fs::create_directories(data() + "/applications");
    shell_ = std::make_unique<Child>(
        std::vector<std::string>{"gnome-shell", "--headless", "--wayland", "--no-x11",
                                 "--virtual-monitor", "640x480", "--wayland-display", kWaylandName},
        CleanEnv({"DBUS_SESSION_BUS_ADDRESS=" + session_bus,
                  "DBUS_SYSTEM_BUS_ADDRESS=" + system_bus, "XDG_RUNTIME_DIR=" + runtime(),
                  "HOME=" + home_, "XDG_DATA_HOME=" + data(),
                  "XDG_CONFIG_HOME=" + home_ + "/config", "XDG_CACHE_HOME=" + home_ + "/cache",
                  "GSETTINGS_BACKEND=keyfile", "XDG_SESSION_TYPE=wayland"}),
        log_);
  }
  bool started() const { return shell_->started(); }
  std::string data() const { return home_ + "/data"; }
  std::string runtime() const { return home_ + "/runtime"; }
  std::string Log() const { return ReadFile(log_); }

  // A native GTK window with this app id.
  std::unique_ptr<Child> OpenWindow(const std::string& app_id, bool fullscreen) const {
    std::vector<std::string> argv = {LUMIVANE_WAYLAND_TEST_WINDOW, app_id};
    if (fullscreen) argv.push_back("fullscreen");
    return std::make_unique<Child>(
        argv,
        CleanEnv({"XDG_RUNTIME_DIR=" + runtime(), std::string("WAYLAND_DISPLAY=") + kWaylandName,
                  "GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}),
        log_);
  }

 private:
  std::string home_, log_;
  std::unique_ptr<Child> shell_;
};

TEST(HeadlessGnomeShell, TheExtensionReportsNativeWindowsAndFullscreen) {
  if (!OnPath("gnome-shell"))
    GTEST_SKIP() << "gnome-shell is not installed (scripts/install-deps.sh --test)";
  PrivateBus session_bus, system_bus;
  if (!session_bus.ok() || !system_bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  lumivane::testing::TempDir home("lumivane-gnome-shell");
  HeadlessGnomeShell shell(session_bus.address(), system_bus.address(), home.str());
  ASSERT_TRUE(shell.started());
  // One of the two windows has a desktop entry: the shell knows its
  // application, and the tracker its name.
  std::ofstream(shell.data() + "/applications/org.lumivane.TestPlayer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Lumivane Test Player\nExec=true\n";
  ScopedEnv data_home("XDG_DATA_HOME", shell.data().c_str());

  // The shell loads the extension once it is up.
  GnomeShellAppProbeOptions options;
  options.bus_address = session_bus.address();
  std::unique_ptr<GnomeShellAppProbe> probe;
  bool up = lumivane::testing::Eventually(
      [&] {
        auto opened = GnomeShellAppProbe::Open(options);
        if (opened) probe = std::move(opened).value();
        return probe != nullptr;
      },
      std::chrono::seconds(60), std::chrono::milliseconds(500));
  ASSERT_TRUE(up) << shell.Log();
  // Nothing has the focus yet.
  EXPECT_EQ(probe->lv_activeAppBundle(), std::string());
  ASSERT_TRUE(LeaveOverview(session_bus.address())) << shell.Log();

  auto follows = [&](const char* bundle, const char* name, int fullscreen) {
    return lumivane::testing::Eventually(
        [&] {
          return probe->lv_activeAppBundle() == std::string(bundle) &&
                 probe->lv_activeAppName() == std::string(name) &&
                 probe->lv_isFullscreen() == fullscreen;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(50));
  };
  auto player = shell.OpenWindow("org.lumivane.TestPlayer", /*fullscreen=*/false);
  ASSERT_TRUE(player->started());
  EXPECT_TRUE(follows("org.lumivane.TestPlayer", "Lumivane Test Player", 0))
      << probe->lv_activeAppBundle() << " " << probe->lv_isFullscreen() << "\n"
      << shell.Log();
  // The player goes fullscreen and back while it keeps the focus.
  for (int fullscreen : {1, 0}) {
    ASSERT_TRUE(player->SendSignal(SIGUSR1));
    EXPECT_TRUE(follows("org.lumivane.TestPlayer", "Lumivane Test Player", fullscreen))
        << probe->lv_isFullscreen() << "\n"
        << shell.Log();
  }

  // A fullscreen window of an application without an entry takes the focus.
  auto video = shell.OpenWindow("org.lumivane.TestVideo", /*fullscreen=*/true);
  ASSERT_TRUE(video->started());
  EXPECT_TRUE(follows("org.lumivane.TestVideo", "org.lumivane.TestVideo", 1))
      << probe->lv_activeAppBundle() << " " << probe->lv_isFullscreen() << "\n"
      << shell.Log();

  // It closes: the focus goes back to the player.
  video->Kill();
  EXPECT_TRUE(follows("org.lumivane.TestPlayer", "Lumivane Test Player", 0))
      << probe->lv_activeAppBundle() << " " << probe->lv_isFullscreen() << "\n"
      << shell.Log();
}

}  // namespace
}  // namespace lumivane::platform
