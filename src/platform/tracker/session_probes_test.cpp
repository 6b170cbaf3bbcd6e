#include "platform/tracker/session_probes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <type_traits>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/tracker/dbus_idle_probe.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/test_helpers.h"
#include "platform/tracker/wayland_idle_probe.h"
#include "platform/tracker/wayland_session.h"
#include "platform/tracker/wlr_toplevel_probe.h"

namespace lumivane::platform {
namespace {

using std::chrono::milliseconds;
using testing::FakeBusService;
using testing::PrivateBus;

// No X server listens on this display: the probes must do without one.
constexpr char kNoXDisplay[] = ":987";
// Nor a compositor on this Wayland display, whatever session runs the tests.
constexpr char kNoWaylandDisplay[] = "/nonexistent/lumivane-no-wayland";

// Gives the shared helper a default limit of 20 seconds, so a test names a timeout only where it
// needs another, as the Xvfb start does with 10.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return lumivane::testing::Eventually(condition, timeout);
}

TEST(WaylandSession, SessionTypeFromEnvironment) {
  struct Case {
    const char* name;
    // Filled by position: session type, Wayland display, X display, desktop name. An empty string
    // stands for an unset variable.
    SessionEnv env;
    SessionType want;
  };
  // The rows fix the precedence. A Wayland display wins even over the type x11, the type wayland
  // needs no display at all, and x11 counts only with an X display: {"x11", "", "", ""} gives
  // kNone.
  const Case cases[] = {
      {"wayland by type", {"wayland", "", ":0", "GNOME"}, SessionType::kWayland},
      {"type in capitals", {"Wayland", "", "", ""}, SessionType::kWayland},
      {"wayland display alone", {"", "wayland-0", ":0", ""}, SessionType::kWayland},
      {"x11 with a stray wayland display", {"x11", "wayland-1", ":0", ""}, SessionType::kWayland},
      {"x11", {"x11", "", ":0", ""}, SessionType::kX11},
      {"display alone", {"", "", ":1", ""}, SessionType::kX11},
      {"tty", {"tty", "", "", ""}, SessionType::kNone},
      {"x11 without a display", {"x11", "", "", ""}, SessionType::kNone},
      {"nothing", {}, SessionType::kNone},
  };
  for (const auto& c : cases) {
    // The rows share one expectation, so without the trace a failure would not tell which row it
    // came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectSessionType(c.env), c.want);
  }
}

TEST(WaylandSession, ProbesChosenByWhatTheDesktopOffers) {
  struct Case {
    const char* name;
    SessionType session;
    DesktopOffers offers;
    IdleSource want_idle;
    AppSource want_app;
    // Only the number is compared here; the next test compares texts. On Wayland the rows expect
    // one warning for an idle time taken from the X server or from nowhere, and one more for an
    // application known through XWayland or not at all.
    size_t want_warnings;
  };
  // Both idle services are present, so the gnome row also proves that Mutter's monitor is
  // preferred to the screen saver's.
  DesktopOffers gnome;
  gnome.mutter_idle_monitor = gnome.x_display = true;
  gnome.screensaver_idle = true;  // GNOME's screen saver proxy owns the name too
  DesktopOffers kde;
  kde.screensaver_idle = kde.kwin_scripting = kde.x_display = true;
  // Differs from kde in one offer only, which shows that neither KDE source depends on an X
  // display.
  DesktopOffers kde_no_xwayland = kde;
  kde_no_xwayland.x_display = false;
  DesktopOffers xwayland_only;
  xwayland_only.x_display = true;
  DesktopOffers x11 = xwayland_only;
  x11.mutter_idle_monitor = true;  // an X11 GNOME session: still today's probes
  DesktopOffers sway;              // wlroots 0.15: KDE's idle protocol and the toplevel list
  sway.kde_idle_protocol = sway.wlr_foreign_toplevel = sway.x_display = true;
  // Swaps one idle protocol for the other and drops the X display; the toplevel list is kept from
  // sway and must still be chosen.
  DesktopOffers newer_wlroots = sway;
  newer_wlroots.kde_idle_protocol = false;
  newer_wlroots.ext_idle_notify = true;
  newer_wlroots.x_display = false;
  DesktopOffers idle_protocol_only;  // a compositor without the toplevel list
  idle_protocol_only.ext_idle_notify = idle_protocol_only.x_display = true;
  DesktopOffers toplevels_only;
  toplevels_only.wlr_foreign_toplevel = toplevels_only.x_display = true;
  // Must give the same plan as plain kde: the D-Bus service goes before either idle protocol.
  DesktopOffers kde_with_protocols = kde;  // KWin speaks the idle protocols too
  kde_with_protocols.ext_idle_notify = kde_with_protocols.kde_idle_protocol = true;
  // Together the rows set the order of preference on Wayland. Idle time comes from a D-Bus
  // service, then an idle protocol, then the X screen saver; the application comes from KWin's
  // script or the toplevel list before XWayland. The X11 rows keep to the X probes whatever else
  // is offered, and without a session even GNOME's full offers yield nothing.
  const Case cases[] = {
      {"gnome wayland", SessionType::kWayland, gnome, IdleSource::kMutterIdleMonitor,
       AppSource::kXWayland, 1},
      {"kde wayland", SessionType::kWayland, kde, IdleSource::kScreenSaver, AppSource::kKWinScript,
       0},
      {"kde without xwayland", SessionType::kWayland, kde_no_xwayland, IdleSource::kScreenSaver,
       AppSource::kKWinScript, 0},
      {"other compositor with xwayland", SessionType::kWayland, xwayland_only,
       IdleSource::kXScreenSaver, AppSource::kXWayland, 2},
      {"other compositor without xwayland",
       SessionType::kWayland,
       {},
       IdleSource::kNone,
       AppSource::kNone,
       2},
      {"sway", SessionType::kWayland, sway, IdleSource::kKdeIdleProtocol, AppSource::kWlrToplevels,
       0},
      {"newer wlroots without xwayland", SessionType::kWayland, newer_wlroots,
       IdleSource::kExtIdleNotify, AppSource::kWlrToplevels, 0},
      {"idle protocol without toplevels", SessionType::kWayland, idle_protocol_only,
       IdleSource::kExtIdleNotify, AppSource::kXWayland, 1},
      {"toplevels without idle protocol", SessionType::kWayland, toplevels_only,
       IdleSource::kXScreenSaver, AppSource::kWlrToplevels, 1},
      {"kde keeps its d-bus services", SessionType::kWayland, kde_with_protocols,
       IdleSource::kScreenSaver, AppSource::kKWinScript, 0},
      {"x11 ignores wayland protocols", SessionType::kX11, sway, IdleSource::kXScreenSaver,
       AppSource::kX11, 0},
      {"x11", SessionType::kX11, x11, IdleSource::kXScreenSaver, AppSource::kX11, 0},
      {"x11 display gone", SessionType::kX11, {}, IdleSource::kNone, AppSource::kNone, 1},
      {"no session", SessionType::kNone, gnome, IdleSource::kNone, AppSource::kNone, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbePlan plan = ChooseProbes(c.session, c.offers);
    // The plan repeats the session type it was asked for, even when no source could be found for
    // it.
    EXPECT_EQ(plan.session, c.session);
    EXPECT_EQ(plan.idle, c.want_idle);
    EXPECT_EQ(plan.app, c.want_app);
    EXPECT_EQ(plan.warnings.size(), c.want_warnings);
  }
}

TEST(WaylandSession, GnomeShowsWindowsThroughItsExtensionElseHoldsForIdleInhibitors) {
  DesktopOffers gnome;
  // Common to all four rows, which is why the loop can expect Mutter's idle monitor each time.
  gnome.mutter_idle_monitor = gnome.screensaver_idle = gnome.x_display = true;
  gnome.gnome_shell = gnome.gnome_idle_inhibit = true;
  DesktopOffers with_extension = gnome;
  with_extension.gnome_shell_extension = true;
  DesktopOffers no_xwayland = gnome;
  no_xwayland.x_display = false;
  // With no session manager to ask about inhibitors, the plan must neither hold for them nor warn
  // that it does.
  DesktopOffers no_session_manager = gnome;
  no_session_manager.gnome_idle_inhibit = false;
  // The warnings are compared as a whole vector, so wording and order both count: the application
  // first, then the extension, then the inhibitors. A change of text in the plan has to be
  // repeated here.
  const std::string no_extension =
      "GNOME Shell tells which window is in front only to Lumivane's shell extension, which "
      "does not answer: `lumivane --diagnose` says how to turn it on";
  const std::string inhibit_holds =
      "the desktop does not tell whether a native window is fullscreen: an application keeping "
      "the session awake (a video player, a call) holds reminders as a fullscreen window does";
  const std::string x_only =
      "the desktop does not tell which native Wayland window is in front: only X programs are "
      "recognised, others count as no application";
  struct Case {
    const char* name;
    DesktopOffers offers;
    AppSource want_app;
    // Expected only when the extension is absent and the session manager can report inhibitors;
    // with the extension there is no need for this substitute.
    bool want_inhibit_holds;
    std::vector<std::string> want_warnings;
  };
  // Losing XWayland changes the first warning from "only X programs are recognised" to "counts as
  // no application" and leaves the other two as they were.
  const Case cases[] = {
      {"extension enabled", with_extension, AppSource::kGnomeShellExtension, false, {}},
      {"without the extension",
       gnome,
       AppSource::kXWayland,
       true,
       {x_only, no_extension, inhibit_holds}},
      {"without the extension nor xwayland",
       no_xwayland,
       AppSource::kNone,
       true,
       {"the desktop does not tell which application is in front: it counts as no application",
        no_extension, inhibit_holds}},
      {"without a session manager",
       no_session_manager,
       AppSource::kXWayland,
       false,
       {x_only, no_extension}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProbePlan plan = ChooseProbes(SessionType::kWayland, c.offers);
    EXPECT_EQ(plan.idle, IdleSource::kMutterIdleMonitor);
    EXPECT_EQ(plan.app, c.want_app);
    EXPECT_EQ(plan.idle_inhibit_holds, c.want_inhibit_holds);
    EXPECT_EQ(plan.warnings, c.want_warnings);
  }
}

// Opening must fail with a reason instead of handing back a probe that has nothing to read. The
// message is built in layers: which probe, then the connection, then the display tried and the
// system's error.
TEST(WaylandProbes, SayWhyWithoutACompositor) {
  WaylandIdleOptions idle_options;
  idle_options.display = kNoWaylandDisplay;
  auto idle = WaylandIdleProbe::Open(idle_options);
  ASSERT_FALSE(idle);
  EXPECT_EQ(idle.error().message, std::string("wayland idle time: wayland: cannot connect to ") +
                                      kNoWaylandDisplay + ": No such file or directory");
  WlrToplevelOptions toplevel_options;
  toplevel_options.display = kNoWaylandDisplay;
  auto toplevels = WlrToplevelProbe::Open(toplevel_options);
  ASSERT_FALSE(toplevels);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
  // when the message begins with the text, npos otherwise.
  EXPECT_EQ(toplevels.error().message.rfind("wayland toplevels: wayland: cannot connect to ", 0),
            0u)
      << toplevels.error().message;
}

// The out argument "t" is an unsigned 64-bit number and has to agree with the tuple that FakeIdle
// builds for that type.
constexpr char kMutterXml[] = R"(<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>)";
// This one is "u", 32 bits wide. The probe is expected to read it as milliseconds like Mutter's:
// 42000 has to come out as 42 seconds.
constexpr char kScreenSaverXml[] = R"(<node><interface name="org.freedesktop.ScreenSaver">
  <method name="GetSessionIdleTime"><arg type="u" direction="out"/></method>
</interface></node>)";

// The idle monitor of a desktop, answering with whatever the test sets.
struct FakeIdle {
  // Atomic because a test changes it while the service is running and a handler may be reading it
  // on another thread.
  std::atomic<uint64_t> idle_ms{0};
  std::atomic<int> calls{0};
  // The closure keeps this object and the type pointer, so both must outlive the service that
  // calls it. The tests declare the FakeIdle before its service, which makes it the later one to
  // be destroyed.
  FakeBusService::Handler Handler(const char* type) {
    return [this, type](const std::string&, GVariant*, const std::string&) -> GVariant* {
      ++calls;
      // g_variant_new takes variable arguments and cannot convert them, so each cast has to match
      // the width its format string names. A type other than "t" is answered as "u", which would
      // wrap above 4294967295 ms, about 49 days.
      if (std::string(type) == "t") return g_variant_new("(t)", static_cast<guint64>(idle_ms));
      return g_variant_new("(u)", static_cast<guint32>(idle_ms));
    };
  }
};

// Each row puts one fake desktop on the shared bus, opens the matching probe, checks the first
// reading and then lowers the idle time to see the probe follow.
TEST(DbusIdleProbe, FollowsTheDesktopsIdleTimeAndSeesInput) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  struct Case {
    const char* name;
    DbusIdleDesktop desktop;
    const char* service;
    const char* path;
    const char* xml;
    const char* type;
  };
  const Case cases[] = {
      {"gnome", DbusIdleDesktop::kMutter, "org.gnome.Mutter.IdleMonitor",
       "/org/gnome/Mutter/IdleMonitor/Core", kMutterXml, "t"},
      // Only the short path, as some desktops serve it: the probe finds it.
      {"kde", DbusIdleDesktop::kScreenSaver, "org.freedesktop.ScreenSaver", "/ScreenSaver",
       kScreenSaverXml, "u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeIdle fake;
    // Set before the service starts, so the very first answer the probe gets is already 42
    // seconds.
    fake.idle_ms = 42'000;
    FakeBusService service(bus.address(), c.service);
    service.Serve(c.path, c.xml, fake.Handler(c.type));
    ASSERT_TRUE(service.Start());

    DbusIdleOptions options;
    options.bus_address = bus.address();
    // A short period lets the later drop show up soon, well inside the limit of Eventually.
    options.poll_period = milliseconds(10);
    auto probe = DbusIdleProbe::Open(c.desktop, options);
    ASSERT_TRUE(probe) << probe.error().message;
    double first = (*probe)->lv_idleSeconds();
    // A range, since time may pass between the answer and the reading. It still catches a wrong
    // unit: 42000 taken as seconds, or 0.042, falls outside.
    EXPECT_GE(first, 42.0);
    EXPECT_LT(first, 60.0);

    // The user types: the desktop's idle time drops, and so does ours.
    fake.idle_ms = 300;
    // 300 ms is 0.3 seconds. A probe that merely kept counting up from 42 could never come below
    // 10, so passing proves that a new answer was read.
    EXPECT_TRUE(Eventually([&] { return (*probe)->lv_idleSeconds() < 10.0; }));
    // It knows only idle time: no application, no fullscreen window.
    static_assert(!std::is_base_of_v<AppProbe, DbusIdleProbe>);
  }
}

// Open has to ask for a real answer: a probe returned without one would hide that the desktop
// gives no idle time.
TEST(DbusIdleProbe, RefusesADesktopThatDoesNotAnswer) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  DbusIdleOptions options;
  options.bus_address = bus.address();
  // Nobody owns the name.
  auto absent = DbusIdleProbe::Open(DbusIdleDesktop::kMutter, options);
  ASSERT_FALSE(absent);
  // Only the prefix is compared, as the rest depends on how the bus words its error.
  EXPECT_EQ(absent.error().message.rfind("org.gnome.Mutter.IdleMonitor idle time: ", 0), 0u)
      << absent.error().message;

  // GNOME's screen saver proxy owns the name but has no idle time.
  FakeBusService proxy(bus.address(), "org.freedesktop.ScreenSaver");
  // Here the name, the path and the declared method all exist, yet the handler yields no value.
  // Looking only for an owner of the name would wrongly accept this service.
  proxy.Serve(
      "/org/freedesktop/ScreenSaver", kScreenSaverXml,
      [](const std::string&, GVariant*, const std::string&) -> GVariant* { return nullptr; });
  ASSERT_TRUE(proxy.Start());
  EXPECT_FALSE(DbusIdleProbe::Open(DbusIdleDesktop::kScreenSaver, options));
}

TEST(SessionProbes, WaylandSessionUsesTheDesktopsIdleTime) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeIdle mutter, kde;
  // The two values lie far apart, 5 and 900 seconds, so the reading itself tells which service was
  // asked.
  mutter.idle_ms = 5'000;
  kde.idle_ms = 900'000;
  FakeBusService gnome_shell(bus.address(), "org.gnome.Mutter.IdleMonitor");
  gnome_shell.Serve("/org/gnome/Mutter/IdleMonitor/Core", kMutterXml, mutter.Handler("t"));
  ASSERT_TRUE(gnome_shell.Start());
  FakeBusService screensaver(bus.address(), "org.freedesktop.ScreenSaver");
  screensaver.Serve("/org/freedesktop/ScreenSaver", kScreenSaverXml, kde.Handler("u"));
  ASSERT_TRUE(screensaver.Start());

  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  // The power bus is the private daemon as well, which keeps the machine's own system bus out of
  // the test.
  options.power_bus_address = bus.address();
  options.x_display = kNoXDisplay;
  options.wayland_display = kNoWaylandDisplay;
  SessionTracking tracking =
      OpenSessionProbes(SessionEnv{"wayland", "wayland-0", "", "GNOME"}, options);
  EXPECT_EQ(tracking.plan.idle, IdleSource::kMutterIdleMonitor);
  // Neither display can be reached, so no source for the application is left; the idle source
  // alone is enough for probes to be returned.
  EXPECT_EQ(tracking.plan.app, AppSource::kNone);
  ASSERT_TRUE(tracking.probes);
  double idle = tracking.probes->lv_idleSeconds();
  EXPECT_GE(idle, 5.0);
  // The screen saver's 900 seconds would fail this bound, which confirms the choice in the plan.
  EXPECT_LT(idle, 60.0);
  // Without a source the names read as empty and the window as not fullscreen, so callers need no
  // special case.
  EXPECT_EQ(tracking.probes->lv_activeAppName(), std::string());
  EXPECT_EQ(tracking.probes->lv_activeAppBundle(), std::string());
  EXPECT_EQ(tracking.probes->lv_isFullscreen(), 0);

