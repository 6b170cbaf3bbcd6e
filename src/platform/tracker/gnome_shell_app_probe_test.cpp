/*
 * Tests the GNOME probes, the choice between them and the texts of the diagnosis against fake
 * services on a private message bus. The fakes own the well-known GNOME names there, so real D-Bus
 * calls and signals run between them and the probes without touching the user's desktop. A test
 * sets the state of a fake first, then opens a probe or sends a signal, and compares what the lv_
 * functions return. The last two tests need no bus: one checks a table of messages, the other
 * reads settings from a temporary schema. Tests whose tools are not installed are skipped.
 */
#include "platform/tracker/gnome_shell_app_probe.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "common/test_support.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/gnome_idle_inhibit.h"
#include "platform/tracker/gnome_shell_extension.h"
#include "platform/tracker/session_probes.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBusService;
using testing::PrivateBus;
using testing::ScopedEnv;

// Display names that are not meant to exist, so that a session opened by a test cannot fall back
// to the X or Wayland display of the machine it runs on.
constexpr char kNoXDisplay[] = ":987";
constexpr char kNoWaylandDisplay[] = "/nonexistent/lumivane-no-wayland";

constexpr char kExtensionXml[] = R"(<node><interface name="app.lumivane.ShellExtension">
  <method name="Resend"/>
</interface></node>)";
constexpr char kSessionManagerXml[] = R"(<node><interface name="org.gnome.SessionManager">
  <property name="InhibitedActions" type="u" access="read"/>
  <signal name="InhibitorAdded"><arg name="id" type="o"/></signal>
  <signal name="InhibitorRemoved"><arg name="id" type="o"/></signal>
</interface></node>)";
constexpr char kMutterXml[] = R"(<node><interface name="org.gnome.Mutter.IdleMonitor">
  <method name="GetIdletime"><arg type="t" direction="out"/></method>
</interface></node>)";

// GNOME Shell as the probe sees it: it owns org.gnome.Shell and, with the
// extension loaded, serves the extension's Resend, which reports the focused
// window to the tracker's name from the shell's own connection, as the
// extension does.
class FakeGnomeShell {
 public:
  // Without the extension the fake still owns org.gnome.Shell but serves no object, so Resend gets
  // an error. That is what separates kNoExtension from kNoShell, where the name itself has no
  // owner.
  FakeGnomeShell(const std::string& address, bool with_extension)
      : service_(address, "org.gnome.Shell") {
    if (!with_extension) return;
    service_.Serve(GnomeShellAppProbe::kExtensionPath, kExtensionXml,
                   [this](const std::string&, GVariant*, const std::string&) {
                     // The count goes up even when the report is lost, so it tells how often the
                     // probe asked and not how often it was told.
                     ++resends_;
                     Window focus;
                     {
                       // The window is copied so that the mutex is not held during Report, which
                       // waits for the tracker's answer on the bus.
                       std::lock_guard lock(mu_);
                       focus = focus_;
                     }
                     // The tracker may not be there yet: the report is lost.
                     (void)Report(focus.app_id, focus.wm_class, focus.fullscreen);
                     // Resend is answered only after Report has returned. An accepted report is
                     // therefore already stored in the probe when its AskForReport gets this
                     // reply.
                     return g_variant_new("()");
                   });
  }
  bool Start() { return service_.Start(); }

  // What the next Resend reports.
  void Focus(std::string app_id, std::string wm_class, bool fullscreen) {
    // The mutex lets a test change the window while the Resend handler may be copying it.
    std::lock_guard lock(mu_);
    focus_ = {std::move(app_id), std::move(wm_class), fullscreen};
  }

