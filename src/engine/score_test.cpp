/*
 * Runs the score over a table of work times, break counts and intervals.
 */
#include "engine/score.h"

#include <gtest/gtest.h>

namespace lumivane::engine {
namespace {

TEST(HealthScore, Total) {
  struct Case {
    const char* name;
    int64_t secs;
    int stands, eyes, is, ie;
    int want;
  };
  // Ninety minutes expects 2 stands and 4 eye breaks, so 2 of each give 50 + 15 + 15 = 80. The
  // last row sums to 47.67 and is cut to 47.
  const Case cases[] = {
      {"under five minutes", 299, 0, 0, 45, 20, 50},
      {"ninety minutes", 90 * 60, 2, 2, 45, 20, 80},
      {"thirty minutes: one eye break expected", 30 * 60, 0, 0, 45, 20, 50 + 0 + 5},
      {"no breaks for four hours", 4 * 3600, 0, 0, 45, 20, 20},
      {"everything and more", 9 * 3600, 50, 50, 45, 20, 100},
      {"unset intervals count as 45 and 20", 90 * 60, 2, 2, 0, 0, 80},
      {"fractions truncate", 100 * 60, 1, 1, 45, 20, 25 + 6 + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(totalHealthScore(c.secs, c.stands, c.eyes, c.is, c.ie), c.want);
  }
}

}  // namespace
}  // namespace lumivane::engine
