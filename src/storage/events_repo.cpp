/*
 * Stores break reminder and morning prompt events in SQLite and reads them back as model objects.
 * An event is built up in stages: an insert records what was shown, then separate updates keyed by
 * id add the user's answer and the later success check. Each operation runs as one callback inside
 * db.Run, which supplies the connection and the clock. Reads share column lists whose order must
 * match the scan functions, and day windows are turned into a local date compared with
 * prompt_date. Failures come back as error results, and the queries that load events prefix them
 * with the name of the operation.
 */
#include "storage/events_repo.h"

#include <sqlite3.h>

#include "common/time_util.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// ScanBreakEvent reads these columns by position, 0 to 20, so a column added or moved here needs
// the same change there. The trailing space lets a WHERE clause be appended directly.
constexpr const char kBreakEventColumns[] =
    "SELECT id, user_id, break_type, prompt_date, hour_bucket, shown_at, app_category, "
    "deep_work, after_hours, risk_level, suggested_action, suggested_duration_sec, "
    "suggested_steps, tone_family, content_clusters, action_taken, action_value, acted_at, "
    "action_latency_sec, success_proxy, success_checked_at FROM break_response_events ";

// Builds an event from the row the statement currently stands on. It doesn't step, so the caller
// must have got a row first.
model::BreakResponseEvent ScanBreakEvent(const Stmt& r) {
  model::BreakResponseEvent e;
  e.ID = r.Text(0);
  e.UserID = r.Text(1);
  e.BreakType = r.Text(2);
  e.PromptDate = r.Text(3);
  e.HourBucket = r.Text(4);
  e.ShownAt = parseOptionalRFC3339(r.Text(5));
  e.AppCategory = r.Text(6);
  // NULL and any number other than 1 read as false, so a missing flag can't be told from a false
  // one.
  e.DeepWork = !r.IsNull(7) && r.Int64(7) == 1;
  e.AfterHours = !r.IsNull(8) && r.Int64(8) == 1;
  e.RiskLevel = r.Text(9);
  e.SuggestedAction = r.Text(10);
  e.SuggestedDurationSec = r.Int(11);
  e.SuggestedSteps = r.Int(12);
  e.ToneFamily = r.Text(13);
  // Turns the single text column back into a list, undoing the join made at insert.
  e.ContentClusters = SplitClusters(r.Text(14));
  e.ActionTaken = r.Text(15);
  e.ActionValue = r.Text(16);
  e.ActedAt = parseOptionalRFC3339(r.Text(17));
  e.ActionLatencySec = r.Double(18);
  // Unlike the flags above, NULL leaves the field at its default, so an event not yet checked
  // isn't recorded as a failed one.
  if (!r.IsNull(19)) e.SuccessProxy = r.Int64(19) == 1;
  e.SuccessCheckedAt = parseOptionalRFC3339(r.Text(20));
  return e;
}

// Positions 0 to 12 are read by ScanMorning, so both must change together.
constexpr const char kMorningColumns[] =
    "SELECT id, user_id, prompt_date, prompt_type, prompt_mood, template_id, shown_at, "
    "action_taken, action_value, acted_at, latency_sec, activation_success, "
    "activation_checked_at FROM morning_prompt_events ";

model::MorningPromptEvent ScanMorning(const Stmt& r) {
  model::MorningPromptEvent e;
  e.ID = r.Text(0);
  e.UserID = r.Text(1);
  e.PromptDate = r.Text(2);
  e.PromptType = r.Text(3);
  e.PromptMood = r.Text(4);
  e.TemplateID = r.Text(5);
  e.ShownAt = parseOptionalRFC3339(r.Text(6));
  e.ActionTaken = r.Text(7);
  e.ActionValue = r.Text(8);
  e.ActedAt = parseOptionalRFC3339(r.Text(9));
  e.LatencySec = r.Double(10);
  // NULL gives false here, so this field alone doesn't show whether the check has run or has
  // failed.
  e.ActivationSuccess = !r.IsNull(11) && r.Int64(11) == 1;
  e.ActivationCheckedAt = parseOptionalRFC3339(r.Text(12));
  return e;
}