  // Reports a window as the extension does; true when the tracker accepted it.
  bool Report(const std::string& app_id, const std::string& wm_class, bool fullscreen) {
    // Update returns no values, but a successful call still yields an empty tuple, which is not
    // null. A null reply thus means an error: nobody holds the name, or the probe refused the
    // sender.
    GVariant* reply = service_.CallPeer(
        GnomeShellAppProbe::kBusName, GnomeShellAppProbe::kObjectPath,
        GnomeShellAppProbe::kInterface, "Update",
        g_variant_new("(ssb)", app_id.c_str(), wm_class.c_str(), fullscreen ? TRUE : FALSE));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
  int resends() const { return resends_; }

 private:
  // A default Window has empty ids and is not fullscreen, which is also how a report says that
  // nothing has the focus.
  struct Window {
    std::string app_id, wm_class;
    bool fullscreen = false;
  };
  FakeBusService service_;
  std::mutex mu_;
  Window focus_;
  std::atomic<int> resends_{0};
};

// gnome-session's InhibitedActions, as the test sets it.
class FakeSessionManager {
 public:
  explicit FakeSessionManager(const std::string& address)
      : service_(address, "org.gnome.SessionManager") {
    service_.Serve("/org/gnome/SessionManager", kSessionManagerXml,
                   [this](const std::string& method, GVariant*, const std::string&) -> GVariant* {
                     // The property asked for is not looked at: each Get returns the current
                     // actions, wrapped in a variant as the D-Bus Properties interface requires.
                     // Other methods have no answer here.
                     if (method != "Get") return nullptr;
                     return g_variant_new("(v)", g_variant_new_uint32(actions));
                   });
  }
  bool Start() { return service_.Start(); }
  bool Announce(const char* signal) {
    // PropertiesChanged carries an empty map of changed values and names InhibitedActions only as
    // invalidated. The signal therefore holds no number, and a listener has to ask for the new
    // one. The two inhibitor signals carry just an object path.
    GVariant* args =
        std::string(signal) == "PropertiesChanged"
            ? g_variant_new_parsed("('org.gnome.SessionManager', @a{sv} {}, ['InhibitedActions'])")
            : g_variant_new("(o)", "/org/gnome/SessionManager/Inhibitor1");
    const char* interface = std::string(signal) == "PropertiesChanged"
                                ? "org.freedesktop.DBus.Properties"
                                : "org.gnome.SessionManager";
    return service_.Emit("/org/gnome/SessionManager", interface, signal, args);
  }
  // Atomic because a test writes it while the Get handler may be reading it.
  std::atomic<uint32_t> actions{0};

 private:
  FakeBusService service_;
};

// Runs the diagnosis into memory and returns its text, or "" when the stream cannot be opened.
std::string Diagnosis(const SessionEnv& env, const SessionProbeOptions& options) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return {};
  (void)RunTrackerDiagnosis(out, env, options);
  // open_memstream guarantees text and size only after a flush or close, so the stream is closed
  // before the string is built. The buffer comes from malloc and belongs to the caller, hence the
  // free.
  std::fclose(out);
  std::string report(text, size);
  free(text);
  return report;
}

// Signals are delivered asynchronously, so a test has to wait for their effect. The 20 seconds are
// a limit for slow machines, not a fixed delay.
bool Eventually(const std::function<bool()>& condition) {
  return lumivane::testing::Eventually(condition, std::chrono::seconds(20));
}

