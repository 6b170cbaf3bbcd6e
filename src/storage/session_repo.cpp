/*
 * Stores and reads per-user health sessions, daily statistics, alert events, break preferences and
 * recommendations, with SQL run on the connection that DB::Run passes to each lambda. Times taken
 * from c.Now() are written as RFC 3339 text, and stored counters are brought into fixed ranges as
 * they are read back. A recommendation is created first, its returned id then ties logged actions
 * to it, and the daily history joins the two to count completed breaks. Failures come back as
 * Result or Status values, while a missing row is a normal outcome: a default object, an empty
 * optional or an empty list.
 */
#include "storage/session_repo.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "common/log.h"
#include "common/time_util.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// The engine adds to and multiplies the counters it restores; a damaged row
// holding a negative or huge number reads as the nearest sane count.
constexpr int64_t kMaxStoredCount = 1'000'000;

// With these bounds a stored -3 reads as 0 and a stored 5,000,000 reads as 1,000,000. The limit
// applies on reading; the write functions below bind their numbers as given.
int Count(const Stmt& r, int col) { return r.IntIn(col, 0, kMaxStoredCount); }

// Seconds in a day: the longest sane break and answer latency.
constexpr int kDaySeconds = 86'400;

// The order is a contract with ScanDaily, which reads by position 0 to 11, so a column added or
// moved here must be moved there too. Queries must alias daily_stats as d.
// LoadRecentDailyHealthStats appends two columns of its own and reads them at 12 and 13, which
// also shift if this list grows.
constexpr const char kSelectDailyColumns[] =
    "d.stat_date, d.active_minutes, d.break_count, d.completed_break_count, d.water_count, "
    "d.longest_session_minutes, d.reminder_shown_count, d.reminder_accept_count, "
    "d.reminder_ignore_count, d.reminder_suppressed_count, d.avg_accept_latency_sec, "
    "d.wellness_score";

// Reads the columns of kSelectDailyColumns, starting at column 0.
model::DailyHealthStat ScanDaily(const Stmt& r) {
  // Fills just the fields backed by this column list. The response, success, movement and eye
  // break counts keep their defaults until LoadRecentDailyHealthStats sets them.
  model::DailyHealthStat d;
  d.StatDate = r.Text(0);
  d.ActiveMinutes = Count(r, 1);
  d.BreakCount = Count(r, 2);
  d.CompletedBreakCount = Count(r, 3);
  d.WaterCount = Count(r, 4);
  d.LongestSessionMinutes = Count(r, 5);
  d.ReminderShownCount = Count(r, 6);
  d.ReminderAcceptCount = Count(r, 7);
  d.ReminderIgnoreCount = Count(r, 8);
  d.ReminderSuppressedCount = Count(r, 9);
  // The engine multiplies the latency back into a whole-second total.
  d.AvgAcceptLatencySec = r.RealIn(10, 0, kDaySeconds, 0);
  // The score is held to a scale of 0 to 100.
  d.WellnessScore = r.RealIn(11, 0, 100, 0);
  return d;
}

}  // namespace

