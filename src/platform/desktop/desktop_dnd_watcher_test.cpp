// The desktop's do-not-disturb from each place a desktop keeps it: stand-ins
// for the notification server (its Inhibited property, dunst's paused) and
// xfconf on a private bus, and GNOME's real setting through GSettings'
// keyfile backend changed by the real `gsettings` tool.

#include "platform/desktop/desktop_dnd_watcher.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/test_support.h"
#include "platform/desktop/testing/state_reports.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

using namespace std::chrono_literals;
using Reports = testing::StateReports;
using testing::FakeBusService;

constexpr char kNotificationsXml[] = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <property name="Inhibited" type="b" access="read"/></interface></node>)";
// Served at the same path as the interface above, matching the two flags the watcher keeps for one
// object.
constexpr char kDunstXml[] = R"(<node><interface name="org.dunstproject.cmd0">
  <property name="paused" type="b" access="readwrite"/></interface></node>)";
constexpr char kXfconfXml[] = R"(<node><interface name="org.xfce.Xfconf">
  <method name="GetProperty"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="v" direction="out"/></method>
  <signal name="PropertyChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface></node>)";

// The process's bus and GSettings backend, chosen once before either is
// first used.
struct Session {
  // Both members are ready before the constructor body puts their addresses into the environment.
  testing::PrivateBus bus;
  lumivane::testing::TempDir config{"lv-dnd-config"};
  Session() {
    // Without a bus the variable is left alone, and the tests skip themselves.
    if (bus.ok()) setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    setenv("GSETTINGS_BACKEND", "keyfile", 1);
    setenv("XDG_CONFIG_HOME", config.str().c_str(), 1);
  }
};
// Built at the first call and kept for the rest of the process, so the tests share one bus and one
// settings folder. What a test leaves switched on would show in the next one's first report.
Session& TheSession() {
  static Session* s = new Session();
  return *s;
}

// A notification server whose Inhibited and paused answer from flags.
struct NotificationServer {
  // Declared before the service, so they are destroyed after it and its handler does not outlive
  // them. Atomic, so that they can be read on another thread than the test's.
  std::atomic<bool> inhibited{false}, paused{false};
  FakeBusService service;
  explicit NotificationServer(const std::string& address)
      : service(address, "org.freedesktop.Notifications") {
    auto props = [this](const std::string& method, GVariant* params,
                        const std::string&) -> GVariant* {
      if (method != "Get") return nullptr;
      const gchar *iface = nullptr, *prop = nullptr;
      g_variant_get(params, "(&s&s)", &iface, &prop);
      // The interface is not looked at: "Inhibited" answers from its flag and any other name from
      // `paused`.
      const bool v = std::string(prop) == "Inhibited" ? inhibited.load() : paused.load();
      return g_variant_new("(v)", g_variant_new_boolean(v));
    };
    service.Serve("/org/freedesktop/Notifications", kNotificationsXml, props);
    service.Serve("/org/freedesktop/Notifications", kDunstXml, props);
  }
  // Sets the flag before it signals, so a read made in answer to the signal agrees with it. The
  // value travels in the changed map and the invalidated list is empty (the null), so the watcher
  // takes it from the signal without asking.
  void Change(const char* iface, const char* prop, bool v) {
    (std::string(prop) == "Inhibited" ? inhibited : paused) = v;
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", prop, g_variant_new_boolean(v));
    service.EmitSignal("/org/freedesktop/Notifications", "org.freedesktop.DBus.Properties",
                       "PropertiesChanged", g_variant_new("(sa{sv}as)", iface, &changed, nullptr));
  }
};

TEST(DesktopDnd, FollowsTheNotificationServersInhibitedAndDunstsPause) {
  Session& s = TheSession();
  if (!s.bus.ok()) GTEST_SKIP() << "needs dbus-daemon";
  NotificationServer server(s.bus.address());
  // Set before the service starts and the watcher reads it, so that the first report is on.
  server.inhibited = true;
  ASSERT_TRUE(server.service.Start());

  // Declared before the watcher and so destroyed after it: the sink points into `reports`, and the
  // watcher's thread may call it until the watcher is gone.
  Reports reports{10s};
  auto watcher = DesktopDndWatcher::Start(reports.Sink());
  ASSERT_TRUE(watcher) << watcher.error().message;
  // The state at start is reported before Start returns.
  EXPECT_EQ(reports.seen(), std::vector<bool>{true});
  EXPECT_TRUE((*watcher)->Active());

  server.Change("org.freedesktop.Notifications", "Inhibited", false);
  ASSERT_TRUE(reports.WaitFor(false));
  server.Change("org.dunstproject.cmd0", "paused", true);
  ASSERT_TRUE(reports.WaitFor(true));
  server.Change("org.dunstproject.cmd0", "paused", false);
  ASSERT_TRUE(reports.WaitFor(false));
  // Switched on again so that the server's leaving has a state to end.
  server.Change("org.freedesktop.Notifications", "Inhibited", true);
  ASSERT_TRUE(reports.WaitFor(true));
  // The server goes away: nothing holds reminders any more.
  server.service.Stop();
  ASSERT_TRUE(reports.WaitFor(false));
  // Six reports although the leaving reaches two flags: when Inhibited drops, the joined state
  // goes off and is reported; `paused` was off already and changes nothing.
  EXPECT_EQ(reports.seen(), (std::vector<bool>{true, false, true, false, true, false}));
  EXPECT_FALSE((*watcher)->Active());
}