TEST(GnomeShellAppProbe, FollowsTheExtensionsReportsFromTheShellOnly) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeGnomeShell shell(bus.address(), /*with_extension=*/true);
  ASSERT_TRUE(shell.Start());
  // The window must be set before Open, because Open itself triggers the Resend that reports it.
  shell.Focus("org.example.Player", "org.example.Player", true);
  lumivane::testing::TempDir dir("lumivane-gnome-test");
  fs::create_directories(dir.str() + "/data/applications");
  std::ofstream(dir.str() + "/data/applications/org.example.Player.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Player\nExec=player\n";
  // Both variables point into the temporary folder before the probe exists, so names come from the
  // one entry written above and not from applications installed on the machine.
  ScopedEnv data_home("XDG_DATA_HOME", (dir.str() + "/home").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (dir.str() + "/data").c_str());

  GnomeShellAppProbeOptions options;
  options.bus_address = bus.address();
  // Starts at a value other than the expected one, so the check for kReporting shows that Open
  // wrote it.
  GnomeShellStatus status = GnomeShellStatus::kNoShell;
  {
    // The probe lives in this block so that its destructor has run before the last Open of the
    // test.
    auto probe = GnomeShellAppProbe::Open(options, &status);
    ASSERT_TRUE(probe) << probe.error().message;
    GnomeShellAppProbe& p = **probe;
    EXPECT_EQ(status, GnomeShellStatus::kReporting);
    // The report asked for at the start is there at once.
    EXPECT_EQ(shell.resends(), 1);
    EXPECT_EQ(p.lv_activeAppName(), std::string("Example Player"));
    EXPECT_EQ(p.lv_isFullscreen(), 1);

    // Each "é" takes two bytes, so the class is 1 + 200 * 2 = 401 bytes long. The cut at 256 keeps
    // "x", 127 whole characters (255 bytes) and the first half of the next one, which is dropped.
    std::string long_class = "x";
    for (int i = 0; i < 200; ++i) long_class += "é";
    std::string cut_class = "x";
    for (int i = 0; i < 127; ++i) cut_class += "é";  // 255 bytes: no half character
    struct Case {
      const char* name;
      std::string app_id, wm_class;
      bool fullscreen;
      std::string want_name, want_bundle;
    };
    // The rows run against one probe, in order. The empty report follows non-empty ones, so it
    // also shows that losing the focus clears the previous application instead of leaving it in
    // place.
    const Case cases[] = {
        {"native window with an entry", "org.example.Player", "org.example.Player", false,
         "Example Player", "org.example.Player"},
        {"window without an entry", "", "xterm", true, "xterm", "xterm"},
        {"no class: the application id", "org.example.Player", "", false, "Example Player",
         "org.example.Player"},
        {"nothing has the focus", "", "", false, "", ""},
        {"long class cut whole", "", long_class, false, cut_class, cut_class},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // No wait is needed before the checks: the probe answers Update after storing the report,
      // and Report returns only with that answer.
      ASSERT_TRUE(shell.Report(c.app_id, c.wm_class, c.fullscreen));
      EXPECT_EQ(p.lv_activeAppName(), c.want_name);
      EXPECT_EQ(p.lv_activeAppBundle(), c.want_bundle);
      EXPECT_EQ(p.lv_isFullscreen(), c.fullscreen ? 1 : 0);
    }

    // Another program on the bus cannot pose as the shell.
    ASSERT_TRUE(shell.Report("", "gedit", false));
    // The accepted "gedit" report gives a known state that differs from the impostor's in name,
    // class and fullscreen flag, so a call that got through would show in the checks below.
    uint64_t reports = p.Reports();
    FakeBusService impostor(bus.address(), "org.example.Impostor");
    ASSERT_TRUE(impostor.Start());
    // The call is well formed and goes to the right object; only the sender differs. The probe
    // asks once more who owns org.gnome.Shell, finds another connection and answers with an error,
    // which arrives here as null.
    GVariant* reply = impostor.CallPeer(
        GnomeShellAppProbe::kBusName, GnomeShellAppProbe::kObjectPath,
        GnomeShellAppProbe::kInterface, "Update", g_variant_new("(ssb)", "zoom", "zoom", TRUE));
    EXPECT_EQ(reply, nullptr);
    if (reply) g_variant_unref(reply);
    EXPECT_EQ(p.Reports(), reports);
    EXPECT_EQ(p.lv_activeAppBundle(), std::string("gedit"));
    EXPECT_EQ(p.lv_isFullscreen(), 0);

    // A second probe (a diagnosis beside the running program) finds the
    // extension but not the name.
    auto second = GnomeShellAppProbe::Open(options, &status);
    // The second Open does reach the extension, but the report it asks for is addressed to the bus
    // name and so goes to the first probe, which still holds it.
    ASSERT_FALSE(second);
    EXPECT_EQ(status, GnomeShellStatus::kNameTaken);
    EXPECT_EQ(second.error().message,
              "gnome shell extension: another program holds app.lumivane.Lumivane.Tracker: its "
              "reports go to the Lumivane already running");
  }
  // Closing the probe gives the name back.
  auto again = GnomeShellAppProbe::Open(options, &status);
  EXPECT_TRUE(again) << again.error().message;
}