// Restores the saved session of one user, or a fresh one if nothing has been saved. A missing row
// is a success, so callers need no special case for a first run; an error means that the query
// itself failed.
Result<model::HealthSession> LoadHealthSession(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Result<model::HealthSession> {
    auto stmt = c.Prepare(
        "SELECT stand_count, eye_break_count, total_work_seconds, last_sitting_break, "
        "last_eye_break, last_sitting_alert_at, last_eye_alert_at, eye_ignore_count, "
        "sitting_ignore_count, stress_ignore_count, water_ignore_count, water_streak_days, "
        "water_week_year, water_week_num, water_week_total, last_water_break, "
        "last_water_alert_at, last_stress_alert_at, water_first_today, updated_at "
        "FROM health_session WHERE user_id = ?");
    if (!stmt) return Wrap("load health session", stmt.error());
    if (auto st = stmt->Bind({user_id}); !st) return Wrap("load health session", st.error());
    auto row = stmt->Step();
    if (!row) return Wrap("load health session", row.error());
    // Taken once, so that both break times get the identical instant when they fall back to it.
    const TimePoint now = c.Now();
    model::HealthSession s;
    // With no row yet, both break timers start from now rather than from a default time, which
    // could look like a very long stretch without a break. The remaining fields keep the model's
    // defaults.
    if (!*row) {
      s.LastSittingBreak = now;
      s.LastEyeBreak = now;
      return s;
    }
    const Stmt& r = *stmt;
    // For times the session can't do without: text that doesn't parse reads as now, as if the
    // break had just been taken. The optional times below go through parseOptionalRFC3339 instead
    // and get no such fallback to now.
    auto required = [&](int col) {
      auto t = ParseRFC3339(r.Text(col));
      return t ? *t : now;
    };
    s.StandCount = Count(r, 0);
    s.EyeBreakCount = Count(r, 1);
    // Shares the cap of the other counters, so at most 1,000,000 seconds are restored, a little
    // under 278 hours.
    s.TotalWorkSeconds = Count(r, 2);
    s.LastSittingBreak = required(3);
    s.LastEyeBreak = required(4);
    s.LastSittingAlert = parseOptionalRFC3339(r.Text(5));
    s.LastEyeAlert = parseOptionalRFC3339(r.Text(6));
    // The eye count comes before the sitting count here, the reverse of the break and alert times
    // above. The indexes follow the SELECT list, so reorder both together.
    s.EyeIgnoreCount = Count(r, 7);
    s.SittingIgnoreCount = Count(r, 8);
    s.StressIgnoreCount = Count(r, 9);
    s.WaterIgnoreCount = Count(r, 10);
    s.WaterStreakDays = Count(r, 11);
    // Year and week have their own bounds, since the general counter cap would let impossible
    // values through. 53 is the highest week number a year can have, and 0 is accepted for both.
    s.WaterWeekYear = r.IntIn(12, 0, 9999);
    s.WaterWeekNum = r.IntIn(13, 0, 53);
    s.WaterWeekTotal = Count(r, 14);
    s.LastWaterBreak = parseOptionalRFC3339(r.Text(15));
    s.LastWaterAlert = parseOptionalRFC3339(r.Text(16));
    s.LastStressAlert = parseOptionalRFC3339(r.Text(17));
    // Just a stored 1 reads as true; NULL or another number reads as false.
    s.WaterFirstToday = !r.IsNull(18) && r.Int64(18) == 1;
    s.UpdatedAt = parseOptionalRFC3339(r.Text(19));
    return s;
  });
}

