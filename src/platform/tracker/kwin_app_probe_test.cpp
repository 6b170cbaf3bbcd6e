#include "platform/tracker/kwin_app_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "common/test_support.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/fake_bus_service.h"
#include "platform/tracker/session_probes.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using testing::FakeBusService;
using testing::PrivateBus;
using testing::ScopedEnv;

// The argument types here must agree with the format strings in the handler below: two strings in
// and an int out for loadScript, one string in and a boolean out for unloadScript.
constexpr char kScriptingXml[] = R"(<node><interface name="org.kde.kwin.Scripting">
  <method name="loadScript">
    <arg name="filePath" type="s" direction="in"/><arg name="pluginName" type="s" direction="in"/>
    <arg type="i" direction="out"/>
  </method>
  <method name="unloadScript">
    <arg name="pluginName" type="s" direction="in"/><arg type="b" direction="out"/>
  </method>
  <method name="start"/>
</interface></node>)";
constexpr char kScriptXml[] = R"(<node><interface name="org.kde.kwin.Script">
  <method name="run"/><method name="stop"/>
</interface></node>)";

// KWin as far as the probe sees it: the scripting interface of Plasma 6. It
// keeps the script it was given and, like the script would, reports windows
// by calling the probe back from KWin's own connection.
class FakeKWin {
 public:
  explicit FakeKWin(const std::string& address) : service_(address, "org.kde.KWin") {
    service_.Serve("/Scripting", kScriptingXml,
                   [this](const std::string& method, GVariant* args, const std::string&) {
                     // One lock covers the script map, the id counter and the running flag,
                     // because both handlers and the accessors below use them.
                     std::lock_guard lock(mu_);
                     if (method == "loadScript") {
                       const char *path = nullptr, *plugin = nullptr;
                       // The & in the format borrows the strings from args instead of copying
                       // them, so they must not be freed and are good only while args lives. The
                       // map keeps its own copies.
                       g_variant_get(args, "(&s&s)", &path, &plugin);
                       // A name already loaded is refused with -1 and its entry stays untouched,
                       // so a probe has to unload a leftover script before loading its own under
                       // that name.
                       if (scripts_.count(plugin)) return g_variant_new("(i)", -1);
                       // The file is read during the call, so script() can still return the text
                       // whatever happens to the file afterwards.
                       std::ifstream in(path);
                       std::stringstream text;
                       text << in.rdbuf();
                       scripts_[plugin] = Script{path, text.str(), next_id_};
                       // Ids count up over the fake's lifetime and are not reused after an unload:
                       // the first load stores and returns 0, the next one 1.
                       return g_variant_new("(i)", next_id_++);
                     }
                     if (method == "unloadScript") {
                       const char* plugin = nullptr;
                       g_variant_get(args, "(&s)", &plugin);
                       // erase gives the number of entries removed, so unloading an unknown name
                       // answers false and is not an error.
                       bool was = scripts_.erase(plugin) > 0;
                       // Unloading a script of another name, such as the diagnosis's, leaves the
                       // program's script marked as running.
                       if (std::string(plugin) == KWinAppProbe::kPluginName) running_ = false;
                       return g_variant_new("(b)", was);
                     }
                     // The remaining method, start, is acknowledged without touching running_;
                     // that flag is set by run on the script's own object.
                     return g_variant_new("()");
                   });
    // The object path ends in the script's id, and just the one for id 0 is served. A test that
    // checks running() therefore needs the program's script to be the first one loaded.
    service_.Serve("/Scripting/Script0", kScriptXml,
                   [this](const std::string& method, GVariant*, const std::string&) {
                     std::lock_guard lock(mu_);
                     auto it = scripts_.find(KWinAppProbe::kPluginName);
                     if (method == "run" && it != scripts_.end() && it->second.id == 0)
                       running_ = true;
                     return g_variant_new("()");
                   });
  }
  bool Start() { return service_.Start(); }

  // Reports a window as the script would; true when the probe accepted it.
  bool Report(const std::string& probe, const char* cls, const char* res, const char* desktop,
              bool fullscreen) {
    // The call waits for the reply, so a test can read the getters right after Report without
    // polling. The bool is promoted to int when passed as a variable argument, which is the size
    // the b format expects.
    GVariant* reply =
        service_.CallPeer(probe, KWinAppProbe::kObjectPath, KWinAppProbe::kInterface, "Update",
                          g_variant_new("(sssb)", cls, res, desktop, fullscreen));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }

  // The text and file of a loaded script, "" when none is loaded by that name.
  std::string script(const std::string& plugin = KWinAppProbe::kPluginName) {
    std::lock_guard lock(mu_);
    auto it = scripts_.find(plugin);
    return it == scripts_.end() ? "" : it->second.text;
  }
  std::string script_path(const std::string& plugin = KWinAppProbe::kPluginName) {
    std::lock_guard lock(mu_);
    auto it = scripts_.find(plugin);
    return it == scripts_.end() ? "" : it->second.path;
  }
  size_t loaded_count() {
    std::lock_guard lock(mu_);
    return scripts_.size();
  }
  bool running() {
    std::lock_guard lock(mu_);
    return running_;
  }
  bool loaded(const std::string& plugin = KWinAppProbe::kPluginName) {
    std::lock_guard lock(mu_);
    return scripts_.count(plugin) > 0;
  }

 private:
  FakeBusService service_;
  struct Script {
    std::string path, text;
    // The number loadScript answered with; run checks it against the object it was called on.
    int id = 0;
  };
  std::mutex mu_;
  std::map<std::string, Script> scripts_;  // by plugin name
  int next_id_ = 0;
  bool running_ = false;
};

TEST(KWinAppProbe, LoadsItsScriptAndFollowsKWinsReports) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeKWin kwin(bus.address());
  ASSERT_TRUE(kwin.Start());
  lumivane::testing::TempDir dir("lumivane-kwin-test");
  // Only this desktop entry exists: it gives mpv its name.
  fs::create_directories(dir.str() + "/data/applications");
  std::ofstream(dir.str() + "/data/applications/mpv.desktop")
      << "[Desktop Entry]\nType=Application\nName=mpv Media Player\nExec=mpv\n";
  // Both variables are redirected so that desktop entries installed on the machine cannot change
  // the expected names. The home folder named here is not created.
  ScopedEnv data_home("XDG_DATA_HOME", (dir.str() + "/home").c_str());
  ScopedEnv data_dirs("XDG_DATA_DIRS", (dir.str() + "/data").c_str());

  KWinAppProbeOptions options;
  options.bus_address = bus.address();
  options.script_parent = dir.str();
  // Declared outside the block because the path is checked again after the probe has been
  // destroyed.
  std::string script_path;
  {
    auto probe = KWinAppProbe::Open(options);
    ASSERT_TRUE(probe) << probe.error().message;
    KWinAppProbe& p = **probe;

    // The script is KWin's to run, private to the user, names our callback
    // and never reads the window's caption.
    EXPECT_TRUE(kwin.running());
    EXPECT_TRUE(kwin.loaded(KWinAppProbe::kPluginName));
    script_path = kwin.script_path();
    struct stat st {};
    ASSERT_EQ(stat(fs::path(script_path).parent_path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Searching with the quotes included demands the whole bus name as a string literal, not a
    // longer name that merely contains it.
    EXPECT_NE(kwin.script().find("\"" + p.BusName() + "\""), std::string::npos);
    EXPECT_NE(kwin.script().find("resourceClass"), std::string::npos);
    EXPECT_EQ(kwin.script().find("caption"), std::string::npos);

    // Nothing reported yet: no application.
    EXPECT_EQ(p.lv_activeAppName(), std::string());
    EXPECT_EQ(p.lv_activeAppBundle(), std::string());

    struct Case {
      const char *cls, *res, *desktop;
      bool fullscreen;
      const char *want_name, *want_bundle;
    };
    // Firefox has no desktop entry here, so its name stays the desktop file name, while mpv is
    // looked up in mpv.desktop and gets its display name. The fullscreen flag goes on with mpv and
    // must go off again with the last case.
    const Case cases[] = {
        {"firefox", "Navigator", "firefox", false, "firefox", "firefox"},
        {"", "", "org.kde.dolphin", false, "org.kde.dolphin", "org.kde.dolphin"},
        {"mpv", "mpv", "", true, "mpv Media Player", "mpv"},
        // No active window (the desktop itself): no application.
        {"", "", "", false, "", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.want_bundle);
      ASSERT_TRUE(kwin.Report(p.BusName(), c.cls, c.res, c.desktop, c.fullscreen));
      EXPECT_EQ(p.lv_activeAppName(), std::string(c.want_name));
      EXPECT_EQ(p.lv_activeAppBundle(), std::string(c.want_bundle));
      EXPECT_EQ(p.lv_isFullscreen(), c.fullscreen ? 1 : 0);
    }

    // Another program on the bus cannot pose as KWin.
    ASSERT_TRUE(kwin.Report(p.BusName(), "code", "code", "code", false));
    uint64_t reports = p.Reports();
    FakeBusService impostor(bus.address(), "org.example.Impostor");
    ASSERT_TRUE(impostor.Start());
    GVariant* reply =
        impostor.CallPeer(p.BusName(), KWinAppProbe::kObjectPath, KWinAppProbe::kInterface,
                          "Update", g_variant_new("(sssb)", "zoom", "zoom", "zoom", TRUE));
    EXPECT_EQ(reply, nullptr);
    if (reply) g_variant_unref(reply);
    EXPECT_EQ(p.Reports(), reports);
    EXPECT_EQ(p.lv_activeAppBundle(), std::string("code"));
    EXPECT_EQ(p.lv_isFullscreen(), 0);
  }
  // Closing the probe unloads the script and removes its file.
  EXPECT_FALSE(kwin.loaded());
  EXPECT_FALSE(fs::exists(script_path));
  // The private folder made for the script has to go as well, not just the file in it.
  EXPECT_FALSE(fs::exists(fs::path(script_path).parent_path()));
}

TEST(KWinAppProbe, WithoutKWinThereIsNoScript) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  lumivane::testing::TempDir dir("lumivane-kwin-test");
  KWinAppProbeOptions options;
  options.bus_address = bus.address();
  options.script_parent = dir.str();
  auto probe = KWinAppProbe::Open(options);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().message, "kwin script: org.kde.KWin is not on the session bus");
  // A failed open must leave neither the script nor its private folder behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(KWinAppProbe, KdeWaylandSessionUsesKWinForTheFrontmostApplication) {
  PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not installed";
  FakeKWin kwin(bus.address());
  ASSERT_TRUE(kwin.Start());
  lumivane::testing::TempDir dir("lumivane-kwin-test");
  SessionProbeOptions options;
  options.session_bus_address = bus.address();
  options.power_bus_address = bus.address();
  options.x_display = ":987";                                    // no XWayland
  options.wayland_display = "/nonexistent/lumivane-no-wayland";  // nor a compositor
  options.kwin_script_parent = dir.str();
  // With both displays unreachable, the application can come from KWin alone.
  SessionTracking tracking =
      OpenSessionProbes(SessionEnv{"wayland", "wayland-0", "", "KDE"}, options);
  EXPECT_EQ(tracking.plan.app, AppSource::kKWinScript);
  ASSERT_TRUE(tracking.probes);
  ASSERT_TRUE(kwin.running());
  // The probe's bus name is in the script KWin was given.
  const std::string script = kwin.script();
  // The searched text is 12 characters long, so adding 12 lands on the first character of the
  // name; the next quote ends it. The name is taken from the script because the probe sits behind
  // the general probes interface here.
  auto start = script.find("var dest = \"") + 12;
  std::string probe_name = script.substr(start, script.find('"', start) - start);
  ASSERT_TRUE(kwin.Report(probe_name, "org.telegram.desktop", "telegram-desktop", "", true));
  EXPECT_EQ(tracking.probes->lv_activeAppBundle(), std::string("org.telegram.desktop"));
  EXPECT_EQ(tracking.probes->lv_isFullscreen(), 1);

  // The diagnosis beside the running program loads a script of its own and
  // leaves the program's in place.
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(RunTrackerDiagnosis(out, SessionEnv{"wayland", "wayland-0", "", "KDE"}, options), 0);
  // Closing the stream brings text and size up to date, so they are read after it. The buffer then
  // belongs to the caller and is released with free.
  std::fclose(out);
  std::string report(text, size);
  free(text);
  // None is seen although the program's probe has just had a report: the fake sends nothing to the
  // diagnosis's own probe.
  EXPECT_NE(report.find("Frontmost app:  KWin script (org.kde.KWin): none seen, category other"),
            std::string::npos)
      << report;
  EXPECT_TRUE(kwin.loaded());
  // A count of one shows that the diagnosis unloaded its script again. The unchanged text below
  // shows the program's script still names the same bus connection.
  EXPECT_EQ(kwin.loaded_count(), 1u);
  EXPECT_EQ(kwin.script(), script);
}

}  // namespace
}  // namespace lumivane::platform