TEST(GnomeShellAppProbe, SaysWhyThereAreNoReports) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  GnomeShellAppProbeOptions options;
  options.bus_address = bus.address();
  // Starts at the success value, so that kNoShell below can only have come from Open.
  GnomeShellStatus status = GnomeShellStatus::kReporting;
  auto no_shell = GnomeShellAppProbe::Open(options, &status);
  ASSERT_FALSE(no_shell);
  EXPECT_EQ(status, GnomeShellStatus::kNoShell);
  EXPECT_EQ(no_shell.error().message,
            "gnome shell extension: org.gnome.Shell is not on the session bus");

  FakeGnomeShell shell(bus.address(), /*with_extension=*/false);
  ASSERT_TRUE(shell.Start());
  auto no_extension = GnomeShellAppProbe::Open(options, &status);
  ASSERT_FALSE(no_extension);
  EXPECT_EQ(status, GnomeShellStatus::kNoExtension);
  // rfind with position 0 tests for a prefix. The text after the bracket is the error message of
  // the bus call, which is not this program's own wording, so it is left out of the comparison.
  EXPECT_EQ(no_extension.error().message.rfind(
                "gnome shell extension: the extension does not answer (", 0),
            0u)
      << no_extension.error().message;
  // Its name is given back: the extension never reports to a probe that failed.
  EXPECT_FALSE(shell.Report("org.example.Player", "org.example.Player", false));
}

// An application probe that answers what the test sets.
struct ScriptedApp final : AppProbe {
  // Atomic like the other scripted values; the name and bundle stay fixed, so a test can see that
  // a wrapping probe passes them through.
  std::atomic<int> fullscreen{0};
  const char* lv_activeAppName() override { return "Editor"; }
  const char* lv_activeAppBundle() override { return "org.example.Editor"; }
  int lv_isFullscreen() override { return fullscreen; }
};

TEST(GnomeIdleInhibit, AnApplicationKeepingTheSessionAwakeHoldsLikeFullscreen) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  GnomeIdleInhibitOptions options;
  options.bus_address = bus.address();
  // Nobody owns the session manager's name yet, so opening has to fail and say which part is
  // missing.
  auto absent = GnomeIdleInhibit::Open(options);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message.rfind("gnome session inhibitors: ", 0), 0u);

  FakeSessionManager manager(bus.address());
  ASSERT_TRUE(manager.Start());
  auto opened = GnomeIdleInhibit::Open(options);
  ASSERT_TRUE(opened) << opened.error().message;
  // Ownership is shared because the wrapping probe uses the object while the test goes on calling
  // Readings() on it.
  std::shared_ptr<GnomeIdleInhibit> inhibit = std::move(opened).value();
  auto app = std::make_shared<ScriptedApp>();
  IdleInhibitHoldsLikeFullscreen probe(app, inhibit);
  EXPECT_EQ(probe.lv_isFullscreen(), 0);
  EXPECT_EQ(probe.lv_activeAppBundle(), std::string("org.example.Editor"));

  struct Step {
    const char* name;
    uint32_t actions;
    const char* signal;
    int want_fullscreen;
  };
  // The expected values alternate 1, 0, 1, 0 after a start at 0. Each step thus needs a new
  // result, and one that kept the old reading would fail. Only kIdle decides: kSuspend alone gives
  // 0, and with kIdle it gives 1.
  const Step steps[] = {
      {"a video player inhibits idle and suspend",
       GnomeIdleInhibit::kIdle | GnomeIdleInhibit::kSuspend, "InhibitorAdded", 1},
      {"a download inhibits only suspend", GnomeIdleInhibit::kSuspend, "PropertiesChanged", 0},
      {"a call inhibits idle", GnomeIdleInhibit::kIdle, "PropertiesChanged", 1},
      {"nothing inhibits", 0, "InhibitorRemoved", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // The count is taken before the announcement; taken later, it could already include the
    // reading that the loop below waits for.
    uint64_t readings = inhibit->Readings();
    // The value is set before the signal, since the signal makes the listener fetch it. In the
    // other order the listener could still read the old one.
    manager.actions = s.actions;
    ASSERT_TRUE(manager.Announce(s.signal));
    ASSERT_TRUE(Eventually([&] { return inhibit->Readings() > readings; }));
    EXPECT_EQ(probe.lv_isFullscreen(), s.want_fullscreen);
  }

  // A fullscreen window holds whatever the inhibitors say.
  app->fullscreen = 1;
  // The last step left the actions at 0, so this 1 comes from the application probe alone.
  EXPECT_EQ(probe.lv_isFullscreen(), 1);
  app->fullscreen = 0;

  // Anyone may announce a change, but the reading comes from the session
  // manager: a false announcement changes nothing.
  FakeBusService impostor(bus.address(), "org.example.Impostor");
  ASSERT_TRUE(impostor.Start());
  // Waiting for one more reading shows that the false signal was received and acted on. Without it
  // the 0 below could simply mean that the signal had not arrived yet.
  uint64_t readings = inhibit->Readings();
  // Unlike the fake manager's signal, this one carries a value of its own, 8, while the manager
  // still answers 0. The result shows which of the two is used.
  ASSERT_TRUE(impostor.Emit(
      "/org/gnome/SessionManager", "org.freedesktop.DBus.Properties", "PropertiesChanged",
      g_variant_new_parsed(
          "('org.gnome.SessionManager', {'InhibitedActions': <uint32 8>}, @as [])")));
  ASSERT_TRUE(Eventually([&] { return inhibit->Readings() > readings; }));
  EXPECT_EQ(probe.lv_isFullscreen(), 0);
}

