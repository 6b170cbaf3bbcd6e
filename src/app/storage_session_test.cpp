/*
 * Runs the whole App against a temporary data folder to check what survives a restart and what
 * happens when the database file cannot be used. Run performs one start, optional work and
 * shutdown; calling it again with the same clock and folder acts as a restart. The tests then
 * compare engine timers, file modes, log text and file contents.
 */
#include "app/storage_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "common/test_support.h"
#include "engine/testing/fakes.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Ignores the window and event calls, so the app can run without a shell.
class NullContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override {}
};

class StorageSessionTest : public ::testing::Test {
 protected:
  // One program run: start-up, a few ticks' worth of work, shutdown.
  engine::EngineTimers Run(FakeClock& clock, const std::function<void(App&)>& during = {}) {
    App::Options opts;
    opts.data_dir = dir_.string();
    App app(clock, std::make_unique<engine::StubTracker>(), opts);
    NullContext ctx;
    app.startup(&ctx);
    // Calling an empty std::function would throw, so runs without extra work skip this.
    if (during) during(app);
    // Copied while the app is still running, before shutdown.
    const engine::EngineTimers timers = app.healthService().DebugTimers();
    app.shutdown(&ctx);
    return timers;
  }

  // Must stay above dir_, whose initialiser reads it.
  lumivane::testing::TempDir tmp_{"lv-store"};
  // The fixture does not create this folder, so the first test sees the mode that start-up gives
  // it.
  fs::path dir_ = tmp_.path() / "Lumivane";
  lumivane::testing::ScopedTimeZone tz_{"UTC"};
};

TEST_F(StorageSessionTest, RestartWithinMinutesRestoresTheDay) {
  // The database stamps its rows with the real time, so the engine's clock
  // starts there too.
  FakeClock clock(WallClock::now());
  const TimePoint first_start = clock.Now();
  Run(clock, [](App& app) { app.healthService().SetWorkHours(8, 17); });

  struct stat st {};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "lumivane.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Three minutes away: the last sitting break must still lie within 2 seconds of the first start.
  clock.Advance(3min);
  auto restored = Run(clock);
  EXPECT_LT(restored.LastSittingBreak - first_start, 2s)
      << "the sitting stint keeps running across a short restart";

  // Now 23 minutes after the first start, so a stint restarted in this run passes the 20-minute
  // check below, while a restored one would be near 0.
  clock.Advance(20min);
  std::string hours;
  auto away = Run(clock, [&](App& app) {
    hours = std::to_string(app.healthService().Profile().WorkStartHour) + "-" +
            std::to_string(app.healthService().Profile().WorkEndHour);
  });
  EXPECT_GT(away.LastSittingBreak - first_start, 20min) << "after 20 minutes away it restarts";
  EXPECT_EQ(hours, "8-17") << "the profile survives restarts";
}

TEST_F(StorageSessionTest, UnusableDatabaseFileIsLeftAloneAndTheProgramRunsInMemory) {
  fs::create_directories(dir_);
  const std::string junk(4096, 'x');
  // The temporary stream closes at the end of this statement, so the bytes are on file before the
  // app opens it.
  std::ofstream(dir_ / "lumivane.db", std::ios::binary) << junk;
  lumivane::testing::LogCapture logs;
  FakeClock clock(WallClock::now());
  Run(clock, [](App& app) {
    EXPECT_FALSE(app.HasStorage());
    EXPECT_TRUE(app.healthService().Running());
  });
  // Checked in two pieces because the error text between them varies.
  EXPECT_TRUE(logs.Contains("DB open failed ("));
  EXPECT_TRUE(logs.Contains("— running in-memory only"));
  std::ifstream in(dir_ / "lumivane.db", std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, junk) << "the user's file must never be overwritten";
}

}  // namespace
}  // namespace lumivane::app
