// The tracker against a real wlroots compositor: sway in headless mode with a
// runtime folder of its own. Native Wayland windows opened in it must be
// reported as the frontmost application while activated and forgotten once
// closed; input typed through the virtual keyboard protocol (wtype) must drop
// the idle time. Skips when sway is not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/tracker/diagnose.h"
#include "platform/tracker/headless_sway.h"
#include "platform/tracker/session_probes.h"
#include "platform/tracker/test_helpers.h"
#include "platform/tracker/tracker.h"
#include "platform/tracker/wayland_idle_probe.h"
#include "platform/tracker/wlr_toplevel_probe.h"

namespace lumivane::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

bool Eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
  return lumivane::testing::Eventually(condition, timeout);
}

using testing::HeadlessSway;
using testing::OnPath;

std::unique_ptr<testing::Child> OpenWindow(const HeadlessSway& sway, const std::string& app_id,
                                           bool fullscreen = false) {
  return sway.OpenWindow(LUMIVANE_WAYLAND_TEST_WINDOW, app_id, fullscreen);
}

#define SKIP_WITHOUT_SWAY(sway)                                                                  \
  if (!OnPath("sway")) GTEST_SKIP() << "sway is not installed (scripts/install-deps.sh --test)"; \
  HeadlessSway sway;                                                                             \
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

  // Typing leaves pauses between the keys: each shows as a fall of the idle
  // time, which is what the sampler counts as input.
  const uint64_t resumes = probe.Resumes();
  ASSERT_TRUE(sway.Type("abcdef", 250)) << sway.Log();
  EXPECT_GE(probe.Resumes() - resumes, 5u);

  // Stopping the tracker ends a wait at once.
  const auto idle_ms = static_cast<int64_t>(probe.lv_idleSeconds() * 1000);
  std::thread rest(
      [&] { waited = probe.lv_waitForInput(idle_ms, SteadyClock::now() + seconds(60)); });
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

  auto editor = OpenWindow(sway, "org.lumivane.TestEditor");
  ASSERT_TRUE(Eventually([&] {
    return probe.lv_activeAppBundle() == std::string("org.lumivane.TestEditor");
  })) << sway.Log();
  EXPECT_EQ(probe.lv_activeAppName(), std::string("Test Code Editor"));
  EXPECT_EQ(CategoryOf(probe.lv_activeAppName(), probe.lv_activeAppBundle()), "coding");
  EXPECT_EQ(probe.lv_isFullscreen(), 0);

  // A second window takes the focus, fullscreen; no desktop entry names it.
  auto player = OpenWindow(sway, "lumivane-test-player", /*fullscreen=*/true);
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
  auto window = OpenWindow(sway, "org.lumivane.TestWindow");
  EXPECT_TRUE(Eventually([&] {
    return tracking.probes->lv_activeAppBundle() == std::string("org.lumivane.TestWindow");
  }));
  // The sampler rests on the idle probe's wait; stopping the tracker ends it.
  tracking.probes->lv_interruptWait();
  EXPECT_EQ(tracking.probes->lv_waitForInput(600'000, SteadyClock::now() + seconds(30)), 0);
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
  EXPECT_NE(report.find("Cards:          top-right of the active output as layer surfaces"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("Warning:"), std::string::npos) << report;
}

}  // namespace
}  // namespace lumivane::platform