// The three services of a GNOME session that the session probes look for, together on one bus. The
// flag is handed on to the fake shell, so the same desktop can be had with and without the
// extension.
struct GnomeDesktop {
  explicit GnomeDesktop(const std::string& address, bool with_extension)
      : idle(address, "org.gnome.Mutter.IdleMonitor"),
        shell(address, with_extension),
        manager(address) {
    idle.Serve("/org/gnome/Mutter/IdleMonitor/Core", kMutterXml,
               [](const std::string&, GVariant*, const std::string&) {
                 // A constant idle time is enough here: the tests check which idle source was
                 // chosen, not its values.
                 return g_variant_new("(t)", guint64{3000});
               });
  }
  // Stops at the first service that fails to start, so true means that all three are running.
  bool Start() { return idle.Start() && shell.Start() && manager.Start(); }
  FakeBusService idle;
  FakeGnomeShell shell;
  FakeSessionManager manager;
};

// Points both bus addresses at the private bus and both displays at nothing, which leaves the
// fakes as the only sources a session can find.
SessionProbeOptions OnlyTheBus(const std::string& address) {
  SessionProbeOptions options;
  options.session_bus_address = address;
  options.power_bus_address = address;
  options.x_display = kNoXDisplay;
  options.wayland_display = kNoWaylandDisplay;
  return options;
}

TEST(SessionProbes, GnomeWaylandSessionUsesTheShellExtension) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  GnomeDesktop gnome(bus.address(), /*with_extension=*/true);
  ASSERT_TRUE(gnome.Start());
  // The class "totem" differs from the application id, so the bundle check below shows that the
  // class is preferred when both are given.
  gnome.shell.Focus("org.gnome.Totem", "totem", true);
  // With no inhibitor active, a fullscreen result of 1 can only come from the reported window.
  gnome.manager.actions = 0;
  const SessionEnv env{"wayland", "wayland-0", "", "GNOME"};
  SessionTracking tracking = OpenSessionProbes(env, OnlyTheBus(bus.address()));
  EXPECT_EQ(tracking.plan.idle, IdleSource::kMutterIdleMonitor);
  EXPECT_EQ(tracking.plan.app, AppSource::kGnomeShellExtension);
  EXPECT_FALSE(tracking.plan.idle_inhibit_holds);
  EXPECT_TRUE(tracking.plan.warnings.empty());
  ASSERT_TRUE(tracking.probes);
  EXPECT_EQ(tracking.probes->lv_activeAppBundle(), std::string("totem"));
  EXPECT_EQ(tracking.probes->lv_isFullscreen(), 1);
  ASSERT_TRUE(gnome.shell.Report("org.gnome.TextEditor", "gnome-text-editor", false));
  EXPECT_EQ(tracking.probes->lv_activeAppBundle(), std::string("gnome-text-editor"));
  EXPECT_EQ(tracking.probes->lv_isFullscreen(), 0);

  // The diagnosis beside the running program finds the extension reporting
  // to it.
  std::string report = Diagnosis(env, OnlyTheBus(bus.address()));
  EXPECT_NE(report.find("Frontmost app:  GNOME Shell extension (lumivane-tracker@lumivane.app): "
                        "reported to the Lumivane already running\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("GNOME Shell extension: running; its reports go to the Lumivane already "
                        "running\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Warning:"), std::string::npos) << report;
}

