/*
 * Prunes one user's old break response events and rarely shown arms in a single transaction.
 * RunMaintenance supplies the current time and runMaintenanceAt does the work, so a caller can
 * also fix the time itself.
 */
#include "storage/maintenance.h"

#include <algorithm>

#include "common/time_util.h"

namespace lumivane::storage {
namespace {

constexpr auto kDay = std::chrono::hours(24);

// One delete inside the maintenance transaction; the rows it removed.
Result<int> deleteOlderThan(Conn& c, const char* sql, std::initializer_list<Param> args) {
  return c.Exec(sql, args);
}

}  // namespace

// Zero and negative settings take the default before the clamp; otherwise 0 would become 30
// instead of 90.
int ClampRetentionDays(int r) {
  if (r <= 0) return 90;
  return std::clamp(r, 30, 365);
}

Result<MaintenanceResult> runMaintenanceAt(DB& db, const std::string& user_id, int retention_days,
                                           TimePoint now) {
  if (user_id.empty()) return MaintenanceResult{};
  const int r = ClampRetentionDays(retention_days);
  // UTC text compares in time order with the stored column values.
  const std::string event_cutoff = FormatRFC3339(now - r * kDay);
  // Arms are kept at least 180 days: r = 30 gives max(60, 180) = 180, r = 120 gives 240.
  const std::string arm_cutoff = FormatRFC3339(now - std::max(2 * r, 180) * kDay);

  auto result = db.Run([&](Conn& c) -> Result<MaintenanceResult> {
    if (auto st = c.Begin(); !st) return Wrap("begin maintenance tx", st.error());
    MaintenanceResult out;
    auto events =
        deleteOlderThan(c, "DELETE FROM break_response_events WHERE user_id = ? AND shown_at < ?",
                        {user_id, event_cutoff});
    // The connection outlives this call, so each failure path ends the transaction before
    // returning.
    if (!events) {
      c.Rollback();
      return Wrap("prune break response events", events.error());
    }
    out.BreakEventsDeleted = *events;
    auto arms = deleteOlderThan(
        c, "DELETE FROM bandit_arms WHERE user_id = ? AND updated_at < ? AND total_shown <= 3",
        {user_id, arm_cutoff});
    if (!arms) {
      c.Rollback();
      return Wrap("prune stale bandit arms", arms.error());
    }
    out.BanditArmsDeleted = *arms;
    if (auto st = c.Commit(); !st) {
      c.Rollback();
      return Wrap("commit maintenance tx", st.error());
    }
    (void)c.Exec("PRAGMA optimize");
    // The deletions are committed by now, so the result of the optimize step is dropped rather
    // than reported as a failed run.
    return out;
  });
  return result;
}

Result<MaintenanceResult> RunMaintenance(DB& db, const std::string& user_id, int retention_days) {
  return runMaintenanceAt(db, user_id, retention_days, db.Now());
}

}  // namespace lumivane::storage
