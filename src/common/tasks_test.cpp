#include "common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

#include "common/test_support.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

TEST(Tasks, RunContainedLogsAndContainsFailure) {
  testing::LogCapture logs;
  EXPECT_FALSE(RunContained("break_alert_flow", [] { throw std::runtime_error("boom"); }));
  EXPECT_TRUE(RunContained("ok", [] {}));
  EXPECT_EQ(logs.Lines(), std::vector<std::string>{"async panic [break_alert_flow]: boom"});
}

TEST(Tasks, TaskGroupSurvivesThrowingTaskAndWaitsIdle) {
  testing::LogCapture logs;
  TaskGroup group;
  std::atomic<int> done{0};
  group.Run("info_notifier", [] { throw std::logic_error("bad state"); });
  for (int i = 0; i < 5; ++i) group.Run("n", [&] { ++done; });
  ASSERT_TRUE(group.WaitIdle(10s));
  EXPECT_EQ(done, 5);
  EXPECT_TRUE(logs.Contains("async panic [info_notifier]: bad state"));
}

TEST(Tasks, WaitIdleReturnsOnlyAfterWhatATaskHeldIsGone) {
  // A capture whose release is slow: the waiter may free what it points to
  // as soon as WaitIdle returns, so it must be gone by then.
  struct SlowRelease {
    explicit SlowRelease(std::atomic<bool>* r) : released(r) {}
    std::atomic<bool>* released;
    ~SlowRelease() {
      std::this_thread::sleep_for(200ms);
      released->store(true);
    }
  };
  std::atomic<bool> released{false};
  TaskGroup group;
  group.Run("holder", [held = std::make_shared<SlowRelease>(&released)] { (void)held; });
  ASSERT_TRUE(group.WaitIdle(10s));
  EXPECT_TRUE(released.load());
}

TEST(Tasks, SerialExecutorKeepsOrderAndRunsAfterShutdown) {
  SerialExecutor exec;
  std::vector<int> seen;
  for (int i = 0; i < 100; ++i) exec.Post([&, i] { seen.push_back(i); });
  ASSERT_TRUE(exec.Drain(10s));
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  exec.Shutdown();
  exec.Post([&] { seen.push_back(100); });  // runs inline, never lost
  EXPECT_EQ(seen.back(), 100);
}

}  // namespace
}  // namespace lumivane