TEST(DesktopDnd, ANotificationServerThatStartsLaterIsRead) {
  Session& s = TheSession();
  if (!s.bus.ok()) GTEST_SKIP() << "needs dbus-daemon";
  Reports reports{10s};
  auto watcher = DesktopDndWatcher::Start(reports.Sink());
  ASSERT_TRUE(watcher) << watcher.error().message;
  // No server answers, so the reads fail and count as off; that first state is reported all the
  // same.
  EXPECT_EQ(reports.seen(), std::vector<bool>{false});
  NotificationServer server(s.bus.address());
  server.inhibited = true;
  // No PropertiesChanged is sent here. The watcher learns of the new owner from NameOwnerChanged
  // and then reads Inhibited itself.
  ASSERT_TRUE(server.service.Start());
  ASSERT_TRUE(reports.WaitFor(true));
}

TEST(DesktopDnd, FollowsXfceNotifyd) {
  Session& s = TheSession();
  if (!s.bus.ok()) GTEST_SKIP() << "needs dbus-daemon";
  // Stays true to the end of the test. The later "off" comes from the signal's value alone, since
  // asking again would still answer true.
  std::atomic<bool> dnd{true};
  FakeBusService xfconf(s.bus.address(), "org.xfce.Xfconf");
  xfconf.Serve("/org/xfce/Xfconf", kXfconfXml,
               [&](const std::string& method, GVariant* params, const std::string&) -> GVariant* {
                 const gchar *channel = nullptr, *prop = nullptr;
                 g_variant_get(params, "(&s&s)", &channel, &prop);
                 // A null return stands for any question but the one the watcher should ask, so a
                 // wrong channel or property gets no value.
                 if (method != "GetProperty" || std::string(channel) != "xfce4-notifyd" ||
                     std::string(prop) != "/do-not-disturb")
                   return nullptr;
                 return g_variant_new("(v)", g_variant_new_boolean(dnd.load()));
               });
  ASSERT_TRUE(xfconf.Start());
  Reports reports{10s};
  auto watcher = DesktopDndWatcher::Start(reports.Sink());
  ASSERT_TRUE(watcher) << watcher.error().message;
  EXPECT_EQ(reports.seen(), std::vector<bool>{true});
  auto change = [&](const char* channel, const char* prop, bool v) {
    xfconf.EmitSignal("/org/xfce/Xfconf", "org.xfce.Xfconf", "PropertyChanged",
                      g_variant_new("(ssv)", channel, prop, g_variant_new_boolean(v)));
  };
  // Another channel's or property's change is not do-not-disturb.
  change("xfce4-panel", "/do-not-disturb", false);
  // This one has the right channel and gets through the subscription's match; the handler's own
  // check of the property name drops it.
  change("xfce4-notifyd", "/theme", false);
  change("xfce4-notifyd", "/do-not-disturb", false);
  ASSERT_TRUE(reports.WaitFor(false));
  EXPECT_EQ(reports.seen(), (std::vector<bool>{true, false}));
}

TEST(DesktopDnd, FollowsGnomesShowBannersSetting) {
  Session& s = TheSession();
  if (!s.bus.ok()) GTEST_SKIP() << "needs dbus-daemon";
  // The same lookup the watcher makes: where it finds no schema, the watcher ignores GNOME and
  // there is nothing to test.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.notifications", TRUE)
             : nullptr;
  if (!schema) GTEST_SKIP() << "needs GNOME's notification settings schema";
  g_settings_schema_unref(schema);
  if (std::system("command -v gsettings >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs gsettings";

  Reports reports{10s};
  auto watcher = DesktopDndWatcher::Start(reports.Sink());
  ASSERT_TRUE(watcher) << watcher.error().message;
  // Expects show-banners to read true in the session's own settings folder, which the inverted
  // sense turns into off.
  EXPECT_EQ(reports.seen(), std::vector<bool>{false});
  // Another process changes the setting, as GNOME's quick settings do.
  ASSERT_EQ(std::system("gsettings set org.gnome.desktop.notifications show-banners false"), 0);
  // The tool inherits the environment Session set, so it writes the same keyfile the watcher's
  // GSettings follows.
  ASSERT_TRUE(reports.WaitFor(true));
  // Also puts the shared setting back, so that a later test in this process starts with it off.
  ASSERT_EQ(std::system("gsettings set org.gnome.desktop.notifications show-banners true"), 0);
  ASSERT_TRUE(reports.WaitFor(false));
}

}  // namespace
}  // namespace lumivane::platform
