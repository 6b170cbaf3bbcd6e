#include "common/log.h"

#include <gtest/gtest.h>

#include "common/test_support.h"

namespace lumivane {
namespace {

using namespace std::chrono_literals;

// One peer's bad lines: the first ten of a minute are written, the rest are
// counted into one summary a minute while the flood goes on; other lines are
// not held back, and a quiet key starts afresh.
TEST(LogLimiter, WritesABurstThenOneSummaryAMinute) {
  LogLimiter limiter;
  const LogLimiter::TimePoint t0{};
  std::vector<std::string> summaries;
  int written = 0;
  for (int i = 0; i < 100000; ++i)
    written += limiter.Admit("bad line: %s", t0 + i * 500us, &summaries) ? 1 : 0;  // 50 s
  EXPECT_EQ(written, 10);
  EXPECT_TRUE(summaries.empty());
  EXPECT_TRUE(limiter.Admit("another line", t0 + 50s, &summaries));

  // The minute is over: the summary comes before the next line, and the
  // flood stays held back.
  EXPECT_FALSE(limiter.Admit("bad line: %s", t0 + 61s, &summaries));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], R"([log] 99990 more lines like "bad line: %s" left out in 60 s)");
  summaries.clear();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(limiter.Admit("bad line: %s", t0 + 90s, &summaries));
  EXPECT_TRUE(limiter.Admit("another line", t0 + 121s, &summaries));
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0], R"([log] 6 more lines like "bad line: %s" left out in 60 s)");

  // A minute without the line: it is written again.
  summaries.clear();
  EXPECT_TRUE(limiter.Admit("bad line: %s", t0 + 300s, &summaries));
  EXPECT_TRUE(summaries.empty());
}

// Through Logf: lines of one format share a limit whatever their arguments.
TEST(LogLimiter, LogfLimitsByFormat) {
  testing::LogCapture logs(/*rate_limited=*/true);
  for (int i = 0; i < 1000; ++i) Logf("[notifier] bad line from the helper: %d", i);
  Log("[notifier] helper connected");
  const auto lines = logs.Lines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[9], "[notifier] bad line from the helper: 9");
  EXPECT_EQ(lines[10], "[notifier] helper connected");
}

}  // namespace
}  // namespace lumivane
