#pragma once

// The health engine's persisted day, the daily statistics, the two alert
// logs, the preferred-break profile and the recommendation log.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/records.h"
#include "storage/db.h"

namespace lumivane::storage {

// The stored session. No row: zero counters with both last-break times set
// to now. An unparsable last-break time reads as now; the optional times
// read as unset when NULL, empty or unparsable. Error: "load health
// session: ...".
Result<model::HealthSession> LoadHealthSession(DB& db, const std::string& user_id);
// Inserts or replaces all columns; unset optional times are stored as NULL;
// `updated_at` is now (the record's own UpdatedAt is not used).
Status SaveHealthSession(DB& db, const std::string& user_id, const model::HealthSession& s);

// Writes the row of stat_date (local "YYYY-MM-DD"; the caller's day, not the
// day the write happens to land on). Counts are the day's totals; each
// stored count (active minutes included) becomes the larger of the stored
// and the given value, so a row is never lowered. The wellness score and the
// mean latency are replaced. break_count = completed_break_count = stand +
// eye breaks.
Status UpsertDailyStats(DB& db, const std::string& user_id, const std::string& stat_date,
                        int active_minutes, int stand_count, int eye_break_count, int water_count,
                        int shown_count, int accept_count, double wellness_score,
                        double avg_accept_latency_sec, int ignore_count, int suppressed_count);

// The stored columns of one date's row (YYYY-MM-DD), or nullopt when the
// user has none for that date. The engine restores the water count and the
// reminder counters from it on a same-day restart, so a restart never lowers
// a stored count. The four derived counts (movement, eye, responses,
// successes) are left 0.
Result<std::optional<model::DailyHealthStat>> LoadDailyStatsForDate(DB& db,
                                                                    const std::string& user_id,
                                                                    const std::string& date);

// The most days the history reads at once: ten years.
inline constexpr int kMaxHistoryDays = 3660;

// Up to `limit` days (7 when limit <= 0), newest first, with completed
// movement and eye breaks counted from the recommendation log and response
// events and successes from the break response events of each date. The
// cost follows `limit`, not the history stored. A limit above
// kMaxHistoryDays is an error: "load recent daily health stats: at most
// 3660 days can be read, not N".
Result<std::vector<model::DailyHealthStat>> LoadRecentDailyHealthStats(DB& db,
                                                                       const std::string& user_id,
                                                                       int limit);

// Write-only alert logs; each row gets a new random UUID.
Status LogSittingAlert(DB& db, const std::string& user_id, int sitting_minutes,
                       const std::string& risk_level);
Status LogEyeAlert(DB& db, const std::string& user_id, int screen_minutes,
                   const std::string& strain_level);

// The preferred break; NULL reads as empty or 0; no row gives an empty one.
Result<model::BehaviorProfile> LoadBehaviorProfile(DB& db, const std::string& user_id);
Status SaveBehaviorProfile(DB& db, const std::string& user_id, const std::string& break_type,
                           int duration_seconds, int steps);

// Inserts a recommendation with a new UUID and returns the id.
Result<std::string> CreateRecommendation(DB& db, const std::string& user_id,
                                         const std::string& trigger_reason,
                                         const std::string& suggested_type,
                                         const std::string& quantity_unit, double quantity,
                                         const std::string& output_mode, bool shown);
// Logs one answer to a recommendation ("accept", "ignore", "complete",
// "skip"); action_time is now.
Status AddRecommendationAction(DB& db, const std::string& recommendation_id,
                               const std::string& action_type, const std::string& action_value);

}  // namespace lumivane::storage
