/*
 * Checks that the migration scripts end in one exact schema whatever version a database file
 * starts from, and that repeated runs, failures and newer files behave as the header promises.
 * Most tests compare text: DumpSchema reads tables, columns, foreign keys and indexes back out of
 * SQLite, and the result must equal kExpectedSchema byte for byte, so a schema change has to be
 * made both in the scripts and in that literal. Versions and AllVersions do the same for the rows
 * of the version table. Database tests use their own file in a TempDir, declared before the handle
 * so that the handle is destroyed first. Older or damaged files are prepared with MigrateTo or raw
 * SQL before Migrate is called.
 */
#include "storage/migrations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "storage/test_db.h"

namespace lumivane::storage {
namespace {

using lumivane::testing::TempDir;
using testing::Rows;
using testing::Value;

// The complete schema at the newest version, in the form DumpSchema writes:
// tables and indexes by name; columns in physical order as
// "name TYPE [not null] [default X] [pk]"; foreign keys as
// "fk column -> table(column)"; index keys in order with their direction.
constexpr const char kExpectedSchema[] = R"(table active_session_cache
  user_id TEXT pk
  session_started_at TEXT not null
  last_activity_at TEXT not null
  current_idle_seconds INTEGER default 0
  active_duration_seconds INTEGER default 0
  total_keys INTEGER default 0
  total_clicks INTEGER default 0
  current_app TEXT
  current_app_category TEXT
  is_fullscreen INTEGER default 0
  is_in_meeting INTEGER default 0
  last_break_at TEXT
  minutes_since_last_break INTEGER default 0
  updated_at TEXT not null
  fk user_id -> users(id)
table app_classifications
  process_name TEXT pk
  category TEXT not null
  confidence REAL default 0
  source TEXT default 'rule'
  updated_at TEXT not null
table app_patterns
  process_name TEXT pk
  total_sessions INTEGER default 0
  total_minutes REAL default 0
  avg_keys_per_min REAL default 0
  avg_clicks_per_min REAL default 0
  avg_session_minutes REAL default 0
  last_seen TEXT
  updated_at TEXT not null
table app_seed_state
  seed_name TEXT pk
  seed_version TEXT not null
  seed_checksum TEXT not null
  applied_at TEXT not null
table bandit_arms
  arm_id TEXT pk
  user_id TEXT not null
  pool_key TEXT not null
  variant_idx INTEGER not null default 0
  context_key TEXT not null default 'global'
  alpha REAL not null default 1.0
  beta_val REAL not null default 1.0
  total_shown INTEGER not null default 0
  created_at TEXT not null
  updated_at TEXT not null
table behavior_profiles
  user_id TEXT pk
  preferred_break_type TEXT
  preferred_duration_seconds INTEGER
  preferred_steps INTEGER
  best_response_hour INTEGER
  worst_response_hour INTEGER
  interruption_sensitivity REAL default 0
  eye_preference_score REAL default 0
  movement_preference_score REAL default 0
  stress_preference_score REAL default 0
  updated_at TEXT not null
  fk user_id -> users(id)
table behavioral_vector
  user_id TEXT pk
  interruption_tolerance REAL not null default 0.5
  deep_focus_score REAL not null default 0.5
  response_latency REAL not null default 0.5
  movement_likelihood REAL not null default 0.5
  eye_affinity REAL not null default 0.5
  routine_preference REAL not null default 0.5
  context_switch_load REAL not null default 0.5
  prompt_fatigue REAL not null default 0.5
  sample_count INTEGER not null default 0
  updated_at TEXT not null
table break_response_events
  id TEXT pk
  user_id TEXT not null
  break_type TEXT not null
  prompt_date TEXT not null
  hour_bucket TEXT not null
  shown_at TEXT not null
  app_category TEXT default ''
  deep_work INTEGER default 0
  after_hours INTEGER default 0
  risk_level TEXT default ''
  suggested_action TEXT default ''
  suggested_duration_sec INTEGER default 0
  suggested_steps INTEGER default 0
  action_taken TEXT default ''
  action_value TEXT default ''
  acted_at TEXT
  action_latency_sec REAL default 0
  success_proxy INTEGER
  success_checked_at TEXT
  created_at TEXT not null
  updated_at TEXT not null
  tone_family TEXT default ''
  content_clusters TEXT default ''
  fk user_id -> users(id)
table content_categories
  id TEXT pk
  name TEXT not null
  module TEXT not null
  description TEXT
  icon TEXT
  display_order INTEGER default 0
  enabled INTEGER default 1
table content_history autoincrement
  id INTEGER pk
  user_id TEXT not null
  content_id TEXT not null
  shown_at TEXT not null
  was_completed INTEGER default 0
  fk content_id -> content_items(id)
  fk user_id -> users(id)
table content_items
  id TEXT pk
  category_id TEXT not null
  locale TEXT not null
  title TEXT not null
  instruction TEXT not null
  description TEXT
  duration_seconds INTEGER default 0
  default_quantity REAL
  quantity_unit TEXT
  effort_level TEXT
  professions TEXT
  enabled INTEGER default 1
  created_at TEXT not null
  updated_at TEXT not null
  fk category_id -> content_categories(id)
table daily_stats
  stat_date TEXT pk
  user_id TEXT not null
  active_minutes INTEGER default 0
  break_count INTEGER default 0
  completed_break_count INTEGER default 0
  longest_session_minutes INTEGER default 0
  reminder_shown_count INTEGER default 0
  reminder_accept_count INTEGER default 0
  reminder_ignore_count INTEGER default 0
  sitting_risk_score REAL default 0
  wellness_score REAL default 0
  reminder_suppressed_count INTEGER default 0
  avg_accept_latency_sec REAL default 0
  water_count INTEGER default 0
  fk user_id -> users(id)
table eye_strain_events
  id TEXT pk
  user_id TEXT not null
  event_time TEXT not null
  continuous_screen_minutes INTEGER
  strain_level TEXT
  break_suggested INTEGER default 0
  break_taken INTEGER default 0
  fk user_id -> users(id)
table firebase_sync_queue autoincrement
  id INTEGER pk
  operation TEXT not null
  collection TEXT not null
  doc_path TEXT not null
  payload TEXT not null
  created_at TEXT not null
  retry_count INTEGER not null default 0
  last_error TEXT
table health_session
  user_id TEXT pk
  stand_count INTEGER default 0
  eye_break_count INTEGER default 0
  total_work_seconds INTEGER default 0
  last_sitting_break TEXT not null default datetime('now')
  last_eye_break TEXT not null default datetime('now')
  updated_at TEXT not null
  last_sitting_alert_at TEXT
  last_eye_alert_at TEXT
  eye_ignore_count INTEGER not null default 0
  sitting_ignore_count INTEGER not null default 0
  stress_ignore_count INTEGER not null default 0
  water_ignore_count INTEGER not null default 0
  water_streak_days INTEGER not null default 0
  water_week_year INTEGER not null default 0
  water_week_num INTEGER not null default 0
  water_week_total INTEGER not null default 0
  last_water_break TEXT
  last_water_alert_at TEXT
  last_stress_alert_at TEXT
  water_first_today INTEGER not null default 0
  fk user_id -> users(id)
table migrations
  version INTEGER pk
  applied_at TEXT not null
table morning_prompt_events
  id TEXT pk
  user_id TEXT not null
  prompt_date TEXT not null
  prompt_type TEXT not null
  shown_at TEXT not null
  action_taken TEXT
  action_value TEXT
  acted_at TEXT
  latency_sec REAL default 0
  activation_success INTEGER default 0
  activation_checked_at TEXT
  created_at TEXT not null
  updated_at TEXT not null
  prompt_mood TEXT default ''
  template_id TEXT default ''
  fk user_id -> users(id)
table paired_devices
  device_id TEXT pk
  type TEXT not null default 'mobile'
  platform TEXT not null default 'unknown'
  fcm_token TEXT
  display_name TEXT
  paired_at TEXT not null
  last_seen TEXT
table profiles
  user_id TEXT pk
  age_group TEXT
  profession TEXT
  main_goal TEXT
  work_start_hour INTEGER
  work_end_hour INTEGER
  office_space TEXT
  work_mode TEXT
  onboarding_completed INTEGER default 0
  updated_at TEXT not null
  display_name TEXT default ''
  fk user_id -> users(id)
table recommendation_actions autoincrement
  id INTEGER pk
  recommendation_id TEXT not null
  action_time TEXT not null
  action_type TEXT
  action_value TEXT
  fk recommendation_id -> recommendations(id)
table recommendations
  id TEXT pk
  user_id TEXT not null
  created_at TEXT not null
  trigger_reason TEXT
  context_state TEXT
  content_id TEXT
  score REAL
  suggested_type TEXT
  suggested_quantity REAL
  quantity_unit TEXT
  output_mode TEXT
  shown INTEGER default 0
  fk user_id -> users(id)
table settings
  user_id TEXT pk
  notifications_enabled INTEGER default 1
  sound_enabled INTEGER default 0
  popup_style TEXT default 'normal'
  learning_enabled INTEGER default 1
  quiet_mode_enabled INTEGER default 0
  collect_app_category INTEGER default 1
  sitting_module_enabled INTEGER default 1
  eye_module_enabled INTEGER default 1
  posture_module_enabled INTEGER default 1
  stress_module_enabled INTEGER default 1
  energy_module_enabled INTEGER default 1
  focus_module_enabled INTEGER default 1
  retention_days INTEGER default 90
  theme TEXT default 'system'
  language TEXT default 'vi-VN'
  updated_at TEXT not null
  water_module_enabled INTEGER default 1
  morning_module_enabled INTEGER default 1
  firebase_uid TEXT
  firebase_sync_enabled INTEGER not null default 0
  firebase_linked_at TEXT
  fk user_id -> users(id)
table sitting_events
  id TEXT pk
  user_id TEXT not null
  started_at TEXT not null
  ended_at TEXT
  duration_minutes INTEGER
  risk_level TEXT
  break_taken INTEGER default 0
  created_at TEXT not null
  fk user_id -> users(id)
table users
  id TEXT pk
  created_at TEXT not null
  updated_at TEXT not null
  locale TEXT default 'vi-VN'
  timezone TEXT
  is_active INTEGER default 1
index idx_actions_rec on recommendation_actions(recommendation_id)
index idx_actions_time on recommendation_actions(action_time, action_type, recommendation_id)
index idx_bandit_arms_user on bandit_arms(user_id, pool_key)
index idx_bandit_arms_user_updated on bandit_arms(user_id, updated_at)
index idx_break_response_events_user_prompt_date_time on break_response_events(user_id, prompt_date, shown_at DESC)
index idx_break_response_events_user_time on break_response_events(user_id, shown_at DESC)
index idx_break_response_events_user_type_time on break_response_events(user_id, break_type, shown_at DESC)
index idx_content_category_locale on content_items(category_id, locale, enabled)
index idx_content_hist_user_time on content_history(user_id, shown_at DESC)
index idx_daily_stats_date on daily_stats(stat_date DESC)
index idx_daily_stats_user_date on daily_stats(user_id, stat_date DESC)
index idx_eye_user_time on eye_strain_events(user_id, event_time DESC)
index idx_morning_prompt_user_date on morning_prompt_events(user_id, prompt_date DESC)
index idx_recommendations_id_type on recommendations(id, user_id, suggested_type)
index idx_recommendations_user_time on recommendations(user_id, created_at DESC)
index idx_sitting_user_time on sitting_events(user_id, started_at DESC)
index idx_sync_queue_created on firebase_sync_queue(created_at)
)";

// The schema as sqlite_master and the table, foreign-key and index pragmas
// report it.
std::string DumpSchema(DB& db) {
  std::string out;
  // The name filter leaves out SQLite's own tables, such as sqlite_sequence, which appears as soon
  // as a table uses AUTOINCREMENT. Sorting by name makes the dump independent of the order in
  // which the scripts create the tables.
  for (const auto& t : Rows(db,
                            "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name "
                            "NOT LIKE 'sqlite_%' ORDER BY name")) {
    const std::string& name = t[0];
    out += "table " + name;
    if (t[1].find("AUTOINCREMENT") != std::string::npos) out += " autoincrement";
    out += "\n";
    // cid is the column's position in the table, so the dump also checks physical order: a column
    // added by ALTER TABLE comes after those that were there before. The table name is pasted into
    // the SQL as a literal, which works as long as no name holds a quote.
    for (const auto& c : Rows(db,
                              "SELECT name, type, \"notnull\", dflt_value, pk FROM "
                              "pragma_table_info('" +
                                  name + "') ORDER BY cid")) {
      out += "  " + c[0] + " " + c[1];
      // SQLite reports only a declared NOT NULL here. A TEXT PRIMARY KEY without one has 0, which
      // is why lines such as "user_id TEXT pk" carry no "not null".
      if (c[2] == "1") out += " not null";
      // dflt_value is the SQL text of the default, so string defaults keep their quotes: 'vi-VN'
      // prints as default 'vi-VN' and an empty one as default ''. A column with no default reads
      // as "NULL" and prints nothing; an explicit DEFAULT NULL would look the same.
      if (c[3] != "NULL") out += " default " + c[3];
      // pk is the column's 1-based place in the primary key and 0 outside it, hence the test
      // against "0" and not for "1": the second column of a composite key would have 2.
      if (c[4] != "0") out += " pk";
      out += "\n";
    }
    std::vector<std::string> fks;
    for (const auto& f :
         Rows(db,
              "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list('" + name + "')")) {
      fks.push_back("  fk " + f[0] + " -> " + f[1] + "(" + f[2] + ")\n");
    }
    std::sort(fks.begin(), fks.end());
    for (const auto& f : fks) out += f;
  }
  // Indexes that SQLite makes by itself for a PRIMARY KEY or UNIQUE constraint have a NULL sql and
  // are left out. Without that condition each table with a TEXT primary key would add a
  // sqlite_autoindex line.
  for (const auto& idx : Rows(db,
                              "SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND "
                              "sql IS NOT NULL ORDER BY name")) {
    out += "index " + idx[0] + " on " + idx[1] + "(";
    bool first = true;
    // index_xinfo is used because index_info does not give the sort direction. It also lists the
    // rowid column that SQLite appends to an index, with key = 0, so the WHERE clause keeps just
    // the declared keys. idx_daily_stats_user_date gives "user_id, stat_date DESC".
    for (const auto& k : Rows(db, "SELECT name, \"desc\" FROM pragma_index_xinfo('" + idx[0] +
                                      "') WHERE key = 1 ORDER BY seqno")) {
      if (!first) out += ", ";
      first = false;
      out += k[0] + (k[1] == "1" ? " DESC" : "");
    }
    out += ")";
    const std::string unique = Value(db, "SELECT \"unique\" FROM pragma_index_list('" + idx[1] +
                                             "') WHERE name = '" + idx[0] + "'");
    if (unique != "0") out += " unique";
    out += "\n";
  }
  return out;
}

// Joins the applied versions in ascending order, as in "1,2,3"; the inner SELECT does the ordering
// before group_concat sees the rows. Comparing the full list catches a missing row, such as
// "1,2,4", which the highest version alone would hide.
std::string Versions(DB& db) {
  return Value(db,
               "SELECT group_concat(version, ',') FROM (SELECT version FROM migrations "
               "ORDER BY version)");
}

// Builds the list Versions must return for a fully migrated file, following kSchemaVersion: a
// value of 3 would give "1,2,3". The comma goes in front of each number but the first, so there is
// none at either end.
std::string AllVersions() {
  std::string s;
  for (int i = 1; i <= kSchemaVersion; ++i) s += (i > 1 ? "," : "") + std::to_string(i);
  return s;
}

// Opens the file and hands ownership of the database to the caller. A failure is recorded with its
// cause and returned as null, because the ASSERT macros can only be used in functions returning
// void; callers therefore assert on the pointer before using it.
std::unique_ptr<DB> OpenAt(const std::string& path) {
  auto db = DB::Open(path);
  EXPECT_TRUE(db) << db.error().message;
  return db ? std::move(*db) : nullptr;
}

// The literal 25 pins the newest version on purpose apart from kSchemaVersion, so a new script
// needs this test updated along with kExpectedSchema. The version list shows that a single run
// from 0 leaves one row per script, not just a row for the last.
TEST(Migrate, FreshFileReachesTheNewestSchema) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(Migrate(*db));
  EXPECT_EQ(*SchemaVersion(*db), 25);
  EXPECT_EQ(Versions(*db), AllVersions());
  EXPECT_EQ(DumpSchema(*db), kExpectedSchema);
}