// Runs a prepared, bound query and collects every row. The first step
// failing is the query's failure, a later one an iteration failure.
template <typename T, typename Scan>
Result<std::vector<T>> Collect(Stmt& stmt, Scan scan, const char* query_err,
                               const char* iterate_err) {
  std::vector<T> out;
  // The statement must already be bound. Each row is scanned before the next Step, which would
  // overwrite the current columns. A query without matches ends on its first step and returns an
  // empty vector, not an error.
  for (bool first = true;; first = false) {
    auto row = stmt.Step();
    if (!row) return Wrap(first ? query_err : iterate_err, row.error());
    if (!*row) return out;
    out.push_back(scan(stmt));
  }
}

// Shared by both break event loaders. A null break_type means every type, otherwise the pointer is
// read during this call only. query_err names the public operation in errors, so the two callers
// remain distinguishable in messages.
Result<std::vector<model::BreakResponseEvent>> LoadBreakEvents(DB& db, const std::string& user_id,
                                                               const std::string* break_type,
                                                               int days, const char* query_err) {
  if (days <= 0) days = 14;
  return db.Run([&](Conn& c) -> Result<std::vector<model::BreakResponseEvent>> {
    // The window is a date, not a number of hours, and its first day is included. With 14 days on
    // 2026-03-16 it starts at 2026-03-02 and takes in that whole day. Dates in year-month-day form
    // sort correctly as text, so a plain >= works.
    const std::string since = LocalDateDaysAgo(c.Now(), days);
    // The same null test picks the SQL here and the values bound below. The two must agree, as one
    // form has two placeholders and the other three.
    auto stmt = break_type == nullptr
                    ? c.Prepare(std::string(kBreakEventColumns) +
                                "WHERE user_id = ? AND prompt_date >= ? ORDER BY shown_at DESC")
                    : c.Prepare(std::string(kBreakEventColumns) +
                                "WHERE user_id = ? AND break_type = ? AND prompt_date >= ? "
                                "ORDER BY shown_at DESC");
    if (!stmt) return Wrap(query_err, stmt.error());
    Status bound = break_type == nullptr ? stmt->Bind({user_id, since})
                                         : stmt->Bind({user_id, *break_type, since});
    if (!bound) return Wrap(query_err, bound.error());
    return Collect<model::BreakResponseEvent>(*stmt, ScanBreakEvent, query_err,
                                              "iterate break response events");
  });
}

}  // namespace

// Writes just the shown part of the event. Any answer or outcome fields set on e are ignored, and
// must be stored through the two Record functions that follow.
Status CreateBreakResponseEvent(DB& db, const model::BreakResponseEvent& e) {
  return db.Run([&](Conn& c) -> Status {
    // Taken once so that created_at and updated_at are identical on a new row.
    const std::string now = FormatRFC3339(c.Now());
    // Seventeen columns, placeholders and values have to stay in step. They are matched by
    // position, so swapping two text values would go unnoticed by SQLite.
    auto r = c.Exec(
        "INSERT INTO break_response_events (id, user_id, break_type, prompt_date, hour_bucket, "
        "shown_at, app_category, deep_work, after_hours, risk_level, suggested_action, "
        "suggested_duration_sec, suggested_steps, tone_family, content_clusters, created_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {e.ID, e.UserID, e.BreakType, e.PromptDate, e.HourBucket, FormatRFC3339(e.ShownAt),
         e.AppCategory, e.DeepWork, e.AfterHours, e.RiskLevel, e.SuggestedAction,
         e.SuggestedDurationSec, e.SuggestedSteps, e.ToneFamily, JoinClusters(e.ContentClusters),
         now, now});
    if (!r) return r.error();
    return Ok();
  });
}

