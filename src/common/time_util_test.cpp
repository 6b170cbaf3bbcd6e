/*
 * Tests the local-date, working-hours, ISO week and RFC 3339 functions with fixed instants in
 * named time zones. Most cases build an instant with LocalTime under a ScopedTimeZone and compare
 * the result with a value worked out by hand. The last two tests change the zone while the process
 * runs and check that the local hour moves only after RefreshLocalTimeZone; the final one does so
 * in a forked child, which reports through its exit status.
 */
#include "common/time_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/test_support.h"

namespace lumivane {
namespace {

using testing::LocalTime;
using testing::ScopedTimeZone;

TEST(TimeUtil, SameDayAndCalendarDaysUseLocalDates) {
  // UTC+7: 23:30 local is 16:30 UTC; 00:30 local the next day is 17:30 UTC the
  // same UTC day. Local dates decide.
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  const TimePoint late = LocalTime(2026, 3, 10, 23, 30);
  const TimePoint after_midnight = LocalTime(2026, 3, 11, 0, 30);
  EXPECT_FALSE(SameLocalDay(late, after_midnight));
  EXPECT_TRUE(SameLocalDay(late, LocalTime(2026, 3, 10, 0, 0)));
  EXPECT_FALSE(SameLocalDay(late, TimePoint{}));
  EXPECT_EQ(CalendarDaysBetween(late, after_midnight), 1);
  EXPECT_EQ(CalendarDaysBetween(after_midnight, late), 1);
  // Only 37 hours apart, but two local dates: 2026 has no 29 February.
  EXPECT_EQ(CalendarDaysBetween(LocalTime(2026, 2, 27, 12), LocalTime(2026, 3, 1, 1)), 2);
  EXPECT_EQ(CalendarDaysBetween(TimePoint{}, late), 9999);
  EXPECT_EQ(LocalDateString(late), "2026-03-10");
  // 31 days of January plus 1; the count starts at 1, not at tm_yday's 0.
  EXPECT_EQ(DayOfYear(LocalTime(2026, 2, 1)), 32);
}

// The first pair is only 23 hours and 2 minutes apart yet spans two date changes, so dividing
// elapsed time by 24 hours would give 0.
TEST(TimeUtil, CalendarDaysAcrossDaylightSavingChange) {
  ScopedTimeZone tz("America/New_York");
  // 2026-03-08 has 23 hours in New York.
  EXPECT_EQ(CalendarDaysBetween(LocalTime(2026, 3, 7, 23, 59), LocalTime(2026, 3, 9, 0, 1)), 2);
  EXPECT_EQ(CalendarDaysBetween(LocalTime(2026, 3, 8, 0, 0), LocalTime(2026, 3, 8, 23, 59)), 0);
}

TEST(TimeUtil, AfterHours) {
  ScopedTimeZone tz("UTC");
  struct Case {
    int hour, start, end;
    bool want;
  };
  // Covers both edges of the half-open range: the start hour is work time and the end hour is not.
  // Equal hours switch the check off, and 22 to 6 wraps midnight, so 23 and 5 are work time while
  // 6 and 21 are not.
  const Case cases[] = {
      {10, 9, 18, false}, {18, 9, 18, true}, {8, 9, 18, true},   {9, 9, 18, false},
      {10, 0, 0, false},  {3, 9, 9, false},  {23, 22, 6, false}, {5, 22, 6, false},
      {6, 22, 6, true},   {12, 22, 6, true}, {21, 22, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::LocalTime(2026, 1, 5, c.hour).time_since_epoch().count());
    SCOPED_TRACE(std::to_string(c.hour) + " in " + std::to_string(c.start) + "-" +
                 std::to_string(c.end));
    // The half hour shows that just the hour counts: 18:30 is judged as 18.
    EXPECT_EQ(IsAfterHours(LocalTime(2026, 1, 5, c.hour, 30), c.start, c.end), c.want);
  }
}

TEST(TimeUtil, IsoWeek) {
  ScopedTimeZone tz("UTC");
  // 1 January 2027 is a Friday, so it still belongs to the last ISO week of 2026.
  EXPECT_EQ(IsoWeekOf(LocalTime(2027, 1, 1)), (IsoWeek{2026, 53}));
  EXPECT_EQ(IsoWeekOf(LocalTime(2026, 1, 1)), (IsoWeek{2026, 1}));
  // A Monday whose week holds 2 January 2025, a Thursday, so it already counts for 2025.
  EXPECT_EQ(IsoWeekOf(LocalTime(2024, 12, 30)), (IsoWeek{2025, 1}));
  EXPECT_EQ(IsoWeekOf(LocalTime(2026, 12, 15)), (IsoWeek{2026, 51}));
}

TEST(TimeUtil, Rfc3339) {
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  const TimePoint t = LocalTime(2026, 1, 5, 8, 10, 0) + std::chrono::milliseconds(750);
  EXPECT_EQ(FormatRFC3339(t), "2026-01-05T01:10:00Z");
  auto back = ParseRFC3339("2026-01-05T01:10:00Z");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, LocalTime(2026, 1, 5, 8, 10, 0));
  auto offset = ParseRFC3339("2026-01-05T08:10:00.5+07:00");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, LocalTime(2026, 1, 5, 8, 10, 0) + std::chrono::milliseconds(500));
  // These cover missing parts, a missing zone, month 13, text after the zone and a point without
  // digits. The last text has the 19 characters of a date and time, so it fails on its digits and
  // not on its length.
  for (const char* bad :
       {"", "2026-01-05", "2026-01-05T01:10:00", "2026-13-05T01:10:00Z", "2026-01-05T01:10:00Zjunk",
        "2026-01-05T01:10:00.Z", "not a time at all!!"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseRFC3339(bad));
  }
  // Instants beyond what a TimePoint holds are refused, not wrapped around.
  for (const char* far : {"9999-12-31T23:59:59Z", "2262-04-12T00:00:00Z", "0000-01-01T00:00:00Z",
                          "1677-09-21T00:00:00Z"}) {
    SCOPED_TRACE(far);
    EXPECT_FALSE(ParseRFC3339(far));
  }
  // Close to the upper limit, and with a fraction, which the formatted text drops.
  auto late = ParseRFC3339("2261-12-31T23:59:59.5Z");
  ASSERT_TRUE(late);
  EXPECT_EQ(FormatRFC3339(*late), "2261-12-31T23:59:59Z");
}

