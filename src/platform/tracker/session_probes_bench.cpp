// What one reading of each Wayland probe costs, against stand-ins for the
// desktops' services on a private bus (each must stay well under 1 ms):
// - the reads the tracker makes (idle time, application name and
//   identifier, fullscreen), which only copy the last answer;
// - the D-Bus round trip the idle probe's own thread makes twice a second;
// - the same reads from the Wayland probes of a headless sway (skipped when
//   sway is not installed).
#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <memory>

#include "platform/tracker/dbus_idle_probe.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/kwin_app_probe.h"
#include "platform/tracker/test_helpers.h"
#include "platform/tracker/wayland_idle_probe.h"
#include "platform/tracker/wlr_toplevel_probe.h"

namespace {

using namespace lumivane::platform;
using lumivane::platform::testing::FakeBusService;
using lumivane::platform::testing::PrivateBus;

constexpr char kMutterXml[] = R"(<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>)";
constexpr char kScriptingXml[] = R"(<node><interface name="org.kde.kwin.Scripting">
  <method name="loadScript"><arg type="s" direction="in"/><arg type="s" direction="in"/>
    <arg type="i" direction="out"/></method>
  <method name="unloadScript"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="start"/>
</interface></node>)";
constexpr char kScriptXml[] = R"(<node><interface name="org.kde.kwin.Script">
  <method name="run"/></interface></node>)";

struct Desktop {
  PrivateBus bus;
  FakeBusService mutter{bus.address(), "org.gnome.Mutter.IdleMonitor"};
  FakeBusService kwin{bus.address(), "org.kde.KWin"};
  std::unique_ptr<DbusIdleProbe> idle;
  std::unique_ptr<KWinAppProbe> app;

  Desktop() {
    mutter.Serve("/org/gnome/Mutter/IdleMonitor/Core", kMutterXml,
                 [](const std::string&, GVariant*, const std::string&) {
                   return g_variant_new("(t)", static_cast<guint64>(1234));
                 });
    kwin.Serve("/Scripting", kScriptingXml,
               [](const std::string& method, GVariant*, const std::string&) -> GVariant* {
                 if (method == "loadScript") return g_variant_new("(i)", 0);
                 if (method == "unloadScript") return g_variant_new("(b)", TRUE);
                 return g_variant_new("()");
               });
    kwin.Serve(
        "/Scripting/Script0", kScriptXml,
        [](const std::string&, GVariant*, const std::string&) { return g_variant_new("()"); });
    if (!bus.ok() || !mutter.Start() || !kwin.Start()) return;
    DbusIdleOptions idle_options;
    idle_options.bus_address = bus.address();
    if (auto p = DbusIdleProbe::Open(DbusIdleDesktop::kMutter, idle_options))
      idle = std::move(p).value();
    KWinAppProbeOptions app_options;
    app_options.bus_address = bus.address();
    if (auto p = KWinAppProbe::Open(app_options)) {
      app = std::move(p).value();
      GVariant* r = kwin.CallPeer(
          app->BusName(), KWinAppProbe::kObjectPath, KWinAppProbe::kInterface, "Update",
          g_variant_new("(sssb)", "firefox", "Navigator", "firefox", FALSE));
      if (r) g_variant_unref(r);
    }
  }
};

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop();  // lives until the process ends
  return *desktop;
}

void BM_IdleRead(benchmark::State& state) {
  auto& d = TheDesktop();
  if (!d.idle) return state.SkipWithError("no idle probe (dbus-daemon missing?)");
  for (auto _ : state) benchmark::DoNotOptimize(d.idle->lv_idleSeconds());
}
BENCHMARK(BM_IdleRead);

void BM_IdleRoundTrip(benchmark::State& state) {
  auto& d = TheDesktop();
  if (!d.idle) return state.SkipWithError("no idle probe (dbus-daemon missing?)");
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      d.bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!c) return state.SkipWithError("no connection");
  for (auto _ : state) {
    GVariant* reply = g_dbus_connection_call_sync(
        c, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
        "org.gnome.Mutter.IdleMonitor", "GetIdletime", nullptr, G_VARIANT_TYPE("(t)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}
BENCHMARK(BM_IdleRoundTrip);

void BM_KWinAppRead(benchmark::State& state) {
  auto& d = TheDesktop();
  if (!d.app) return state.SkipWithError("no KWin probe (dbus-daemon missing?)");
  for (auto _ : state) {
    benchmark::DoNotOptimize(d.app->lv_activeAppName());
    benchmark::DoNotOptimize(d.app->lv_activeAppBundle());
    benchmark::DoNotOptimize(d.app->lv_isFullscreen());
  }
}
BENCHMARK(BM_KWinAppRead);

struct Compositor {
  std::unique_ptr<lumivane::platform::testing::HeadlessSway> sway;
  std::unique_ptr<lumivane::platform::testing::Child> window;
  std::unique_ptr<WaylandIdleProbe> idle;
  std::unique_ptr<WlrToplevelProbe> app;

  Compositor() {
    if (!lumivane::platform::testing::OnPath("sway")) return;
    sway = std::make_unique<lumivane::platform::testing::HeadlessSway>();
    if (!sway->ok()) return;
    WaylandIdleOptions idle_options;
    idle_options.display = sway->socket();
    if (auto p = WaylandIdleProbe::Open(idle_options)) idle = std::move(p).value();
    WlrToplevelOptions app_options;
    app_options.display = sway->socket();
    if (auto p = WlrToplevelProbe::Open(app_options)) app = std::move(p).value();
    // A window in front, so the reads copy a real name.
    window = sway->OpenWindow(LUMIVANE_WAYLAND_TEST_WINDOW, "org.lumivane.BenchWindow");
    lumivane::Signal never;
    for (int i = 0; i < 500 && app && !*app->lv_activeAppBundle(); ++i)
      never.WaitFor(std::chrono::milliseconds(20));
  }
};

Compositor& TheCompositor() {
  static Compositor* compositor = new Compositor();  // lives until the process ends
  return *compositor;
}

void BM_WaylandIdleRead(benchmark::State& state) {
  auto& c = TheCompositor();
  if (!c.idle) return state.SkipWithError("no Wayland idle probe (sway missing?)");
  for (auto _ : state) benchmark::DoNotOptimize(c.idle->lv_idleSeconds());
}
BENCHMARK(BM_WaylandIdleRead);

void BM_WlrToplevelRead(benchmark::State& state) {
  auto& c = TheCompositor();
  if (!c.app || !*c.app->lv_activeAppBundle())
    return state.SkipWithError("no window in front (sway missing?)");
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.app->lv_activeAppName());
    benchmark::DoNotOptimize(c.app->lv_activeAppBundle());
    benchmark::DoNotOptimize(c.app->lv_isFullscreen());
  }
}
BENCHMARK(BM_WlrToplevelRead);

}  // namespace

BENCHMARK_MAIN();