// Touches only the answer columns and updated_at, so it can't disturb an outcome already stored.
// The id is bound last, after the five new values. An UPDATE that matches no row is not an SQL
// error, and the result isn't checked for a row count here.
Status RecordBreakResponseAction(DB& db, const std::string& event_id,
                                 const std::string& action_taken, const std::string& action_value,
                                 double latency_sec, TimePoint acted_at) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "UPDATE break_response_events SET action_taken = ?, action_value = ?, acted_at = ?, "
        "action_latency_sec = ?, updated_at = ? WHERE id = ?",
        {action_taken, action_value, formatOptionalRFC3339(acted_at), latency_sec,
         FormatRFC3339(c.Now()), event_id});
    if (!r) return r.error();
    return Ok();
  });
}

// Leaves the answer columns alone and doesn't require an answer to be present, so an ignored
// reminder can be checked as well. An unset checked_at goes through the optional formatter, as the
// acted-at time does above.
Status RecordBreakResponseOutcome(DB& db, const std::string& event_id, bool success,
                                  TimePoint checked_at) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "UPDATE break_response_events SET success_proxy = ?, success_checked_at = ?, "
        "updated_at = ? WHERE id = ?",
        {success, formatOptionalRFC3339(checked_at), FormatRFC3339(c.Now()), event_id});
    if (!r) return r.error();
    return Ok();
  });
}

Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEvents(
    DB& db, const std::string& user_id, int days) {
  // The null pointer asks for all break types.
  return LoadBreakEvents(db, user_id, nullptr, days, "load recent break response events");
}

Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEventsForType(
    DB& db, const std::string& user_id, const std::string& break_type, int days) {
  // Passing the address is enough because LoadBreakEvents finishes with it before returning.
  return LoadBreakEvents(db, user_id, &break_type, days, "load break response events for type");
}

// Lets SQLite do the counting and returns one entry per break type and hour bucket that has
// events. Combinations without any are absent rather than zero, so callers must fill gaps
// themselves.
Result<std::vector<model::HourlyBreakStat>> LoadHourlyBreakPatterns(DB& db,
                                                                    const std::string& user_id,
                                                                    int days) {
  if (days <= 0) days = 30;
  return db.Run([&](Conn& c) -> Result<std::vector<model::HourlyBreakStat>> {
    // Each CASE adds 1 for a matching answer and 0 otherwise, NULL included. Two accepts, one
    // dismiss_fast and one reminder with no answer in a bucket give shown 4, accepted 2, ignored
    // 1. Accepted and ignored together can therefore be less than shown.
    auto stmt = c.Prepare(
        "SELECT break_type, hour_bucket, COUNT(*), "
        "SUM(CASE WHEN action_taken = 'accept' THEN 1 ELSE 0 END), "
        "SUM(CASE WHEN action_taken IN ('ignore', 'dismiss_fast', 'auto_close') THEN 1 ELSE 0 "
        "END) FROM break_response_events WHERE user_id = ? AND prompt_date >= ? "
        "GROUP BY break_type, hour_bucket ORDER BY break_type, hour_bucket");
    if (!stmt) return Wrap("load hourly break patterns", stmt.error());
    if (auto st = stmt->Bind({user_id, LocalDateDaysAgo(c.Now(), days)}); !st) {
      return Wrap("load hourly break patterns", st.error());
    }
    std::vector<model::HourlyBreakStat> out;
    for (bool first = true;; first = false) {
      auto row = stmt->Step();
      // Only a failure on the first step gets the operation's name. A later one is passed on as it
      // came, unlike in Collect, which labels both.
      if (!row) {
        if (first) return Wrap("load hourly break patterns", row.error());
        return row.error();
      }
      if (!*row) return out;
      model::HourlyBreakStat h;
      h.BreakType = stmt->Text(0);
      h.HourBucket = stmt->Text(1);
      h.ShownCount = stmt->Int(2);
      h.AcceptCount = stmt->Int(3);
      h.IgnoreCount = stmt->Int(4);
      out.push_back(std::move(h));
    }
  });
}