// Writes the whole session as one row per user, inserting it the first time and overwriting the
// columns after that. Nothing is merged with the stored row, so pass a complete session, normally
// one that came from LoadHealthSession and was then changed. The stored updated_at is the time of
// this call; s.UpdatedAt is not used.
Status SaveHealthSession(DB& db, const std::string& user_id, const model::HealthSession& s) {
  return db.Run([&](Conn& c) -> Status {
    // The values are bound by position and must follow the column list. A new field needs a place
    // in the column list, the placeholders, the update clause and the values, and also in the
    // SELECT of LoadHealthSession; left out of the update clause, it would be stored on the first
    // save and then stay frozen.
    auto r = c.Exec(
        "INSERT INTO health_session (user_id, stand_count, eye_break_count, total_work_seconds, "
        "last_sitting_break, last_eye_break, last_sitting_alert_at, last_eye_alert_at, "
        "eye_ignore_count, sitting_ignore_count, stress_ignore_count, water_ignore_count, "
        "water_streak_days, water_week_year, water_week_num, water_week_total, "
        "last_water_break, last_water_alert_at, last_stress_alert_at, water_first_today, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET stand_count = excluded.stand_count, "
        "eye_break_count = excluded.eye_break_count, "
        "total_work_seconds = excluded.total_work_seconds, "
        "last_sitting_break = excluded.last_sitting_break, "
        "last_eye_break = excluded.last_eye_break, "
        "last_sitting_alert_at = excluded.last_sitting_alert_at, "
        "last_eye_alert_at = excluded.last_eye_alert_at, "
        "eye_ignore_count = excluded.eye_ignore_count, "
        "sitting_ignore_count = excluded.sitting_ignore_count, "
        "stress_ignore_count = excluded.stress_ignore_count, "
        "water_ignore_count = excluded.water_ignore_count, "
        "water_streak_days = excluded.water_streak_days, "
        "water_week_year = excluded.water_week_year, "
        "water_week_num = excluded.water_week_num, "
        "water_week_total = excluded.water_week_total, "
        "last_water_break = excluded.last_water_break, "
        "last_water_alert_at = excluded.last_water_alert_at, "
        "last_stress_alert_at = excluded.last_stress_alert_at, "
        "water_first_today = excluded.water_first_today, updated_at = excluded.updated_at",
        {user_id,
         s.StandCount,
         s.EyeBreakCount,
         s.TotalWorkSeconds,
         FormatRFC3339(s.LastSittingBreak),
         FormatRFC3339(s.LastEyeBreak),
         formatOptionalRFC3339(s.LastSittingAlert),
         formatOptionalRFC3339(s.LastEyeAlert),
         s.EyeIgnoreCount,
         s.SittingIgnoreCount,
         s.StressIgnoreCount,
         s.WaterIgnoreCount,
         s.WaterStreakDays,
         s.WaterWeekYear,
         s.WaterWeekNum,
         s.WaterWeekTotal,
         formatOptionalRFC3339(s.LastWaterBreak),
         formatOptionalRFC3339(s.LastWaterAlert),
         formatOptionalRFC3339(s.LastStressAlert),
         s.WaterFirstToday,
         FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

// Takes the day's running totals, not increments, so repeating a call with the same numbers
// changes nothing. With 5 waters and a score of 80 stored, a call with 2 waters and a score of 60
// leaves 5 and 60.
Status UpsertDailyStats(DB& db, const std::string& user_id, const std::string& stat_date,
                        int active_minutes, int stand_count, int eye_break_count, int water_count,
                        int shown_count, int accept_count, double wellness_score,
                        double avg_accept_latency_sec, int ignore_count, int suppressed_count) {
  // Stand and eye breaks are added before the comparison with the stored row, and the sum goes
  // into both break columns: 3 stands and 4 eye breaks store 7 in each.
  const int breaks = stand_count + eye_break_count;
  // A day's counts only grow: a write from a fresher counter (a clock set
  // back into a day already left, a restart that could not read the row)
  // never lowers what is stored. The score and the latency are the latest.
  return db.Run([&](Conn& c) -> Status {
    // The two-argument max is SQLite's scalar function, where a bare column name means the stored
    // value and excluded the incoming one. Latency is bound before the score, the reverse of the
    // parameter order; both are doubles, so a swap would compile and go unnoticed.
    // longest_session_minutes is not in the statement, so an update leaves it as it was.
    auto r = c.Exec(
        "INSERT INTO daily_stats (stat_date, user_id, active_minutes, break_count, "
        "completed_break_count, water_count, reminder_shown_count, reminder_accept_count, "
        "reminder_ignore_count, reminder_suppressed_count, avg_accept_latency_sec, "
        "wellness_score) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(stat_date) DO UPDATE SET "
        "active_minutes = max(active_minutes, excluded.active_minutes), "
        "break_count = max(break_count, excluded.break_count), "
        "completed_break_count = max(completed_break_count, excluded.completed_break_count), "
        "water_count = max(water_count, excluded.water_count), "
        "reminder_shown_count = max(reminder_shown_count, excluded.reminder_shown_count), "
        "reminder_accept_count = max(reminder_accept_count, excluded.reminder_accept_count), "
        "reminder_ignore_count = max(reminder_ignore_count, excluded.reminder_ignore_count), "
        "reminder_suppressed_count = "
        "max(reminder_suppressed_count, excluded.reminder_suppressed_count), "
        "avg_accept_latency_sec = excluded.avg_accept_latency_sec, "
        "wellness_score = excluded.wellness_score",
        {stat_date, user_id, active_minutes, breaks, breaks, water_count, shown_count, accept_count,
         ignore_count, suppressed_count, avg_accept_latency_sec, wellness_score});
    if (!r) return r.error();
    return Ok();
  });
}

// An empty optional means that the user has no row for that date, which is kept apart from an
// error.
Result<std::optional<model::DailyHealthStat>> LoadDailyStatsForDate(DB& db,
                                                                    const std::string& user_id,
                                                                    const std::string& date) {
  using Out = Result<std::optional<model::DailyHealthStat>>;
  // The date is compared as text, so it must be spelled exactly as UpsertDailyStats stored it.
  return db.Run([&](Conn& c) -> Out {
    auto stmt = c.Prepare(std::string("SELECT ") + kSelectDailyColumns +
                          " FROM daily_stats d WHERE d.user_id = ? AND d.stat_date = ?");
    if (!stmt) return Wrap("load daily stats", stmt.error());
    if (auto st = stmt->Bind({user_id, date}); !st) return Wrap("load daily stats", st.error());
    auto row = stmt->Step();
    if (!row) return Wrap("load daily stats", row.error());
    if (!*row) return std::optional<model::DailyHealthStat>();
    return std::optional<model::DailyHealthStat>(ScanDaily(*stmt));
  });
}

// Returns up to limit stored days, newest first. The limit counts rows, not calendar days, so days
// without a row are skipped and the result can reach further back than limit days. Two queries on
// the same connection build it: the first picks the days and counts their prompt responses, the
// second fills in completed breaks by kind.
Result<std::vector<model::DailyHealthStat>> LoadRecentDailyHealthStats(DB& db,
                                                                       const std::string& user_id,
                                                                       int limit) {
  // Zero or a negative limit means a week. Too large a limit is refused rather than cut down,
  // before the database is touched, so a caller can't mistake a shortened history for a full one.
  if (limit <= 0) limit = 7;
  if (limit > kMaxHistoryDays) {
    return Error{StrFormat("load recent daily health stats: at most %d days can be read, not %d",
                           kMaxHistoryDays, limit)};
  }
  using Out = Result<std::vector<model::DailyHealthStat>>;
  return db.Run([&](Conn& c) -> Out {
    auto days = c.Prepare(std::string("SELECT ") + kSelectDailyColumns +
                          ", (SELECT COUNT(*) FROM break_response_events e "
                          "   WHERE e.user_id = d.user_id AND e.prompt_date = d.stat_date), "
                          "(SELECT COUNT(*) FROM break_response_events e "
                          "   WHERE e.user_id = d.user_id AND e.prompt_date = d.stat_date "
                          "   AND e.success_proxy = 1) "
                          "FROM daily_stats d WHERE d.user_id = ? "
                          "ORDER BY d.stat_date DESC LIMIT ?");
    if (!days) return Wrap("load recent daily health stats", days.error());
    if (auto st = days->Bind({user_id, limit}); !st) {
      return Wrap("load recent daily health stats", st.error());
    }
    std::vector<model::DailyHealthStat> out;
    // The flag only picks the wording of the error: a failure on the first step is reported as a
    // failed load, a later one as a failed iteration. Either way the rows read so far are dropped.
    for (bool first = true;; first = false) {
      auto row = days->Step();
      if (!row) {
        return Wrap(first ? "load recent daily health stats" : "iterate daily health stats",
                    row.error());
      }
      if (!*row) break;
      model::DailyHealthStat d = ScanDaily(*days);
      // These two come from COUNT in the query rather than from stored counters, so they need no
      // clamping.
      d.ResponseEventCount = days->Int(12);
      d.ReminderSuccessCount = days->Int(13);
      out.push_back(std::move(d));
    }
    // The second query takes its date range from the first and last element, which an empty vector
    // doesn't have.
    if (out.empty()) return out;

    // Completed breaks count on the local date of their time, so a walk
    // logged at 23:30 belongs to that evening even though it is stored as
    // the next day in UTC. One pass over the action times from the day
    // before the first chosen day to the day after the last in UTC (every
    // offset lies inside), through the index on the action time: the cost
    // follows the days asked for, not the years stored.
    auto done = c.Prepare(
        "SELECT date(a.action_time, 'localtime') AS day, "
        "  SUM(r.suggested_type IN ('stand', 'walk')), "
        "  SUM(r.suggested_type IN ('look_far', 'screen_break')) "
        "FROM recommendation_actions a "
        "CROSS JOIN recommendations r ON r.id = a.recommendation_id "
        "WHERE a.action_time >= date(?2, '-1 day') AND a.action_time < date(?3, '+2 days') "
        "AND a.action_type = 'complete' AND r.user_id = ?1 GROUP BY day");
    // In SQLite, CROSS JOIN fixes the join order, so the action time range drives the scan and
    // each recommendation is looked up by id. For days 10 to 16 of a month the range starts at day
    // 9 and ends before day 18, which covers UTC days 9 to 17. Each IN test yields 1 or 0, so SUM
    // counts the matching actions.
    if (!done) return Wrap("load recent daily health stats", done.error());
    // The days are sorted newest first, so back() is the oldest date and the lower bound, and
    // front() the newest. Swapping them would leave the range empty for a longer history.
    if (auto st = done->Bind({user_id, out.back().StatDate, out.front().StatDate}); !st) {
      return Wrap("load recent daily health stats", st.error());
    }
    // Holds pointers into out, so out must not grow or be reordered from here on.
    std::unordered_map<std::string, model::DailyHealthStat*> by_date;
    for (auto& d : out) by_date.emplace(d.StatDate, &d);
    for (;;) {
      auto row = done->Step();
      if (!row) return Wrap("load recent daily health stats", row.error());
      if (!*row) break;
      auto it = by_date.find(done->Text(0));
      // The widened range also returns neighbouring local days, and days within it may have no
      // daily_stats row. Neither has an entry to fill, so they are passed over.
      if (it == by_date.end()) continue;
      it->second->MovementBreakCount = done->Int(1);
      it->second->EyeBreakCount = done->Int(2);
    }
    return out;
  });
}

// Adds a new row under a fresh id on each successful call, so repeated alerts are kept as separate
// events.
Status LogSittingAlert(DB& db, const std::string& user_id, int sitting_minutes,
                       const std::string& risk_level) {
  return db.Run([&](Conn& c) -> Status {
    // Formatted once, so started_at and created_at hold the same text. The duration is stored
    // beside them and not subtracted from the start.
    const std::string now = FormatRFC3339(c.Now());
    auto r = c.Exec(
        "INSERT INTO sitting_events (id, user_id, started_at, duration_minutes, risk_level, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?)",
        {NewUUID(), user_id, now, sitting_minutes, risk_level, now});
    if (!r) return r.error();
    return Ok();
  });
}

// Logs an alert as its own row, like LogSittingAlert, with break_suggested fixed at 1.
Status LogEyeAlert(DB& db, const std::string& user_id, int screen_minutes,
                   const std::string& strain_level) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "INSERT INTO eye_strain_events (id, user_id, event_time, continuous_screen_minutes, "
        "strain_level, break_suggested) VALUES (?, ?, ?, ?, ?, 1)",
        {NewUUID(), user_id, FormatRFC3339(c.Now()), screen_minutes, strain_level});
    if (!r) return r.error();
    return Ok();
  });
}

// A user without a saved profile gets the model's defaults as a success, so the result alone
// doesn't tell whether a row existed.
Result<model::BehaviorProfile> LoadBehaviorProfile(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Result<model::BehaviorProfile> {
    auto stmt = c.Prepare(
        "SELECT preferred_break_type, preferred_duration_seconds, preferred_steps "
        "FROM behavior_profiles WHERE user_id = ?");
    if (!stmt) return stmt.error();
    if (auto st = stmt->Bind({user_id}); !st) return st.error();
    auto row = stmt->Step();
    if (!row) return row.error();
    model::BehaviorProfile p;
    if (!*row) return p;
    p.PreferredBreakType = stmt->Text(0);
    // Limited to one day: a stored 90,000 seconds reads as 86,400.
    p.PreferredDurationSeconds = stmt->IntIn(1, 0, kDaySeconds);
    p.PreferredSteps = Count(*stmt, 2);
    return p;
  });
}

