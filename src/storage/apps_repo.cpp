/*
 * Keeps usage figures and a category per process in the database, plus a record of which seed
 * lists of categories were applied. The exported functions do their SQL in a lambda passed to
 * db.Run, on the connection handed to it. Loads treat a missing row as a normal result, and saves
 * insert or replace by key. Seeding joins two of the tables: it compares the recorded version and
 * checksum, then writes the categories and the new record in one transaction.
 */
#include "storage/apps_repo.h"

#include "common/time_util.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// Takes a connection rather than the DB so that seeding can call it inside a db.Run already in
// progress. An empty optional means this seed has no record yet; a failed query is an error
// instead.
Result<std::optional<model::AppSeedState>> ReadSeedState(Conn& c, const std::string& seed_name) {
  auto stmt = c.Prepare(
      "SELECT seed_name, seed_version, seed_checksum, applied_at FROM app_seed_state "
      "WHERE seed_name = ?");
  if (!stmt) return stmt.error();
  if (auto st = stmt->Bind({seed_name}); !st) return st.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  if (!*row) return std::optional<model::AppSeedState>();
  model::AppSeedState s;
  s.SeedName = stmt->Text(0);
  s.SeedVersion = stmt->Text(1);
  s.Checksum = stmt->Text(2);
  s.AppliedAt = parseOptionalRFC3339(stmt->Text(3));
  return std::optional<model::AppSeedState>(std::move(s));
}

}  // namespace

Result<model::AppPattern> LoadAppPattern(DB& db, const std::string& process_name) {
  return db.Run([&](Conn& c) -> Result<model::AppPattern> {
    auto stmt = c.Prepare(
        "SELECT total_sessions, total_minutes, avg_keys_per_min, avg_clicks_per_min, "
        "avg_session_minutes, last_seen FROM app_patterns WHERE process_name = ?");
    if (!stmt) return Wrap("load app pattern", stmt.error());
    if (auto st = stmt->Bind({process_name}); !st) return Wrap("load app pattern", st.error());
    auto row = stmt->Step();
    if (!row) return Wrap("load app pattern", row.error());
    model::AppPattern p;
    // Set before the row check, so an unknown process yields a pattern with its name and otherwise
    // default figures, not an error. The query leaves out process_name, so column 0 is
    // total_sessions.
    p.ProcessName = process_name;
    if (!*row) return p;
    p.TotalSessions = stmt->Int(0);
    p.TotalMinutes = stmt->Double(1);
    p.AvgKeysPerMin = stmt->Double(2);
    p.AvgClicksPerMin = stmt->Double(3);
    p.AvgSessionMinutes = stmt->Double(4);
    p.LastSeen = parseOptionalRFC3339(stmt->Text(5));
    return p;
  });
}

