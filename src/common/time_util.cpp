/*
 * Converts between TimePoint instants, local calendar fields and RFC 3339 text. The local answers
 * all start from LocalTm, which floors to a whole second and calls localtime_r with the zone the C
 * library holds; RefreshLocalTimeZone reloads that shared zone. Day differences use the day
 * numbers of DaysFromCivil, which also gives ParseRFC3339 its UTC seconds without the process
 * zone. LocalTimeOnDay goes back from local fields to an instant through mktime.
 */
#include "common/time_util.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace lumivane {

void RefreshLocalTimeZone() { tzset(); }

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so a leap day comes last in the
  // counted year.
  y -= m <= 2;
  // The - 399 makes the division round down for negative years, which keeps yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March. For 1970-01-01 the shifted month is 10, so this is (1530 + 2) / 5 + 0 =
  // 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 has era 4 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

long LocalDayNumber(TimePoint t) {
  std::tm tm = LocalTm(t);
  return DaysFromCivil(tm.tm_year + 1900L, static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday));
}

// Reads exactly n digits at pos. ok is only ever cleared here, so a caller can read several fields
// and test it once.
int Digits(std::string_view s, size_t pos, size_t n, bool* ok) {
  int v = 0;
  if (pos + n > s.size()) {
    *ok = false;
    return 0;
  }
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') {
      *ok = false;
      return 0;
    }
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

}  // namespace

std::tm LocalTm(TimePoint t) {
  // Half a second before the epoch truncates to 0, which is later than t, so secs becomes -1.
  std::time_t secs = WallClock::to_time_t(t);
  // to_time_t truncates toward zero; keep floor semantics for instants before
  // a whole second so that local-day math stays consistent.
  if (WallClock::from_time_t(secs) > t) --secs;
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

std::string LocalDateString(TimePoint t) {
  std::tm tm = LocalTm(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

int LocalHour(TimePoint t) { return LocalTm(t).tm_hour; }

int DayOfYear(TimePoint t) { return LocalTm(t).tm_yday + 1; }

bool SameLocalDay(TimePoint a, TimePoint b) {
  if (IsZero(a) || IsZero(b)) return false;
  std::tm x = LocalTm(a), y = LocalTm(b);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

int CalendarDaysBetween(TimePoint a, TimePoint b) {
  if (IsZero(a) || IsZero(b)) return 9999;
  // Subtracting dates rather than dividing hours by 24 counts a 23-hour day as one day.
  return static_cast<int>(std::labs(LocalDayNumber(a) - LocalDayNumber(b)));
}

bool IsAfterHours(TimePoint t, int start_hour, int end_hour) {
  if (start_hour == end_hour) return false;
  const int h = LocalHour(t);
  if (start_hour < end_hour) return h >= end_hour || h < start_hour;
  return h < start_hour && h >= end_hour;
}

IsoWeek IsoWeekOf(TimePoint t) {
  std::tm tm = LocalTm(t);
  char buf[16];
  // %G is the year the ISO week belongs to, which can differ from the calendar year around 1
  // January.
  std::strftime(buf, sizeof buf, "%G %V", &tm);
  IsoWeek w;
  std::sscanf(buf, "%d %d", &w.year, &w.week);
  return w;
}

std::string FormatRFC3339(TimePoint t) {
  std::time_t secs = WallClock::to_time_t(t);
  if (WallClock::from_time_t(secs) > t) --secs;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string LocalRFC3339(TimePoint t) {
  const std::tm tm = LocalTm(t);
  char buf[40];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
  // strftime gives "+0700"; RFC 3339 wants "+07:00".
  if (n < 5) return std::string(buf, n);
  return std::string(buf, n - 2) + ":" + std::string(buf + n - 2, 2);
}

std::optional<TimePoint> ParseRFC3339(std::string_view s) {
  bool ok = true;
  const int year = Digits(s, 0, 4, &ok);
  const int month = Digits(s, 5, 2, &ok);
  const int day = Digits(s, 8, 2, &ok);
  const int hour = Digits(s, 11, 2, &ok);
  const int minute = Digits(s, 14, 2, &ok);
  const int second = Digits(s, 17, 2, &ok);
  // ok is tested first: with the seconds read, s has at least 19 characters and these indexes
  // exist.
  if (!ok || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  size_t pos = 19;
  long long nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are skipped, since nanos holds no finer part.
      if (n < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++n;
      }
      ++pos;
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".5" gives 5, then eight more zeros.
    for (; n < 9; ++n) nanos *= 10;
  }
  if (pos >= s.size()) return std::nullopt;
  long offset_sec = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    const int sign = s[pos] == '-' ? -1 : 1;
    const int oh = Digits(s, pos + 1, 2, &ok);
    const int om = Digits(s, pos + 4, 2, &ok);
    if (!ok || pos + 3 >= s.size() || s[pos + 3] != ':' || oh > 23 || om > 59) return std::nullopt;
    // East of UTC is positive and is subtracted below: 08:10+07:00 becomes 01:10 UTC.
    offset_sec = sign * (oh * 3600L + om * 60L);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  const long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  const long long secs = days * 86400LL + hour * 3600LL + minute * 60LL + second - offset_sec;
  // A TimePoint counts nanoseconds in 64 bits (about the years 1678 to
  // 2261); a text outside that range names no instant the program can hold.
  constexpr long long kMaxSecs =
      std::chrono::duration_cast<std::chrono::seconds>(Duration::max()).count() - 1;
  if (secs > kMaxSecs || secs < -kMaxSecs) return std::nullopt;
  return TimePoint{} + std::chrono::duration_cast<Duration>(std::chrono::seconds(secs) +
                                                            std::chrono::nanoseconds(nanos));
}

TimePoint LocalMidnight(TimePoint t) { return LocalTimeOnDay(t, 0, 0); }

TimePoint LocalTimeOnDay(TimePoint t, int hour, int minute) {
  std::tm tm = LocalTm(t);
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies at the new time; the flag copied from t
  // may not hold there.
  tm.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&tm));
}

}  // namespace lumivane