TEST(TimeUtil, LocalRfc3339CarriesTheZoneOffset) {
  struct Case {
    const char* tz;
    int hour;
    const char* want;
  };
  // St John's checks a negative offset with a half hour, where sign and minutes must both survive.
  const Case cases[] = {
      {"Asia/Ho_Chi_Minh", 8, "2026-03-02T08:30:05+07:00"},
      {"UTC", 23, "2026-03-02T23:30:05+00:00"},
      {"America/St_Johns", 0, "2026-03-02T00:30:05-03:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    ScopedTimeZone tz(c.tz);
    // The fraction of a second is dropped, not rounded.
    const TimePoint t = LocalTime(2026, 3, 2, c.hour, 30, 5) + std::chrono::milliseconds(999);
    EXPECT_EQ(LocalRFC3339(t), c.want);
    auto back = ParseRFC3339(LocalRFC3339(t));
    ASSERT_TRUE(back);
    // The parsed instant lacks the 999 ms because the text never carried them.
    EXPECT_EQ(*back, LocalTime(2026, 3, 2, c.hour, 30, 5));
  }
}

TEST(TimeUtil, RefreshFollowsTzWithoutAnyOtherReload) {
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  const TimePoint t = LocalTime(2026, 5, 4, 16, 30);  // 09:30 UTC
  EXPECT_EQ(LocalHour(t), 16);
  ::setenv("TZ", "Asia/Tokyo", 1);
  EXPECT_EQ(LocalHour(t), 16) << "localtime_r keeps the zone it loaded";
  RefreshLocalTimeZone();
  // t is a fixed instant, 09:30 UTC, which is 18:30 in Tokyo.
  EXPECT_EQ(LocalHour(t), 18);
  // 15:30 UTC is 00:30 on the 5th in Tokyo, but would be 22:30 on the 4th in the first zone, so
  // the date follows the refresh too.
  EXPECT_EQ(LocalDateString(t + hours(6)), "2026-05-05");
}

// The system zone: with TZ unset, /etc/localtime rewritten. Runs in a child
// with its own mount namespace, where a private file is mounted over
// /etc/localtime; skipped where namespaces are not allowed.
TEST(TimeUtil, RefreshFollowsTheSystemZone) {
  testing::TempDir dir;
  const std::string zone = dir.File("localtime");
  // Sets the modification time explicitly, because two copies made in quick succession could
  // otherwise carry times too close to tell apart, and glibc reloads on a changed time.
  auto copy_zone = [&](const char* name, time_t mtime) {
    std::error_code ec;
    std::filesystem::copy_file(std::string("/usr/share/zoneinfo/") + name, zone,
                               std::filesystem::copy_options::overwrite_existing, ec);
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    return !ec && ::utimensat(AT_FDCWD, zone.c_str(), times, 0) == 0;
  };
  ASSERT_TRUE(copy_zone("Etc/UTC", 1'700'000'000));
  const TimePoint t = WallClock::from_time_t(1'777'887'000);  // 2026-05-04 09:30 UTC

  // The mount namespace and the unset TZ stay in the child, so the other tests keep their
  // environment.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The mounts are made private first so that the bind mount does not spread to the parent's
    // namespace. Exit status 77 tells the parent to skip.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(zone.c_str(), "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
      ::_exit(77);
    ::unsetenv("TZ");
    RefreshLocalTimeZone();
    // Each failing step has its own status, so the parent's message shows where it stopped. _exit
    // leaves without running destructors or the rest of the test program.
    if (LocalHour(t) != 9) ::_exit(1);
    if (!copy_zone("Asia/Tokyo", 1'700'000'100)) ::_exit(2);
    if (LocalHour(t) != 9) ::_exit(3);  // not before a refresh
    RefreshLocalTimeZone();
    ::_exit(LocalHour(t) == 18 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace lumivane
