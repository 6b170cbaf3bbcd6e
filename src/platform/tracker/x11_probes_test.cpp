#include "platform/tracker/x11_probes.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/tracker/new_tracker.h"
#include "platform/tracker/test_helpers.h"
#include "platform/tracker/tracker.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool HaveDisplay() {
  const char* d = getenv("DISPLAY");
  return d && *d;
}

// Checks `condition` every few milliseconds until it holds or a generous
// deadline passes.
bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return lumivane::testing::Eventually(condition, timeout);
}

std::string ProcessComm() {
  std::ifstream in("/proc/self/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The test's own X connection: creates windows as an application would.
class TestClient {
 public:
  TestClient() : display_(XOpenDisplay(nullptr)) {}
  ~TestClient() {
    for (Window w : windows_) XDestroyWindow(display_, w);
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  Display* display() { return display_; }
  Window root() { return DefaultRootWindow(display_); }
  int width() { return DisplayWidth(display_, DefaultScreen(display_)); }
  int height() { return DisplayHeight(display_, DefaultScreen(display_)); }

  bool HasWindowManager() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, root(), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                       &data);
    if (data) XFree(data);
    return type == XA_WINDOW && n == 1;
  }

  struct Spec {
    int width = 400, height = 300;
    const char* instance = nullptr;  // no WM_CLASS when both are null
    const char* wm_class = nullptr;
    const char* title = "Quarterly report - secret.ods";
    bool fullscreen_state = false;
    bool undecorated = false;
  };

  // Maps a window and waits until the window manager made it the active one.
  Window Open(const Spec& spec) {
    Window w = XCreateSimpleWindow(display_, root(), 0, 0, spec.width, spec.height, 0, 0, 0);
    windows_.push_back(w);
    XStoreName(display_, w, spec.title);
    if (spec.instance || spec.wm_class) {
      XClassHint hint{const_cast<char*>(spec.instance), const_cast<char*>(spec.wm_class)};
      XSetClassHint(display_, w, &hint);
    }
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    XTextProperty machine{};
    char* host_list[] = {host};
    XStringListToTextProperty(host_list, 1, &machine);
    XSetWMClientMachine(display_, w, &machine);
    XFree(machine.value);
    long pid = getpid();
    XChangeProperty(display_, w, Atom_("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = spec.width;
    hints.height = spec.height;
    XSetWMNormalHints(display_, w, &hints);
    if (spec.undecorated) {
      long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
      Atom a = Atom_("_MOTIF_WM_HINTS");
      XChangeProperty(display_, w, a, a, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(motif), 5);
    }
    if (spec.fullscreen_state) {
      long state = static_cast<long>(Atom_("_NET_WM_STATE_FULLSCREEN"));
      XChangeProperty(display_, w, Atom_("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    XMapWindow(display_, w);
    XSync(display_, False);
    active_ok_ = Eventually([&] {
      Activate(w);
      return ActiveWindow() == w;
    });
    return w;
  }
  bool active_ok() const { return active_ok_; }

  void Close(Window w) {
    XDestroyWindow(display_, w);
    XSync(display_, False);
    windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  }

  Window ActiveWindow() {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window w = 0;
    XGetWindowProperty(display_, root(), Atom_("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type,
                       &format, &n, &after, &data);
    if (data && n == 1) w = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return w;
  }

  Atom Atom_(const char* name) { return XInternAtom(display_, name, False); }

  // Asks the window manager to activate the window, as a pager would.
  void Activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = Atom_("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
  }

 private:
  Display* display_;
  std::vector<Window> windows_;
  bool active_ok_ = false;
};

class X11ProbesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveDisplay()) GTEST_SKIP() << "needs an X display (DISPLAY is unset)";
    ASSERT_TRUE(client_.ok());
  }
  std::unique_ptr<X11Probes> OpenProbes(X11ProbeOptions options = {}) {
    auto probes = X11Probes::Open(options);
    EXPECT_TRUE(probes) << (probes ? "" : probes.error().message);
    return probes ? std::move(probes).value() : nullptr;
  }
  static constexpr const char* kNoWindowManager = "needs a window manager (start openbox)";
  TestClient client_;
};

TEST_F(X11ProbesTest, IdleGrowsAndDropsAfterInput) {
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  auto probes = OpenProbes();
  ASSERT_TRUE(probes);
  ASSERT_EQ(system("xdotool mousemove 10 10"), 0);
  EXPECT_TRUE(Eventually([&] { return probes->lv_idleSeconds() >= 1.2; }));
  ASSERT_EQ(system("xdotool mousemove 200 150"), 0);
  double after = probes->lv_idleSeconds();
  EXPECT_LT(after, 1.0);
  EXPECT_GE(after, 0.0);
}

// Waiting for input on the server's idle counter: nothing happens until the
// deadline; input from another client ends the wait; input that came
// before the wait ends it at once; an interruption ends it. (A wait that
// missed its end would run into the 10-minute deadline and the test's
// time-out.)
TEST_F(X11ProbesTest, WaitForInputEndsOnInputOrInterruption) {
  if (system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs xdotool";
  auto probes = OpenProbes();
  ASSERT_TRUE(probes);
  using Steady = std::chrono::steady_clock;
  auto idle_ms = [&] { return static_cast<int64_t>(probes->lv_idleSeconds() * 1000); };

  ASSERT_EQ(system("xdotool mousemove 20 20"), 0);
  ASSERT_TRUE(Eventually([&] { return idle_ms() >= 300; }));
  EXPECT_EQ(probes->lv_waitForInput(idle_ms(), Steady::now() + std::chrono::milliseconds(300)), 0);

  const int64_t before = idle_ms();
  std::thread mover([] { EXPECT_EQ(system("xdotool mousemove 220 160"), 0); });
  EXPECT_EQ(probes->lv_waitForInput(before, Steady::now() + std::chrono::minutes(10)), 1);
  mover.join();

  ASSERT_TRUE(Eventually([&] { return idle_ms() >= 300; }));
  const int64_t read = idle_ms();
  ASSERT_EQ(system("xdotool mousemove 30 30"), 0);
  EXPECT_EQ(probes->lv_waitForInput(read, Steady::now() + std::chrono::minutes(10)), 1)
      << "input between the reading and the wait";

  std::thread interrupter([&] { probes->lv_interruptWait(); });
  EXPECT_EQ(probes->lv_waitForInput(idle_ms(), Steady::now() + std::chrono::minutes(10)), 0);
  interrupter.join();
}

TEST_F(X11ProbesTest, FrontmostApplicationByWmClassAndDesktopEntry) {
  if (!client_.HasWindowManager()) GTEST_SKIP() << kNoWindowManager;
  lumivane::testing::TempDir tmp("lumivane-x11");
  const fs::path& data_home = tmp.path();
  fs::create_directories(data_home / "applications");
  std::ofstream(data_home / "applications/probe-viewer.desktop")
      << "[Desktop Entry]\nType=Application\nName=Probe Viewer\nExec=true\n"
         "StartupWMClass=ProbeViewer\n";
  testing::ScopedEnv xdg_home("XDG_DATA_HOME", data_home.c_str());
  testing::ScopedEnv xdg_dirs("XDG_DATA_DIRS", (data_home / "none").c_str());
  testing::ScopedEnv locale("LC_ALL", "C");

  auto probes = OpenProbes();
  ASSERT_TRUE(probes);
  Tracker tracker(std::move(probes), std::make_unique<BootSamplerClock>());

  struct Case {
    const char* instance;
    const char* wm_class;
    std::string want_name, want_id, want_category;
  };
  const Case cases[] = {
      {"probe-viewer", "ProbeViewer", "Probe Viewer", "ProbeViewer", "other"},
      {"libreoffice", "libreoffice-calc", "libreoffice-calc", "libreoffice-calc", "office"},
      // A Latin-1 class (the X11 convention) arrives as UTF-8.
      {"caf\xE9", "Caf\xE9", "Caf\xC3\xA9", "Caf\xC3\xA9", "other"},
      // No WM_CLASS: the process behind _NET_WM_PID, never the title.
      {nullptr, nullptr, ProcessComm(), ProcessComm(), "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_name);
    Window w = client_.Open({.instance = c.instance, .wm_class = c.wm_class});
    ASSERT_TRUE(client_.active_ok());
    std::string name, id;
    // Another client may take the focus meanwhile: ask again until ours is
    // in front and the tracker names it.
    EXPECT_TRUE(Eventually([&] {
      client_.Activate(w);
      name = tracker.GetActiveApp().value_or("?");
      id = tracker.GetActiveProcessName();
      return name == c.want_name && id == c.want_id;
    })) << "frontmost: \""
        << name << "\" (" << id << ")";
    EXPECT_EQ(*tracker.GetActiveAppCategory(), c.want_category);
    client_.Close(w);
  }
  fs::remove_all(data_home);
}

TEST_F(X11ProbesTest, FullscreenBySizeOrByState) {
  if (!client_.HasWindowManager()) GTEST_SKIP() << kNoWindowManager;
  auto probes = OpenProbes();
  ASSERT_TRUE(probes);
  const int w = client_.width(), h = client_.height();
  struct Case {
    const char* name;
    TestClient::Spec spec;
    int want;
  };
  const Case cases[] = {
      {"small window", {.width = 400, .height = 300, .undecorated = true}, 0},
      {"one pixel short of the height still counts",
       {.width = w, .height = h - 1, .undecorated = true},
       1},
      {"two pixels short is not fullscreen", {.width = w, .height = h - 2, .undecorated = true}, 0},
      {"covers the screen", {.width = w, .height = h, .undecorated = true}, 1},
      {"fullscreen state", {.width = 300, .height = 200, .fullscreen_state = true}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestClient::Spec spec = c.spec;
    spec.instance = "sized";
    spec.wm_class = "Sized";
    Window win = client_.Open(spec);
    ASSERT_TRUE(client_.active_ok());
    // Let the window manager settle the requested size before judging.
    XWindowAttributes a{};
    bool settled = Eventually([&] {
      XGetWindowAttributes(client_.display(), win, &a);
      return c.spec.fullscreen_state ? a.width == w && a.height == h
                                     : a.width == c.spec.width && a.height == c.spec.height;
    });
    ASSERT_TRUE(settled) << "window is " << a.width << "x" << a.height;
    EXPECT_EQ(probes->lv_isFullscreen(), c.want);
    client_.Close(win);
  }
  EXPECT_EQ(probes->lv_isFullscreen(), 0);
}

TEST_F(X11ProbesTest, XWaylandWithANativeWindowInFrontReportsNoApplication) {
  if (!client_.HasWindowManager()) GTEST_SKIP() << kNoWindowManager;
  auto x11 = OpenProbes();
  X11ProbeOptions xwayland_options;
  xwayland_options.xwayland = true;
  auto xwayland = OpenProbes(xwayland_options);
  ASSERT_TRUE(x11 && xwayland);
  Window win = client_.Open({.instance = "player", .wm_class = "Player", .fullscreen_state = true});
  ASSERT_TRUE(client_.active_ok());
  ASSERT_TRUE(Eventually([&] { return xwayland->lv_isFullscreen() == 1; }));
  EXPECT_EQ(xwayland->lv_activeAppBundle(), std::string("Player"));

  // A native Wayland window takes the keyboard: XWayland's focus becomes
  // None while the window manager's hint still names the X window. (Openbox
  // may take the focus back at any moment; only readings taken while the
  // focus stayed None count.)
  auto native_in_front = [&] {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(client_.display(), &focus, &revert);
    return focus == None && client_.ActiveWindow() == win;
  };
  std::string name = "?", bundle = "?", x11_bundle = "?";
  int fullscreen = -1;
  ASSERT_TRUE(Eventually([&] {
    XSetInputFocus(client_.display(), None, RevertToNone, CurrentTime);
    XSync(client_.display(), False);
    if (!native_in_front()) return false;
    name = xwayland->lv_activeAppName();
    bundle = xwayland->lv_activeAppBundle();
    fullscreen = xwayland->lv_isFullscreen();
    x11_bundle = x11->lv_activeAppBundle();
    return native_in_front();
  }));
  EXPECT_EQ(name, "");
  EXPECT_EQ(bundle, "");
  EXPECT_EQ(fullscreen, 0);
  // An X11 session keeps trusting the window manager's hint.
  EXPECT_EQ(x11_bundle, "Player");
  client_.Close(win);
}

TEST_F(X11ProbesTest, WindowGoneBetweenTwoCallsIsNotFatal) {
  auto probes = OpenProbes();
  ASSERT_TRUE(probes);
  // Point the active-window property at a window that no longer exists.
  Window gone = XCreateSimpleWindow(client_.display(), client_.root(), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(client_.display(), gone);
  Window previous = client_.ActiveWindow();
  Atom active = client_.Atom_("_NET_ACTIVE_WINDOW");
  XChangeProperty(client_.display(), client_.root(), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&gone), 1);
  XSync(client_.display(), False);

  // The process-wide handler (a toolkit's, say) never hears of the errors.
  static std::atomic<int> global_errors{0};
  XErrorHandler previous_handler = XSetErrorHandler([](Display*, XErrorEvent*) {
    ++global_errors;
    return 0;
  });
  unsigned long errors = probes->IgnoredXErrors();
  EXPECT_STREQ(probes->lv_activeAppName(), "");
  EXPECT_STREQ(probes->lv_activeAppBundle(), "");
  EXPECT_EQ(probes->lv_isFullscreen(), 0);
  EXPECT_GT(probes->IgnoredXErrors(), errors);
  EXPECT_EQ(global_errors.load(), 0);
  XSetErrorHandler(previous_handler);

  XChangeProperty(client_.display(), client_.root(), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&previous), 1);
  XSync(client_.display(), False);
}

TEST_F(X11ProbesTest, SleepSignalOnAPrivateBusBecomesAResumeEvent) {
  testing::PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  auto opened = X11Probes::Open({.display = "", .power_bus_address = bus.address()});
  ASSERT_TRUE(opened);
  X11Probes* probes = opened->get();
  Tracker tracker(std::move(opened).value(), std::make_unique<BootSamplerClock>());
  ASSERT_TRUE(tracker.Start());
  ASSERT_TRUE(probes->WaitUntilPowerWatching(20000));

  testing::LogindStandIn logind(bus.address(), true);
  ASSERT_TRUE(logind.owns_name());
  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  ASSERT_TRUE(logind.EmitPrepareForSleep(false));
  engine::ResumeEvent event;
  EXPECT_TRUE(Eventually([&] {
    event = tracker.ConsumePowerResumeEvent();
    return event.ok;
  }));
  EXPECT_FALSE(IsZero(event.from));
  EXPECT_LE(event.from, event.at);
  EXPECT_FALSE(tracker.ConsumePowerResumeEvent().ok);
  ASSERT_TRUE(tracker.Stop());
}

TEST(NewActivityTracker, X11WhenADisplayAnswersElseTheStub) {
  const char* old = getenv("DISPLAY");
  std::string saved = old ? old : "";
  if (!saved.empty()) {
    auto tracker = NewActivityTracker();
    EXPECT_NE(dynamic_cast<Tracker*>(tracker.get()), nullptr);
  }
  setenv("DISPLAY", ":987", 1);  // nothing answers there
  EXPECT_NE(dynamic_cast<engine::StubTracker*>(NewActivityTracker().get()), nullptr);
  unsetenv("DISPLAY");
  EXPECT_NE(dynamic_cast<engine::StubTracker*>(NewActivityTracker().get()), nullptr);
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace lumivane::platform
