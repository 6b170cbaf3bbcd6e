#pragma once

// Retention: removes old learning data once per start.

#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "storage/db.h"

namespace lumivane::storage {

struct MaintenanceResult {
  int BreakEventsDeleted = 0;
  int BanditArmsDeleted = 0;
};

// Deletes the user's break response events shown more than r days ago and
// the arms untouched for max(2r, 180) days that were shown at most 3 times,
// where r is `retention_days` clamped to [30, 365] (0 or less means 90).
// Both deletions commit together or not at all; "PRAGMA optimize" follows.
// An empty user id does nothing.
Result<MaintenanceResult> RunMaintenance(DB& db, const std::string& user_id, int retention_days);
Result<MaintenanceResult> runMaintenanceAt(DB& db, const std::string& user_id, int retention_days,
                                           TimePoint now);

// The retention actually used for a stored setting.
int ClampRetentionDays(int retention_days);

}  // namespace lumivane::storage
