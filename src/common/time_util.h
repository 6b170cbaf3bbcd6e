#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace lumivane {

// Broken-down local time of an instant (process time zone, localtime_r).
// localtime_r keeps the zone it loaded first; see RefreshLocalTimeZone.
std::tm LocalTm(TimePoint t);

// Makes the local-time functions follow the time zone as it is now: a
// changed TZ, and with TZ unset a changed /etc/localtime (another file, or
// the same file rewritten: glibc compares its device, inode and modification
// time and reloads it). Cheap (one stat); call it once per tick.
//
// Threads: safe from any thread. It only calls tzset, which glibc
// serialises with localtime_r and mktime under one lock; it never changes
// the environment (setenv racing with getenv on other threads would be
// undefined). A TZ that names a file (":/etc/localtime") is followed when
// the value changes, not when that file is rewritten.
void RefreshLocalTimeZone();

// Local calendar date "YYYY-MM-DD".
std::string LocalDateString(TimePoint t);

// Local hour 0–23 and day of the year 1–366.
int LocalHour(TimePoint t);
int DayOfYear(TimePoint t);

// Both times set and on the same local calendar day.
bool SameLocalDay(TimePoint a, TimePoint b);

// Whole calendar days between the local dates of a and b (absolute value);
// 9999 when either is unset.
int CalendarDaysBetween(TimePoint a, TimePoint b);

// Outside the work hours [start, end) at the local hour of t; never when
// start == end. Hours may wrap midnight (start > end).
bool IsAfterHours(TimePoint t, int start_hour, int end_hour);

struct IsoWeek {
  int year = 0;
  int week = 0;
  bool operator==(const IsoWeek&) const = default;
};
IsoWeek IsoWeekOf(TimePoint t);

// "2026-01-05T01:10:00Z": the instant in UTC with whole seconds.
std::string FormatRFC3339(TimePoint t);
// "2026-03-02T08:30:00+07:00": the local wall time of t in whole seconds with
// the process time zone's offset.
std::string LocalRFC3339(TimePoint t);
// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; nullopt when malformed.
std::optional<TimePoint> ParseRFC3339(std::string_view text);

// Local midnight at the start of t's day.
TimePoint LocalMidnight(TimePoint t);

// The instant the local clock reads hour:minute on t's local date. On a
// daylight-saving day this is not LocalMidnight(t) plus the hours.
TimePoint LocalTimeOnDay(TimePoint t, int hour, int minute);

}  // namespace lumivane