TEST(Migrate, EveryOlderVersionUpgradesToTheSameSchema) {
  // Covers each starting point below the newest, 0 to 24 while kSchemaVersion is 25. Version 0 is
  // a file on which MigrateTo had no script to run. A new TempDir each round keeps the files
  // apart.
  for (int from = 0; from < kSchemaVersion; ++from) {
    SCOPED_TRACE("from version " + std::to_string(from));
    TempDir dir;
    const std::string path = dir.File("lumivane.db");
    {
      // The inner block ends the first handle's life before the file is opened again, so the
      // upgrade starts from what is stored on disk, as it does when the program is restarted.
      auto old = OpenAt(path);
      ASSERT_TRUE(old);
      ASSERT_TRUE(MigrateTo(*old, from));
      EXPECT_EQ(*SchemaVersion(*old), from);
    }
    auto db = OpenAt(path);
    ASSERT_TRUE(db);
    auto st = Migrate(*db);
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(Versions(*db), AllVersions());
    EXPECT_EQ(DumpSchema(*db), kExpectedSchema);
  }
}

TEST(Migrate, NewestDatabaseIsLeftAsItIs) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(Migrate(*db));
  // Marks the version rows so that a later run that replaced or rewrote one of them would lose the
  // mark, which the count of 25 at the end would reveal.
  testing::Exec(*db, "UPDATE migrations SET applied_at = 'then'");
  // total_changes() counts the rows inserted, updated or deleted through a connection since it was
  // opened. It has to be read after the UPDATE above, which itself adds 25, so that only the work
  // of the second Migrate can make a difference.
  const std::string changes_before = Value(*db, "SELECT total_changes()");
  ASSERT_TRUE(Migrate(*db));
  EXPECT_EQ(Value(*db, "SELECT total_changes()"), changes_before);
  EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM migrations WHERE applied_at = 'then'"), "25");
}