// Takes the fields one by one instead of a model object, and six of them are adjacent strings. The
// compiler can't catch two that are swapped, so check the order at call sites.
Status CreateMorningPromptEvent(DB& db, const std::string& id, const std::string& user_id,
                                const std::string& prompt_date, const std::string& prompt_type,
                                const std::string& prompt_mood, const std::string& template_id,
                                TimePoint shown_at) {
  return db.Run([&](Conn& c) -> Status {
    const std::string now = FormatRFC3339(c.Now());
    // The answer and activation columns are left out, so they start at the table's defaults until
    // the two functions below fill them.
    auto r = c.Exec(
        "INSERT INTO morning_prompt_events (id, user_id, prompt_date, prompt_type, prompt_mood, "
        "template_id, shown_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, user_id, prompt_date, prompt_type, prompt_mood, template_id, FormatRFC3339(shown_at),
         now, now});
    if (!r) return r.error();
    return Ok();
  });
}

// Overwrites any earlier answer and leaves the activation columns as they are. acted_at uses the
// plain formatter rather than the optional one used for break events, so callers should pass a
// real time.
Status RecordMorningPromptAction(DB& db, const std::string& id, const std::string& action_taken,
                                 const std::string& action_value, double latency_sec,
                                 TimePoint acted_at) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "UPDATE morning_prompt_events SET action_taken = ?, action_value = ?, acted_at = ?, "
        "latency_sec = ?, updated_at = ? WHERE id = ?",
        {action_taken, action_value, FormatRFC3339(acted_at), latency_sec, FormatRFC3339(c.Now()),
         id});
    if (!r) return r.error();
    return Ok();
  });
}

// Sets the activation result without looking at the answer columns. Like the acted-at time above,
// checked_at is written through the plain formatter.
Status RecordMorningPromptOutcome(DB& db, const std::string& id, bool success,
                                  TimePoint checked_at) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "UPDATE morning_prompt_events SET activation_success = ?, activation_checked_at = ?, "
        "updated_at = ? WHERE id = ?",
        {success, FormatRFC3339(checked_at), FormatRFC3339(c.Now()), id});
    if (!r) return r.error();
    return Ok();
  });
}

Result<std::vector<model::MorningPromptEvent>> LoadRecentMorningPromptEvents(
    DB& db, const std::string& user_id, int days) {
  // Zero or negative means the default week, so a caller can't ask for an empty window this way.
  if (days <= 0) days = 7;
  return db.Run([&](Conn& c) -> Result<std::vector<model::MorningPromptEvent>> {
    auto stmt = c.Prepare(std::string(kMorningColumns) +
                          "WHERE user_id = ? AND prompt_date >= ? ORDER BY shown_at DESC");
    if (!stmt) return Wrap("load recent morning prompt events", stmt.error());
    // The cut-off is computed from the connection's clock and includes its first day, as in
    // LoadBreakEvents.
    if (auto st = stmt->Bind({user_id, LocalDateDaysAgo(c.Now(), days)}); !st) {
      return Wrap("load recent morning prompt events", st.error());
    }
    return Collect<model::MorningPromptEvent>(
        *stmt, ScanMorning, "load recent morning prompt events", "iterate morning prompt events");
  });
}

// Has three outcomes to tell apart: an error, success with an empty optional, and success with an
// event. There is no date limit, so the event returned may be of any age. If two share the newest
// shown_at, SQL doesn't define which one is returned.
Result<std::optional<model::MorningPromptEvent>> LoadLatestMorningPromptEvent(
    DB& db, const std::string& user_id) {
  using Out = Result<std::optional<model::MorningPromptEvent>>;
  return db.Run([&](Conn& c) -> Out {
    auto stmt = c.Prepare(std::string(kMorningColumns) +
                          "WHERE user_id = ? ORDER BY shown_at DESC LIMIT 1");
    if (!stmt) return Wrap("load latest morning prompt event", stmt.error());
    if (auto st = stmt->Bind({user_id}); !st) {
      return Wrap("load latest morning prompt event", st.error());
    }
    // LIMIT 1 means a single step settles it, so no loop is needed.
    auto row = stmt->Step();
    if (!row) return Wrap("load latest morning prompt event", row.error());
    // No row is a normal answer for a new user, so it is returned as success.
    if (!*row) return std::optional<model::MorningPromptEvent>();
    return std::optional<model::MorningPromptEvent>(ScanMorning(*stmt));
  });
}

}  // namespace lumivane::storage
