#include "notifier/launch_backoff.h"

#include <gtest/gtest.h>

namespace lumivane::notifier {
namespace {

using namespace std::chrono_literals;

TEST(LaunchBackoff, DoublesWhileTheHelperKeepsEndingAndResetsAfterAHealthyRun) {
  LaunchBackoff b(2s, 60s);
  const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
  struct Step {
    std::chrono::seconds at;  // since t0
    bool healthy_before;      // the previous helper served a healthy while
    bool may_start;
    std::chrono::seconds want_delay;  // after starting (when allowed)
    bool want_changed;
  };
  const Step steps[] = {
      {0s, false, true, 0s, false},   // the first start
      {2s, false, true, 2s, true},    // it ended at once: the next waits 2 s
      {3s, false, false, 2s, false},  // too early
      {4s, false, true, 4s, true},     {8s, false, true, 8s, true},   {16s, false, true, 16s, true},
      {32s, false, true, 32s, true},   {64s, false, true, 60s, true},  // capped at a minute
      {124s, false, true, 60s, false},  // same step: nothing new to log
      {184s, true, true, 0s, false},    // that one served well: afresh
      {186s, false, true, 2s, true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at.count());
    if (s.healthy_before) b.Healthy();
    const auto now = t0 + s.at;
    ASSERT_EQ(b.MayStart(now), s.may_start);
    if (!s.may_start) continue;
    EXPECT_EQ(b.Started(now), s.want_changed);
    EXPECT_EQ(b.delay(), s.want_delay);
  }
}

}  // namespace
}  // namespace lumivane::notifier
