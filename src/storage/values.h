#pragma once

// How values are written to and read from the database: UTC RFC 3339 times
// with whole seconds, local calendar dates, NULL for unset times, random
// UUIDs for event ids, content-cluster lists as one comma-joined text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

namespace lumivane::storage {

// Local calendar date "YYYY-MM-DD" of an instant (process time zone).
std::string localDateString(TimePoint t);

// The local date `days` calendar days before the local date of `now`
// (calendar arithmetic, so a daylight-saving change does not shift it).
std::string LocalDateDaysAgo(TimePoint now, int days);

// NULL (nullopt) for an unset time, else its UTC RFC 3339 text.
std::optional<std::string> formatOptionalRFC3339(TimePoint t);

// The instant of an RFC 3339 text with any offset; unset for empty or
// unparsable text.
TimePoint parseOptionalRFC3339(std::string_view text);

// A random (version 4) UUID in canonical 36-character lower-case form, from
// the system's secure random source.
std::string NewUUID();

// Items trimmed of surrounding white space, empty items dropped, joined with
// "," (no spaces).
std::string JoinClusters(const std::vector<std::string>& items);
// Splits at ",", trims each piece and drops empty ones.
std::vector<std::string> SplitClusters(std::string_view text);

}  // namespace lumivane::storage
