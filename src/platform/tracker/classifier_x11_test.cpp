// The application classifier on real windows: the class of the frontmost X11
// window, read by the real tracker, decides the engine's category of work.
// Input rates and the clock are simulated so that minutes of use take
// milliseconds; the windows, the window manager's focus and the catalogue
// are real.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <vector>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "engine/health_service.h"
#include "learning/observer.h"
#include "learning/process_catalog.h"
#include "platform/tracker/tracker.h"
#include "platform/tracker/x11_probes.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with the above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Status  // Xlib's; the tracker's Status is ours

namespace lumivane::platform {
namespace {

using std::chrono::milliseconds;

bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return lumivane::testing::Eventually(condition, timeout);
}

// Windows as an application maps them, with a WM_CLASS.
class Windows {
 public:
  Windows() : display_(XOpenDisplay(nullptr)) {}
  ~Windows() {
    for (Window w : windows_) XDestroyWindow(display_, w);
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  bool HasWindowManager() {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, DefaultRootWindow(display_), Atom_("_NET_SUPPORTING_WM_CHECK"), 0,
                       1, False, XA_WINDOW, &type, &format, &n, &after, &data);
    if (data) XFree(data);
    return type == XA_WINDOW && n == 1;
  }
  Window Open(const char* instance, const char* wm_class) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 400, 300, 0, 0, 0);
    windows_.push_back(w);
    XStoreName(display_, w, "Untitled");
    XClassHint hint{const_cast<char*>(instance), const_cast<char*>(wm_class)};
    XSetClassHint(display_, w, &hint);
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }
  // Asks the window manager to bring the window to the front, as a pager would.
  void Activate(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = Atom_("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display_, False);
  }

 private:
  Atom Atom_(const char* name) { return XInternAtom(display_, name, False); }
  Display* display_;
  std::vector<Window> windows_;
};

// The real tracker with simulated input: steady typing, never idle.
class SimulatedInput final : public engine::ActivityTracker {
 public:
  explicit SimulatedInput(engine::ActivityTracker& real) : real_(real) {}
  engine::ResumeEvent ConsumePowerResumeEvent() override { return {}; }
  Result<std::string> GetActiveApp() override { return real_.GetActiveApp(); }
  Result<std::string> GetActiveAppCategory() override { return real_.GetActiveAppCategory(); }
  std::string GetActiveProcessName() override { return real_.GetActiveProcessName(); }
  std::pair<int, int> GetActivityRate() override { return {keys, 0}; }
  Result<int> GetIdleTime() override { return 0; }
  Result<bool> IsFullscreen() override { return false; }
  Status Start() override { return Ok(); }
  Status Stop() override { return Ok(); }
  int keys = 0;

 private:
  engine::ActivityTracker& real_;
};

// The catalogue as the database holds it after start-up, and what the
// classifier writes there.
class SeededStore final : public learning::AppStore {
 public:
  SeededStore() {
    auto seed = learning::LoadSeedAppClassifications(learning::BuiltInProcessCatalog());
    EXPECT_TRUE(seed);
    if (seed)
      for (const auto& e : seed->entries) rows[e.ProcessName] = e;
  }
  Result<model::AppPattern> LoadAppPattern(const std::string& p) override {
    std::lock_guard l(mu);
    auto it = patterns.find(p);
    return it != patterns.end() ? it->second : model::AppPattern{p, 0, 0, 0, 0, 0, {}};
  }
  Status SaveAppPattern(const model::AppPattern& p) override {
    std::lock_guard l(mu);
    patterns[p.ProcessName] = p;
    return Ok();
  }
  Result<std::optional<model::AppClassification>> LoadAppClassification(
      const std::string& p) override {
    std::lock_guard l(mu);
    auto it = rows.find(p);
    if (it == rows.end()) return std::optional<model::AppClassification>();
    return std::optional<model::AppClassification>(it->second);
  }
  Status SaveAppClassification(const model::AppClassification& c) override {
    std::lock_guard l(mu);
    rows[c.ProcessName] = c;
    return Ok();
  }
  std::mutex mu;
  std::map<std::string, model::AppClassification> rows;
  std::map<std::string, model::AppPattern> patterns;
};

class ClassifierOnWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* d = getenv("DISPLAY");
    if (!d || !*d) GTEST_SKIP() << "needs an X display (DISPLAY is unset)";
    ASSERT_TRUE(windows_.ok());
    if (!windows_.HasWindowManager()) GTEST_SKIP() << "needs a window manager (start openbox)";
    auto probes = X11Probes::Open();
    ASSERT_TRUE(probes) << probes.error().message;
    tracker_ =
        std::make_unique<Tracker>(std::move(probes).value(), std::make_unique<BootSamplerClock>());
  }

  // An engine as the program builds it at start-up, on the same store.
  std::unique_ptr<engine::HealthService> NewEngine() {
    auto input = std::make_unique<SimulatedInput>(*tracker_);
    input_ = input.get();
    auto engine = std::make_unique<engine::HealthService>(clock_, std::move(input));
    engine->SetAppObserver(std::make_unique<learning::Observer>(clock_, &store_, "local"));
    return engine;
  }

  // Brings the window to the front and waits until the tracker reports it.
  void Front(Window w, const std::string& process) {
    ASSERT_TRUE(Eventually([&] {
      windows_.Activate(w);
      return tracker_->GetActiveProcessName() == process;
    })) << "frontmost: "
        << tracker_->GetActiveProcessName();
  }

  void Minutes(engine::HealthService& engine, int minutes) {
    for (int i = 0; i < minutes * 2; ++i) {
      clock_.Advance(std::chrono::seconds(30));
      engine.TickForTest();
    }
  }

  Windows windows_;
  std::unique_ptr<Tracker> tracker_;
  SimulatedInput* input_ = nullptr;
  SeededStore store_;
  FakeClock clock_;
};

TEST_F(ClassifierOnWindowsTest, CategoryFollowsTheFrontmostWindow) {
  auto engine = NewEngine();
  struct Case {
    const char* instance;
    const char* wm_class;
    const char* category;
  };
  const Case cases[] = {
      {"code", "Code", "development"},
      {"libreoffice", "libreoffice-calc", "master_data"},
      {"Navigator", "firefox-esr", "reading"},
      {"zoom", "zoom", "meeting"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wm_class);
    const Window w = windows_.Open(c.instance, c.wm_class);
    Front(w, c.wm_class);
    Minutes(*engine, 1);
    EXPECT_EQ(engine->GetStatus().AppCategory, c.category);
  }
  // The call has gone on for five minutes: reminders are held back.
  Minutes(*engine, 5);
  EXPECT_TRUE(engine->DebugGateSnapshot().inMeeting);
  EXPECT_TRUE(engine->DebugGateSnapshot().hardSuppress);
  EXPECT_TRUE(engine->DebugGateSnapshot().sitting.suppressed);
}

TEST_F(ClassifierOnWindowsTest, UnknownApplicationIsAskedAboutAndTheAnswerSticks) {
  const Window unknown = windows_.Open("frob", "Frobnicator");
  const Window editor = windows_.Open("code", "Code");
  // The window manager focuses a new window on its own; let that settle.
  Front(editor, "Code");
  {
    auto engine = NewEngine();
    input_->keys = 45;
    Front(unknown, "Frobnicator");
    Minutes(*engine, 12);
    Front(editor, "Code");
    Minutes(*engine, 1);
    auto q = engine->GetStatus().PendingAppFeedback;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->ProcessName, "frobnicator");
    EXPECT_EQ(q->SuggestedCategory, "writing");
    EXPECT_EQ(q->SuggestedLabel, "Viết lách");
    EXPECT_EQ(q->UsedMinutes, 12);

    engine->SubmitAppFeedback(q->ProcessName, q->SuggestedCategory, true);
    ASSERT_TRUE(engine->DrainWrites(std::chrono::seconds(10)));
    EXPECT_EQ(store_.rows["frobnicator"].Source, "feedback");
    Front(unknown, "Frobnicator");
    Minutes(*engine, 1);
    EXPECT_EQ(engine->GetStatus().AppCategory, "writing");
    EXPECT_FALSE(engine->GetStatus().PendingAppFeedback);
  }
  // After a restart the answer still holds and nothing is asked again.
  auto engine = NewEngine();
  input_->keys = 45;
  Front(unknown, "Frobnicator");
  Minutes(*engine, 15);
  EXPECT_EQ(engine->GetStatus().AppCategory, "writing");
  Front(editor, "Code");
  Minutes(*engine, 1);
  EXPECT_FALSE(engine->GetStatus().PendingAppFeedback);
}

}  // namespace
}  // namespace lumivane::platform