// A file brought to version 25 by a build that did not have the indexes
// added since gets them, with no new version and no other change.
TEST(Migrate, FileAtTheNewestVersionGetsTheIndexesAddedSince) {
  TempDir dir;
  const std::string path = dir.File("lumivane.db");
  {
    auto db = OpenAt(path);
    ASSERT_TRUE(db);
    ASSERT_TRUE(Migrate(*db));
    // Removing an index while the version rows stay at 25 reproduces such a file. The check that
    // the dump now differs matters: without it the final comparison could pass even if DumpSchema
    // did not notice the index at all.
    testing::Exec(*db, "DROP INDEX idx_actions_time");
    ASSERT_NE(DumpSchema(*db), kExpectedSchema);
  }
  auto db = OpenAt(path);
  ASSERT_TRUE(db);
  auto st = Migrate(*db);
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(*SchemaVersion(*db), 25);
  EXPECT_EQ(Versions(*db), AllVersions());
  EXPECT_EQ(DumpSchema(*db), kExpectedSchema);

  // Files below the newest version get the index only with the last script.
  TempDir old_dir;
  auto old = OpenAt(old_dir.File("lumivane.db"));
  ASSERT_TRUE(old);
  ASSERT_TRUE(MigrateTo(*old, kSchemaVersion - 1));
  EXPECT_EQ(Value(*old, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_actions_time'"), "0");
}

TEST(Migrate, NewerVersionRunsNoScript) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  testing::Exec(*db,
                "CREATE TABLE migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
  // Row 26 stands alone, without rows 1 to 25, so the outcome depends on the highest version and
  // not on gaps below it. The number must stay above kSchemaVersion. The absent users table then
  // proves that not even the first script ran.
  testing::Exec(*db, "INSERT INTO migrations VALUES (26, 'later')");
  ASSERT_TRUE(Migrate(*db));
  EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'users'"), "0");
}

TEST(Migrate, ColumnLeftByAnInterruptedScriptIsTolerated) {
  // An older build ran scripts outside a transaction: a crash could leave a
  // script's first column without its version row.
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(MigrateTo(*db, 20));
  // The starting version must lie before the script that adds this column, or this statement would
  // fail itself. It also has to be that script's first column, because the dump compares physical
  // order: adding last_water_alert_at by hand instead would place it ahead of last_water_break.
  testing::Exec(*db, "ALTER TABLE health_session ADD COLUMN last_water_break TEXT");
  auto st = Migrate(*db);
  ASSERT_TRUE(st) << st.error().message;
  EXPECT_EQ(Versions(*db), AllVersions());
  EXPECT_EQ(DumpSchema(*db), kExpectedSchema);
}

TEST(Migrate, FailedScriptLeavesTheLastAppliedVersion) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  // Stops just before script 10, the one that creates break_response_events, so that the view
  // below can take the name first.
  ASSERT_TRUE(MigrateTo(*db, 9));
  // A view under the table's name: CREATE TABLE IF NOT EXISTS skips it and
  // the index on it fails after the script's first statement ran.
  testing::Exec(*db, "CREATE VIEW break_response_events AS SELECT 1 AS user_id");
  auto st = Migrate(*db);
  ASSERT_FALSE(st);
  // The message is built in layers: the migration number, then execMulti's statement text, then
  // SQLite's cause. The cut falls at 60 bytes: "CREATE INDEX IF NOT EXISTS " takes 27 and
  // "idx_break_response_events_user_ti" the other 33.
  EXPECT_EQ(st.error().message,
            "failed to run migration 10: statement \"CREATE INDEX IF NOT EXISTS "
            "idx_break_response_events_user_ti…\": views may not be indexed");
  EXPECT_EQ(*SchemaVersion(*db), 9);

  // Same with a script whose earlier statements succeed: nothing of it stays.
  TempDir dir2;
  auto db2 = OpenAt(dir2.File("lumivane.db"));
  ASSERT_TRUE(db2);
  // Here the view exists before any script, and the version staying at 0 shows that the first
  // script is the one that fails. The missing users and profiles tables show that the rollback
  // also took back what its earlier statements had created.
  testing::Exec(*db2, "CREATE VIEW daily_stats AS SELECT 1 AS stat_date");
  ASSERT_FALSE(Migrate(*db2));
  EXPECT_EQ(*SchemaVersion(*db2), 0);
  EXPECT_EQ(Value(*db2, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('users', 'profiles')"),
            "0");
}

TEST(SplitSQL, CutsTrimsAndDropsBlankPieces) {
  struct Case {
    std::string script;
    std::vector<std::string> want;
  };
  // In the second case the cuts give "  SELECT 1 ", a piece of line feed and tab, and a last one
  // of blanks and line ends; trimming leaves one statement and two empty pieces, which are
  // dropped. The third case shows that text after the last ';' still counts as a statement.
  const Case cases[] = {
      {"SELECT 1;", {"SELECT 1"}},
      {"  SELECT 1 ;\n\t; \r\n  ", {"SELECT 1"}},
      {"-- note\nSELECT 1;\nSELECT 2", {"-- note\nSELECT 1", "SELECT 2"}},
      {"\vSELECT 1\f;", {"\vSELECT 1\f"}},  // only space, tab, LF and CR are trimmed
      {"", {}},
      {";;;", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(splitSQL(c.script), c.want);
  }
}

TEST(ExecMulti, SkipsDuplicateColumnsAndReportsOtherFailures) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  // execMulti needs a Conn, which DB::Run supplies; its Status comes back unchanged, so the tests
  // below can compare the exact message.
  auto run = [&](const std::string& script) {
    return db->Run([&](Conn& c) { return execMulti(c, script); });
  };
  ASSERT_TRUE(run("CREATE TABLE t (a INTEGER); ALTER TABLE t ADD COLUMN b TEXT;"));
  // The duplicate is skipped and the script goes on.
  ASSERT_TRUE(run("ALTER TABLE t ADD COLUMN b TEXT; ALTER TABLE t ADD COLUMN c TEXT;"));
  // One b and a c: the repeated ADD COLUMN changed nothing, and the statement after it still ran.
  EXPECT_EQ(Value(*db, "SELECT group_concat(name) FROM pragma_table_info('t')"), "a,b,c");

  // A long failing statement is shown by its first 60 bytes; the statements
  // after it do not run.
  const std::string long_stmt =
      "INSERT INTO missing_table (x) VALUES ('" + std::string(160, 'x') + "')";
  // The failing statement sits between two good ones, so the absence of v shows that the script
  // stopped there. It is 201 bytes long: 39 up to the opening quote, 160 x's and 2 to close. The
  // message thus shows 21 of the x's before the ellipsis.
  auto st = run("CREATE TABLE u (a INTEGER);\n" + long_stmt + ";\nCREATE TABLE v (a INTEGER);");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "statement \"" + long_stmt.substr(0, 60) + "…\": no such table: missing_table");
  EXPECT_EQ(Value(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'v'"), "0");

  // Control characters are escaped in the shown text.
  st = run("SELEC\t1");
  ASSERT_FALSE(st);
  // At 7 bytes the statement is below the limit, so it is shown whole and without an ellipsis.
  EXPECT_EQ(st.error().message, "statement \"SELEC\\t1\": near \"SELEC\": syntax error");
}

TEST(Migrate, ForeignKeysAreEnforced) {
  TempDir dir;
  auto db = OpenAt(dir.File("lumivane.db"));
  ASSERT_TRUE(db);
  ASSERT_TRUE(Migrate(*db));
  auto st = EnsureDefaultSettings(*db, "nobody");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "FOREIGN KEY constraint failed");
}

}  // namespace
}  // namespace lumivane::storage
