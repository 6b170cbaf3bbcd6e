#pragma once

// Generated history for tests, benchmarks and demonstrations: days of
// statistics with their completed breaks, and break response events spread
// over the working hours, written straight into a migrated database. The
// same options always give the same rows.

#include <cstdint>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "storage/db.h"

namespace lumivane::storage::testing {

struct HistoryFixtureOptions {
  // Days before `today` that get a row (today itself never does).
  int days = 90;
  // Saturdays and Sundays get no row and no events: gaps in the history.
  bool skip_weekends = true;
  // Break response events of each working day; 0: as many as the day's
  // shown reminders.
  int events_per_day = 0;
  uint32_t seed = 1;
  TimePoint today{};
};

struct HistoryFixtureSummary {
  int day_rows = 0;
  int events = 0;
};

// Writes the history for `user_id` (which must exist) in one transaction.
Result<HistoryFixtureSummary> WriteHistoryFixture(DB& db, const std::string& user_id,
                                                  const HistoryFixtureOptions& options);

}  // namespace lumivane::storage::testing