// Replaces the stored figures and adds nothing up: 6 sessions saved over 5 leaves 6. A zero
// LastSeen is written as empty text, and updated_at comes from the connection's clock.
Status SaveAppPattern(DB& db, const model::AppPattern& p) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "INSERT INTO app_patterns (process_name, total_sessions, total_minutes, "
        "avg_keys_per_min, avg_clicks_per_min, avg_session_minutes, last_seen, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(process_name) DO UPDATE SET total_sessions = excluded.total_sessions, "
        "total_minutes = excluded.total_minutes, avg_keys_per_min = excluded.avg_keys_per_min, "
        "avg_clicks_per_min = excluded.avg_clicks_per_min, "
        "avg_session_minutes = excluded.avg_session_minutes, last_seen = excluded.last_seen, "
        "updated_at = excluded.updated_at",
        {p.ProcessName, p.TotalSessions, p.TotalMinutes, p.AvgKeysPerMin, p.AvgClicksPerMin,
         p.AvgSessionMinutes, IsZero(p.LastSeen) ? std::string() : FormatRFC3339(p.LastSeen),
         FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

Result<std::optional<model::AppClassification>> LoadAppClassification(
    DB& db, const std::string& process_name) {
  using Out = Result<std::optional<model::AppClassification>>;
  return db.Run([&](Conn& c) -> Out {
    auto stmt = c.Prepare(
        "SELECT process_name, category, confidence, source, updated_at FROM app_classifications "
        "WHERE process_name = ?");
    if (!stmt) return Wrap("load app classification", stmt.error());
    if (auto st = stmt->Bind({process_name}); !st) {
      return Wrap("load app classification", st.error());
    }
    auto row = stmt->Step();
    if (!row) return Wrap("load app classification", row.error());
    if (!*row) return std::optional<model::AppClassification>();
    model::AppClassification a;
    a.ProcessName = stmt->Text(0);
    a.Category = stmt->Text(1);
    a.Confidence = stmt->Double(2);
    a.Source = stmt->Text(3);
    a.UpdatedAt = parseOptionalRFC3339(stmt->Text(4));
    return std::optional<model::AppClassification>(std::move(a));
  });
}

// Overwrites whatever row exists, seeded or not. A row saved here with a source other than "seed"
// is then left alone by later seeding. The time stored is the connection's clock, not a.UpdatedAt.
Status SaveAppClassification(DB& db, const model::AppClassification& a) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(
        "INSERT INTO app_classifications (process_name, category, confidence, source, "
        "updated_at) VALUES (?, ?, ?, ?, ?) "
        "ON CONFLICT(process_name) DO UPDATE SET category = excluded.category, "
        "confidence = excluded.confidence, source = excluded.source, "
        "updated_at = excluded.updated_at",
        {a.ProcessName, a.Category, a.Confidence, a.Source, FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

Result<std::optional<model::AppSeedState>> LoadAppSeedState(DB& db, const std::string& seed_name) {
  return db.Run([&](Conn& c) { return ReadSeedState(c, seed_name); });
}

// Returns true when the list was applied and false when it was already recorded. Entries dropped
// from a newer list stay in the table, since nothing is deleted here.
Result<bool> SeedAppClassificationsVersioned(DB& db, const std::string& seed_name,
                                             const std::string& seed_version,
                                             const std::string& seed_checksum,
                                             const std::vector<model::AppClassification>& items) {
  if (seed_name.empty() || seed_version.empty() || seed_checksum.empty()) {
    return Error{"seed metadata is required"};
  }
  return db.Run([&](Conn& c) -> Result<bool> {
    auto state = ReadSeedState(c, seed_name);
    if (!state) return Wrap("load app seed state", state.error());
    // Both must match to skip: version "2" with a changed checksum is applied again.
    if (*state && (*state)->SeedVersion == seed_version && (*state)->Checksum == seed_checksum) {
      return false;
    }
    if (auto st = c.Begin(); !st) return st.error();
    const std::string now = FormatRFC3339(c.Now());
    // Every failure after Begin has to pass through here so that the transaction is rolled back;
    // the caller gets the original error.
    auto fail = [&c](const Error& e) -> Result<bool> {
      c.Rollback();
      return e;
    };
    for (const auto& item : items) {
      if (item.ProcessName.empty() || item.Category.empty()) continue;
      // The conditional makes a new string either way, and the const reference keeps it alive for
      // this iteration. An item with its own source, say "user", is inserted under that name, and
      // later seeding will not replace it.
      const std::string& source = item.Source.empty() ? std::string("seed") : item.Source;
      // Only a row the seed itself wrote may be replaced.
      auto r = c.Exec(
          "INSERT INTO app_classifications (process_name, category, confidence, source, "
          "updated_at) VALUES (?, ?, ?, ?, ?) "
          "ON CONFLICT(process_name) DO UPDATE SET category = excluded.category, "
          "confidence = excluded.confidence, source = excluded.source, "
          "updated_at = excluded.updated_at WHERE app_classifications.source = 'seed'",
          {item.ProcessName, item.Category, item.Confidence, source, now});
      if (!r) return fail(r.error());
    }
    // Written last and in the same transaction, so a failed item leaves no record of the version
    // and the next call tries the list again.
    auto r = c.Exec(
        "INSERT INTO app_seed_state (seed_name, seed_version, seed_checksum, applied_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT(seed_name) DO UPDATE SET "
        "seed_version = excluded.seed_version, seed_checksum = excluded.seed_checksum, "
        "applied_at = excluded.applied_at",
        {seed_name, seed_version, seed_checksum, now});
    if (!r) return fail(r.error());
    if (auto st = c.Commit(); !st) return fail(st.error());
    return true;
  });
}

}  // namespace lumivane::storage
