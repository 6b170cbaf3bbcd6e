#include "platform/tracker/power_watcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/concurrency.h"
#include "common/test_support.h"
#include "platform/tracker/test_helpers.h"

namespace lumivane::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Polls the watcher until a wake can be consumed, up to a generous deadline.
bool WaitForWake(PowerWatcher& watcher, int64_t* sleep_ms, int64_t* wake_ms) {
  auto deadline = SteadyClock::now() + seconds(20);
  Signal never;
  while (SteadyClock::now() < deadline) {
    if (watcher.ConsumeWakeEvent(sleep_ms, wake_ms) == 1) return true;
    never.WaitFor(milliseconds(5));
  }
  return false;
}

TEST(PowerWatcher, PrepareForSleepFromLogindReachesTheProbe) {
  testing::PrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << "dbus-daemon is not available";
  PowerWatcher watcher(bus.address());
  watcher.Start();
  watcher.Start();  // harmless
  ASSERT_TRUE(watcher.WaitUntilWatching(seconds(20)));

  // A client that does not own logind's name cannot fake a wake.
  testing::LogindStandIn impostor(bus.address(), false);
  ASSERT_TRUE(impostor.EmitPrepareForSleep(false));

  testing::LogindStandIn logind(bus.address(), true);
  ASSERT_TRUE(logind.owns_name());
  const int64_t before =
      std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  ASSERT_TRUE(logind.EmitPrepareForSleep(true));
  ASSERT_TRUE(logind.EmitPrepareForSleep(false));

  int64_t sleep_ms = 0, wake_ms = 0;
  ASSERT_TRUE(WaitForWake(watcher, &sleep_ms, &wake_ms));
  EXPECT_EQ(watcher.SignalsSeen(), 2u);
  EXPECT_GE(sleep_ms, before);
  EXPECT_GE(wake_ms, sleep_ms);
  // One wake is consumed once.
  EXPECT_EQ(watcher.ConsumeWakeEvent(&sleep_ms, &wake_ms), 0);
}

TEST(PowerWatcher, WakeIsConsumedOnceAmongConcurrentCallers) {
  PowerWatcher watcher("unused");
  watcher.OnPrepareForSleep(true);
  watcher.OnPrepareForSleep(false);
  std::atomic<int> taken{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      int64_t s = 0, w = 0;
      taken += watcher.ConsumeWakeEvent(&s, &w);
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(taken.load(), 1);
}

TEST(PowerWatcher, WithoutABusSaysSoAndStaysQuiet) {
  lumivane::testing::LogCapture log;
  PowerWatcher watcher("unix:path=/nonexistent/lumivane-test-bus");
  watcher.Start();
  EXPECT_FALSE(watcher.WaitUntilWatching(seconds(20)));
  EXPECT_EQ(watcher.state(), PowerWatcher::State::kNoBus);
  EXPECT_TRUE(log.Contains("[tracker] no system bus: sleep and wake seen only as sampler gaps"));
  int64_t s = 0, w = 0;
  EXPECT_EQ(watcher.ConsumeWakeEvent(&s, &w), 0);
}

}  // namespace
}  // namespace lumivane::platform