  // The same desktop seen from an X11 session keeps the X probes, which
  // cannot open here: nothing answers, the stub takes over.
  SessionTracking x11 = OpenSessionProbes(SessionEnv{"x11", "", kNoXDisplay, ""}, options);
  // Both idle services still run, but an X11 session must not turn to them. The plan reports no
  // source and the probes are null, which a caller has to check for.
  EXPECT_EQ(x11.plan.idle, IdleSource::kNone);
  EXPECT_FALSE(x11.probes);
}

// An X server without the screen saver extension, as XWayland may be.
class XvfbWithoutScreenSaver {
 public:
  // The search starts at 400 plus the process id modulo 200, so process 1234 begins at 434, and it
  // stops before 700. Every start value leaves at least 100 numbers to try.
  XvfbWithoutScreenSaver() {
    // A display number no other test run is likely to hold.
    for (int n = 400 + getpid() % 200; n < 700 && display_.empty(); ++n) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
      // Either file marks the number as taken: the server's socket, or the lock that can be there
      // without it.
      if (std::filesystem::exists(socket) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      server_ = std::make_unique<testing::Child>(
          std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-nolisten", "tcp",
                                   "-extension", "MIT-SCREEN-SAVER"},
          testing::CleanEnv({}), "/dev/null");
      // The socket's appearance is the sign that the server is up. When it does not come within 10
      // seconds, display_ stays empty and the loop goes on to the next number.
      if (Eventually([&] { return std::filesystem::exists(socket); }, std::chrono::seconds(10)))
        display_ = ":" + std::to_string(n);
    }
  }
  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::unique_ptr<testing::Child> server_;
};