TEST(SessionProbes, GnomeWaylandWithoutTheExtensionHoldsForIdleInhibitors) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  GnomeDesktop gnome(bus.address(), /*with_extension=*/false);
  ASSERT_TRUE(gnome.Start());
  // An idle inhibitor is active from the start; it is the only thing in this test that can make
  // the fullscreen answer 1.
  gnome.manager.actions = GnomeIdleInhibit::kIdle;
  lumivane::testing::TempDir dir("lumivane-gnome-test");
  // The search for an installed extension follows these folders too. They start out empty, so the
  // first diagnosis says "not installed" even on a machine that has the extension.
  ScopedEnv data_home("XDG_DATA_HOME", (dir.str() + "/home").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (dir.str() + "/data").c_str());
  const SessionEnv env{"wayland", "wayland-0", "", "GNOME"};

  SessionTracking tracking = OpenSessionProbes(env, OnlyTheBus(bus.address()));
  EXPECT_EQ(tracking.gnome_shell, GnomeShellStatus::kNoExtension);
  // The honest answer: no application, but a video keeps reminders back.
  EXPECT_EQ(tracking.plan.app, AppSource::kNone);
  EXPECT_TRUE(tracking.plan.idle_inhibit_holds);
  ASSERT_TRUE(tracking.probes);
  EXPECT_EQ(tracking.probes->lv_activeAppName(), std::string());
  EXPECT_EQ(tracking.probes->lv_isFullscreen(), 1);

  // The diagnosis says so and tells how to get the extension.
  std::string report = Diagnosis(env, OnlyTheBus(bus.address()));
  for (const char* line :
       {"Frontmost app:  none\n",
        "Fullscreen:     an application keeping the session awake counts (now: yes)\n",
        "GNOME Shell extension: not installed: it comes with Lumivane's package",
        "gnome-extensions enable lumivane-tracker@lumivane.app\n",
        "Warning: GNOME Shell tells which window is in front only to Lumivane's shell extension",
        "Warning: the desktop does not tell whether a native window is fullscreen"}) {
    // Each fragment is searched for separately, so the order and the rest of the report may
    // change. On a failure the missing fragment is printed ahead of the whole text.
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }

  // Installed for the user: the diagnosis names the folder.
  const std::string folder = dir.str() + "/home/gnome-shell/extensions/" + kGnomeExtensionUuid;
  fs::create_directories(folder);
  // An empty JSON object is enough for the folder to be found; the shell in this test does not
  // load it, so the status remains kNoExtension.
  std::ofstream(folder + "/metadata.json") << "{}";
  EXPECT_EQ(FindGnomeExtension(), folder);
  report = Diagnosis(env, OnlyTheBus(bus.address()));
  EXPECT_NE(report.find("GNOME Shell extension: installed in " + folder), std::string::npos)
      << report;
}