// Replaces all three preferences together; to change one, pass the current values of the other
// two. Ranges are not checked here but applied by LoadBehaviorProfile.
Status SaveBehaviorProfile(DB& db, const std::string& user_id, const std::string& break_type,
                           int duration_seconds, int steps) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "INSERT INTO behavior_profiles (user_id, preferred_break_type, "
        "preferred_duration_seconds, preferred_steps, updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET preferred_break_type = excluded.preferred_break_type, "
        "preferred_duration_seconds = excluded.preferred_duration_seconds, "
        "preferred_steps = excluded.preferred_steps, updated_at = excluded.updated_at",
        {user_id, break_type, duration_seconds, steps, FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

// Returns the new row's id, which the caller needs for AddRecommendationAction. The history counts
// suggested_type by exact text: 'stand' and 'walk' as movement, 'look_far' and 'screen_break' as
// eye breaks. Another spelling is stored but counted in neither.
Result<std::string> CreateRecommendation(DB& db, const std::string& user_id,
                                         const std::string& trigger_reason,
                                         const std::string& suggested_type,
                                         const std::string& quantity_unit, double quantity,
                                         const std::string& output_mode, bool shown) {
  return db.Run([&](Conn& c) -> Result<std::string> {
    std::string id = NewUUID();
    // The quantity is bound before its unit to match the columns, although the parameters come the
    // other way round.
    auto r = c.Exec(
        "INSERT INTO recommendations (id, user_id, created_at, trigger_reason, suggested_type, "
        "suggested_quantity, quantity_unit, output_mode, shown) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, user_id, FormatRFC3339(c.Now()), trigger_reason, suggested_type, quantity,
         quantity_unit, output_mode, shown});
    // The id is handed out only once the insert has succeeded, so a caller never holds one for a
    // row that failed to be written.
    if (!r) return r.error();
    return id;
  });
}

// Appends one action to a recommendation. No user id is stored; the history finds the owner
// through the recommendation. An action counts as a completed break only if its type is exactly
// 'complete', and two such actions on one recommendation count twice.
Status AddRecommendationAction(DB& db, const std::string& recommendation_id,
                               const std::string& action_type, const std::string& action_value) {
  return db.Run([&](Conn& c) -> Status {
    // The time must keep this text form, because the history query compares it with date strings
    // and converts it to a local day.
    auto r = c.Exec(
        "INSERT INTO recommendation_actions (recommendation_id, action_time, action_type, "
        "action_value) VALUES (?, ?, ?, ?)",
        {recommendation_id, FormatRFC3339(c.Now()), action_type, action_value});
    if (!r) return r.error();
    return Ok();
  });
}

}  // namespace lumivane::storage
