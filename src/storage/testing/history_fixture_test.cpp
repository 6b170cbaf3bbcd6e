/*
 * Checks that history written to a database reads back correctly through the storage queries and
 * the engine's builders, in a zone with a clock change inside the period. One test reads generated
 * days back row by row; the other stores six events by hand and follows them through the hourly
 * grouping to the finished insight texts. The fixture gives each test its own migrated database
 * and local user.
 */
#include "storage/testing/history_fixture.h"

#include <gtest/gtest.h>

#include <map>

#include "common/test_support.h"
#include "common/time_util.h"
#include "engine/health_insights.h"
#include "engine/policy.h"
#include "storage/events_repo.h"
#include "storage/session_repo.h"
#include "storage/test_db.h"

namespace lumivane::storage::testing {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using lumivane::testing::TempDir;

// A database in Berlin time whose 90 days of history span the change to
// summer time on 2026-03-29.
class HistoryFixtureTest : public ::testing::Test {
 protected:
  HistoryFixtureTest() : clock_(LocalTime(2026, 4, 10, 12, 0)), cipher_(FixedMachine("m")) {}
  void SetUp() override {
    DBOptions o;
    o.clock = &clock_;
    o.cipher = &cipher_;
    auto db = DB::Open(dir_.File("lumivane.db"), o);
    ASSERT_TRUE(db) << db.error().message;
    db_ = std::move(*db);
    ASSERT_TRUE(Migrate(*db_));
    auto user = EnsureLocalUser(*db_);
    ASSERT_TRUE(user);
    user_ = user->ID;
  }

  // Must stay ahead of clock_: members are built in the order of declaration, and LocalTime in the
  // constructor has to see Berlin time.
  ScopedTimeZone tz_{"Europe/Berlin"};
  TempDir dir_;
  FakeClock clock_;
  FieldCipher cipher_;
  // Declared after the folder, clock and cipher, so it is destroyed before them; the options
  // handed to Open point at the last two.
  std::unique_ptr<DB> db_;
  std::string user_;
};

TEST_F(HistoryFixtureTest, NinetyDaysReadBackNewestFirstWithWeekendGaps) {
  HistoryFixtureOptions o;
  o.days = 90;
  o.today = clock_.Now();
  auto written = WriteHistoryFixture(*db_, user_, o);
  ASSERT_TRUE(written) << written.error().message;
  // Twelve full weeks give 60 weekdays; the six days left, Saturday 10 to Thursday 15 January, add
  // 4.
  EXPECT_EQ(written->day_rows, 64) << "90 days back from a Friday hold 64 weekdays";

  auto rows = LoadRecentDailyHealthStats(*db_, user_, 30);
  ASSERT_TRUE(rows);
  // The limit counts rows, not calendar days: 30 weekday rows reach back from 9 April to 27
  // February and so cover both sides of the clock change.
  ASSERT_EQ(rows->size(), 30u);
  EXPECT_EQ(rows->front().StatDate, "2026-04-09");
  for (size_t i = 0; i < rows->size(); ++i) {
    const auto& d = (*rows)[i];
    SCOPED_TRACE(d.StatDate);
    if (i > 0) {
      // Dates written as YYYY-MM-DD sort as text in calendar order.
      EXPECT_LT(d.StatDate, (*rows)[i - 1].StatDate);
    }
    const int wday =
        LocalTm(LocalTime(std::stoi(d.StatDate.substr(0, 4)), std::stoi(d.StatDate.substr(5, 2)),
                          std::stoi(d.StatDate.substr(8, 2)), 12))
            .tm_wday;
    EXPECT_NE(wday, 0);
    EXPECT_NE(wday, 6);
    // Every completed countdown lands on its own local date, also on both
    // sides of the clock change.
    EXPECT_EQ(d.MovementBreakCount + d.EyeBreakCount, d.CompletedBreakCount);
    // Holds because events_per_day was left at 0, which makes one event per shown reminder.
    EXPECT_EQ(d.ResponseEventCount, d.ReminderShownCount);
    const auto entry = engine::buildHealthHistoryEntry("en-US", d);
    EXPECT_LE(entry.AcceptanceRate, 100);
    EXPECT_LE(entry.SuccessRate, 100);
    EXPECT_GE(entry.Score, 0);
    EXPECT_LE(entry.Score, 100);
  }
}

TEST_F(HistoryFixtureTest, TrendsBucketByLocalHourAcrossTheClockChange) {
  // 08:30 UTC is 09:30 in winter and 10:30 in summer time.
  const TimePoint winter = *ParseRFC3339("2026-03-27T08:30:00Z");
  const TimePoint summer = *ParseRFC3339("2026-03-30T08:30:00Z");
  int seq = 0;
  for (TimePoint t : {winter, winter, winter, summer, summer, summer}) {
    model::BreakResponseEvent e;
    e.ID = "ev" + std::to_string(++seq);
    e.UserID = user_;
    e.BreakType = "eye";
    e.PromptDate = LocalDateString(t);
    e.HourBucket = engine::breakLearningHourBucket(t);
    e.ShownAt = t;
    ASSERT_TRUE(CreateBreakResponseEvent(*db_, e));
    // Only the summer events are accepted, which gives the later bucket 3 of 3, the 100% expected
    // below, and the earlier one none.
    if (t == summer) {
      ASSERT_TRUE(RecordBreakResponseAction(*db_, e.ID, "accept", "", 3, t));
    }
  }
  auto groups = LoadHourlyBreakPatterns(*db_, user_, 30);
  ASSERT_TRUE(groups) << groups.error().message;
  std::map<std::string, int> shown;
  // Several groups may share a bucket, so their counts are added up.
  for (const auto& g : *groups) shown[g.HourBucket] += g.ShownCount;
  // Bucketing by UTC hour would put all six events into "08-10".
  EXPECT_EQ(shown, (std::map<std::string, int>{{"08-10", 3}, {"10-12", 3}}));

  const auto trends = engine::buildAnalyticsTrends("en-US", *groups, 30, "now");
  EXPECT_EQ(trends.TotalEvents, 6);
  EXPECT_EQ(trends.Insights,
            (std::vector<std::string>{"Eye strain peaks at 8:00–10:00",
                                      "Best break acceptance at 10:00–12:00 (100%)"}));
}

}  // namespace
}  // namespace lumivane::storage::testing
