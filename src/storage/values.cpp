/*
 * Converts between values in memory and the text stored in the database. Times and cluster lists
 * each have a writing and a reading function that undo each other, with an unset time standing for
 * a missing value. A cluster name that holds a comma does not survive the round trip: it comes
 * back as several items.
 */
#include "storage/values.h"

#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <random>

#include "common/time_util.h"

namespace lumivane::storage {
namespace {

// The result points into the argument's characters, so it must not outlive them. Text of blanks
// alone gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string localDateString(TimePoint t) { return LocalDateString(t); }

std::string LocalDateDaysAgo(TimePoint now, int days) {
  std::tm tm = LocalTm(now);
  // May reach zero or below: 1 January less one day is day 0, which mktime turns into 31 December
  // of the year before.
  tm.tm_mday -= days;
  tm.tm_hour = 12;  // noon: never lands in a daylight-saving gap
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::mktime(&tm);  // normalises the date fields
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

std::optional<std::string> formatOptionalRFC3339(TimePoint t) {
  if (IsZero(t)) return std::nullopt;
  return FormatRFC3339(t);
}

TimePoint parseOptionalRFC3339(std::string_view text) {
  if (text.empty()) return TimePoint{};
  return ParseRFC3339(text).value_or(TimePoint{});
}

std::string NewUUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) {
    // The secure source failing is not recoverable input; fall back to the
    // OS entropy device through random_device rather than a time seed.
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  // These two bytes carry the version and variant bits: the third group starts with 4, the fourth
  // with 8, 9, a or b. The other 122 bits stay random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

std::string JoinClusters(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    const std::string_view t = TrimBlanks(item);
    if (t.empty()) continue;
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

std::vector<std::string> SplitClusters(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // `<=` also visits the empty piece at the end of the text, which is then dropped: "a, ,b," gives
  // "a" and "b".
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view piece = TrimBlanks(text.substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

}  // namespace lumivane::storage