// One X server is used in two roles: first only to name applications, then also as the idle
// source. The missing extension deserves a warning only in the second.
TEST(SessionProbes, BlameTheXServersIdleTimeOnlyWhenItIsUsed) {
  if (!testing::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  XvfbWithoutScreenSaver x;
  ASSERT_TRUE(x.ok());
  // Left at 0, since this test looks at plans and warnings and not at readings.
  FakeIdle mutter;
  FakeBusService gnome(bus.address(), "org.gnome.Mutter.IdleMonitor");
  gnome.Serve("/org/gnome/Mutter/IdleMonitor/Core", kMutterXml, mutter.Handler("t"));
  ASSERT_TRUE(gnome.Start());
  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  options.power_bus_address = bus.address();
  options.x_display = x.display();
  options.wayland_display = kNoWaylandDisplay;
  const std::string warning = "the X server has no screen saver extension: idle time reads as 0";

  // Wayland: the compositor gives the idle time; XWayland's lack is no matter.
  SessionTracking wayland =
      OpenSessionProbes(SessionEnv{"wayland", "wayland-0", x.display(), "GNOME"}, options);
  EXPECT_EQ(wayland.plan.idle, IdleSource::kMutterIdleMonitor);
  EXPECT_EQ(wayland.plan.app, AppSource::kXWayland);
  // Checks for this one text instead of an empty list, because taking the application from
  // XWayland brings a warning of its own.
  for (const std::string& w : wayland.plan.warnings) EXPECT_NE(w, warning);

  // X11: the X server is the idle source, and the warning says what that means.
  SessionTracking x11 = OpenSessionProbes(SessionEnv{"x11", "", x.display(), ""}, options);
  EXPECT_EQ(x11.plan.idle, IdleSource::kXScreenSaver);
  // The extension's absence does not rule the X server out as the source; it stays in the plan
  // with exactly this one warning.
  EXPECT_EQ(x11.plan.warnings, std::vector<std::string>{warning});
}

// Captures the whole report in memory and looks for single lines in it, printing the full report
// when one is missing.
TEST(Diagnose, PrintsSessionProbesAndReadings) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeIdle kde;
  kde.idle_ms = 12'000;
  FakeBusService screensaver(bus.address(), "org.freedesktop.ScreenSaver");
  screensaver.Serve("/ScreenSaver", kScreenSaverXml, kde.Handler("u"));
  ASSERT_TRUE(screensaver.Start());

  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  options.power_bus_address = bus.address();
  options.x_display = kNoXDisplay;
  options.wayland_display = kNoWaylandDisplay;
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates the buffer itself. The pointer and size are dependable only after a flush
  // or close, and the buffer outlives the stream until it is freed.
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  int rc = RunTrackerDiagnosis(out, SessionEnv{"wayland", "wayland-0", "", "KDE"}, options);
  // Closing comes first, as it brings text and size up to date; the copy is then made before free
  // releases the buffer.
  std::fclose(out);
  std::string report(text, size);
  free(text);
  // Having no source for the application is reported as a warning and does not make the diagnosis
  // fail.
  EXPECT_EQ(rc, 0);
  EXPECT_NE(report.find("Session type:   wayland (XDG_SESSION_TYPE=wayland, "
                        "WAYLAND_DISPLAY=wayland-0, DISPLAY=(unset))"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Desktop:        KDE\n"), std::string::npos) << report;
  // The text stops after "12." because the fraction depends on how long the run took.
  EXPECT_NE(report.find("Idle time:      org.freedesktop.ScreenSaver GetSessionIdleTime: 12."),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Frontmost app:  none\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Sleep and wake: logind PrepareForSleep (system bus)\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Warning: the desktop does not tell which application is in front"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace lumivane::platform
