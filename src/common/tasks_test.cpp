/*
 * Exercises the task runners with real threads: contained exceptions, release of captures, job
 * order and shutdown. Log lines are checked through a capture sink, and completion is awaited with
 * WaitIdle, Drain or a Signal rather than a fixed sleep.
 */
#include "common/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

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
  // All six tasks share one count, so a thrown exception that missed the decrement would leave
  // WaitIdle waiting until its timeout.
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
      // Long enough that a count lowered before the release would let WaitIdle return with
      // released still false.
      std::this_thread::sleep_for(200ms);
      released->store(true);
    }
  };
  std::atomic<bool> released{false};
  TaskGroup group;
  // The closure owns the only reference, so the flag is set when the task's function is dropped,
  // not when its body ends.
  group.Run("holder", [held = std::make_shared<SlowRelease>(&released)] { (void)held; });
  ASSERT_TRUE(group.WaitIdle(10s));
  EXPECT_TRUE(released.load());
}

TEST(Tasks, SerialExecutorKeepsOrderAndRunsAfterShutdown) {
  SerialExecutor exec;
  std::vector<int> seen;
  // seen has no lock: the worker alone writes it until Drain returns, and the executor's mutex
  // orders those writes before the reads here.
  for (int i = 0; i < 100; ++i) exec.Post([&, i] { seen.push_back(i); });
  ASSERT_TRUE(exec.Drain(10s));
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  exec.Shutdown();
  exec.Post([&] { seen.push_back(100); });  // runs inline, never lost
  EXPECT_EQ(seen.back(), 100);
}

int ThreadsOfThisProcess() {
  int n = 0;
  // Linux lists one entry per thread of the process in this folder.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Waiting jobs cost no threads; due jobs run in the order of their times on
// the one thread, a throwing job included; Shutdown drops the rest unrun and
// releases what they hold.
TEST(Tasks, TimerQueueRunsDueJobsOnOneThreadAndDropsTheRestAtShutdown) {
  testing::LogCapture logs;
  TimerQueue timers;
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  Signal done;
  auto record = [&](int i) {
    // i is copied because record's parameter is gone when the job runs; the test's own locals are
    // used by reference.
    return [&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      if (order.size() == 3) done.Close();
    };
  };
  const int before = ThreadsOfThisProcess();
  auto held = std::make_shared<int>(0);
  for (int i = 0; i < 3000; ++i)
    ASSERT_TRUE(timers.Schedule("success_check", 1h, [held] { ADD_FAILURE() << "ran"; }));
  EXPECT_EQ(timers.Pending(), 3000u);
  EXPECT_LE(ThreadsOfThisProcess(), before + 1);

  ASSERT_TRUE(timers.Schedule("third", 30ms, record(3)));
  ASSERT_TRUE(timers.Schedule("boom", 10ms, [] { throw std::runtime_error("bad job"); }));
  ASSERT_TRUE(timers.Schedule("second", 20ms, record(2)));
  // Scheduled last but due first: the order checked below comes from due times, not from the order
  // of the calls.
  ASSERT_TRUE(timers.Schedule("first", 0ms, record(1)));
  ASSERT_TRUE(done.WaitFor(10s));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_EQ(threads[1], threads[2]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
  }
  EXPECT_TRUE(logs.Contains("async panic [boom]: bad job"));

  // One reference here and one in each of the 3000 waiting jobs; Shutdown must bring it back to 1.
  EXPECT_EQ(held.use_count(), 3001);
  timers.Shutdown();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(timers.Pending(), 0u);
  EXPECT_FALSE(timers.Schedule("late", 0ms, record(4)));
}

}  // namespace
}  // namespace lumivane
