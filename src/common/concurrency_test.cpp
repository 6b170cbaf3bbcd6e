/*
 * Tests the waiting primitives with real threads: short timeouts where nothing should arrive, and
 * ten-second ones that only a failure would use up.
 */
#include "common/concurrency.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumivane {
namespace {

using namespace std::chrono_literals;

TEST(Concurrency, WaitAnyReportsFirstReadyOrTimeout) {
  Signal a, b;
  EXPECT_EQ(WaitAny(SteadyClock::now() + 20ms, {&a, &b}), -1);
  std::thread closer([&] { b.Close(); });
  EXPECT_EQ(WaitAny(SteadyClock::now() + 10s, {&a, &b}), 1);
  closer.join();
  a.Close();
  // Both are closed by now, so the lower index wins over the one closed first.
  EXPECT_EQ(WaitAny(SteadyClock::now() + 10s, {&a, &b}), 0);
  EXPECT_TRUE(a.WaitFor(0ms));
}

TEST(Concurrency, MailboxHoldsOneValue) {
  Mailbox<int> box;
  EXPECT_TRUE(box.TryPut(1));
  EXPECT_FALSE(box.TryPut(2));
  // Put replaces the 1 still held, whereas TryPut above refused; the next take gives 3 and leaves
  // the box empty.
  box.Put(3);
  EXPECT_EQ(box.TryTake(), 3);
  EXPECT_EQ(box.TryTake(), std::nullopt);
  EXPECT_EQ(box.Take(SteadyClock::now() + 10ms), std::nullopt);
  std::thread producer([&] { box.Put(7); });
  EXPECT_EQ(box.Take(SteadyClock::now() + 10s), 7);
  producer.join();
}

TEST(Concurrency, ManyWaitersAllWake) {
  Signal stop;
  std::vector<std::thread> threads;
  std::atomic<int> woke{0};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (stop.WaitFor(10s)) ++woke;
    });
  stop.Close();
  for (auto& t : threads) t.join();
  EXPECT_EQ(woke, 8);
}

}  // namespace
}  // namespace lumivane
