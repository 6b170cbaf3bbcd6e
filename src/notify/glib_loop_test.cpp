#include "notify/glib_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace lumivane::notify {
namespace {

using namespace std::chrono_literals;

TEST(GlibTimers, StepsFitWhatGlibCanCount) {
  const std::chrono::milliseconds max(4294967295LL);
  EXPECT_EQ(TimerStep(-5ms), 0ms);
  EXPECT_EQ(TimerStep(1500ms), 1500ms);
  EXPECT_EQ(TimerStep(max), max);
  EXPECT_EQ(TimerStep(max + 1ms), max);
  EXPECT_EQ(TimerStep(std::chrono::seconds(2147483647)), max);
}

// 4,294,968 s is 4,294,968,000 ms: counted in 32 bits that is 704 ms, and a
// card meant to stay for weeks would close in under a second.
TEST(GlibTimers, AVeryLongTimerDoesNotFireEarly) {
  GlibTimerSource timers;
  bool long_fired = false, marker_fired = false;
  timers.After(std::chrono::seconds(4294968), [&] { long_fired = true; });
  timers.After(1200ms, [&] { marker_fired = true; });
  while (!marker_fired) g_main_context_iteration(nullptr, TRUE);
  EXPECT_FALSE(long_fired);
}

}  // namespace
}  // namespace lumivane::notify