TEST(GnomeShellExtension, DiagnosisTellsTheUserWhatToDo) {
  const std::string enable =
      "turn it on in the Extensions application or with: gnome-extensions enable "
      "lumivane-tracker@lumivane.app";
  const std::string switch_on =
      "turn extensions on in the Extensions application or with: gsettings set org.gnome.shell "
      "disable-user-extensions false";
  struct Case {
    const char* name;
    GnomeShellStatus status;
    std::string installed_at;
    GnomeExtensionSettings settings;
    std::string want;
  };
  const std::string dir = "/usr/share/gnome-shell/extensions/lumivane-tracker@lumivane.app";
  // The three flags of each row are readable, enabled and all_off, in that order. With
  // kNoExtension they select the advice: "not enabled" combined with extensions off must name both
  // remedies, while unreadable settings still lead to the command that enables it.
  const Case cases[] = {
      {"reporting",
       GnomeShellStatus::kReporting,
       dir,
       {true, true, false},
       "running, reports the window in front (" + dir + ")"},
      {"another program reads it",
       GnomeShellStatus::kNameTaken,
       dir,
       {true, true, false},
       "running; its reports go to the Lumivane already running"},
      {"not enabled",
       GnomeShellStatus::kNoExtension,
       dir,
       {true, false, false},
       "installed in " + dir + ", not enabled: " + enable +
           " (log out and back in first if it was installed during this session)"},
      {"not enabled, extensions off",
       GnomeShellStatus::kNoExtension,
       dir,
       {true, false, true},
       "installed in " + dir + ", not enabled: " + enable +
           " (log out and back in first if it was installed during this session)"
           "; extensions are switched off too: " +
           switch_on},
      {"enabled, extensions off",
       GnomeShellStatus::kNoExtension,
       dir,
       {true, true, true},
       "installed in " + dir + ", enabled, but extensions are switched off: " + switch_on},
      {"enabled, not loaded yet",
       GnomeShellStatus::kNoExtension,
       dir,
       {true, true, false},
       "installed in " + dir +
           ", enabled, not running yet: GNOME Shell loads a new extension at login, so log out "
           "and back in"},
      {"no settings",
       GnomeShellStatus::kNoExtension,
       dir,
       {false, false, false},
       "installed in " + dir + ", not running; GNOME Shell's settings cannot be read: " + enable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text is built from the arguments alone, so the folder named in dir need not exist.
    EXPECT_EQ(DescribeGnomeExtension(c.status, c.installed_at, c.settings), c.want);
  }
}

TEST(GnomeShellExtension, ReadsWhetherTheUserEnabledIt) {
  // GNOME Shell's settings, with the keys read, in a schema folder of the
  // test's own and the in-memory backend.
  lumivane::testing::TempDir dir("lumivane-gnome-schema");
  std::ofstream(dir.str() + "/org.gnome.shell.gschema.xml") << R"(<schemalist>
  <schema id="org.gnome.shell" path="/org/gnome/shell/">
    <key name="enabled-extensions" type="as"><default>[]</default></key>
    <key name="disabled-extensions" type="as"><default>[]</default></key>
    <key name="disable-user-extensions" type="b"><default>false</default></key>
  </schema>
</schemalist>)";
  // GLib reads compiled schemas, not the XML, so the folder is of no use until this command has
  // succeeded.
  if (std::system(("glib-compile-schemas " + dir.str() + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "glib-compile-schemas is not installed";
  // Both variables must be set before the first GSettings call below, because the default schema
  // source and backend are then kept for the whole process.
  ScopedEnv schemas("GSETTINGS_SCHEMA_DIR", dir.str().c_str());
  ScopedEnv backend("GSETTINGS_BACKEND", "memory");
  // GLib reads the schema folders once per process.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  // g_settings_new ends the process when a schema is missing, and so does the use of an unknown
  // key. Looking both up first turns that into a skipped test.
  g_autoptr(GSettingsSchema) schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.shell", FALSE) : nullptr;
  if (!schema || !g_settings_schema_has_key(schema, "disable-user-extensions"))
    GTEST_SKIP() << "an earlier test in this process fixed the schema folders";

  struct Case {
    const char* name;
    std::vector<const char*> enabled, disabled;
    bool all_off;
    bool want_enabled;
  };
  // Being listed as disabled outweighs being listed as enabled. Switching all extensions off
  // leaves enabled true, because the two facts are reported separately and lead to different
  // advice.
  const Case cases[] = {
      {"not listed", {"other@example.org"}, {}, false, false},
      {"enabled", {"other@example.org", kGnomeExtensionUuid}, {}, false, true},
      {"enabled and disabled", {kGnomeExtensionUuid}, {kGnomeExtensionUuid}, false, false},
      {"enabled, extensions off", {kGnomeExtensionUuid}, {}, true, true},
  };
  g_autoptr(GSettings) settings = g_settings_new("org.gnome.shell");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> enabled = c.enabled, disabled = c.disabled;
    // g_settings_set_strv takes an array that ends with a null pointer. The rows are const, so the
    // terminator is added to copies.
    enabled.push_back(nullptr);
    disabled.push_back(nullptr);
    // All three keys are written for each row, so nothing carries over from the row before.
    ASSERT_TRUE(g_settings_set_strv(settings, "enabled-extensions", enabled.data()));
    ASSERT_TRUE(g_settings_set_strv(settings, "disabled-extensions", disabled.data()));
    ASSERT_TRUE(g_settings_set_boolean(settings, "disable-user-extensions", c.all_off));
    GnomeExtensionSettings read = ReadGnomeExtensionSettings();
    EXPECT_TRUE(read.readable);
    EXPECT_EQ(read.enabled, c.want_enabled);
    EXPECT_EQ(read.all_off, c.all_off);
  }
}

}  // namespace
}  // namespace lumivane::platform
