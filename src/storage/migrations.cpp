/*
 * Brings a database file up to the schema this build knows. The scripts stand in version order and
 * the migrations table records which ones have run; MigrateTo starts after the highest recorded
 * version and runs each following script in its own transaction. Scripts are split into single
 * statements by splitSQL and run by execMulti, which skips columns that already exist. Once the
 * file stands at the current version, a separate step adds indexes that have no version number.
 * kSchemaVersion must equal the number of scripts, since a larger value would leave null entries
 * at the end of the array.
 */
#include "storage/migrations.h"

#include <cstdio>

#include "common/log.h"

namespace lumivane::storage {

// Scripts never change once released: a stored database may stand at any of
// these versions. New schema goes into a new script at the end.
const char* const kMigrations[kSchemaVersion] = {
    // 1: users, settings, recommendations, daily statistics, preferred breaks
    R"sql(
-- The one local user and the per-user rows
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    locale TEXT DEFAULT 'vi-VN',
    timezone TEXT,
    is_active INTEGER DEFAULT 1
);

CREATE TABLE IF NOT EXISTS profiles (
    user_id TEXT PRIMARY KEY,
    age_group TEXT,
    profession TEXT,
    main_goal TEXT,
    work_start_hour INTEGER,
    work_end_hour INTEGER,
    office_space TEXT,
    work_mode TEXT,
    onboarding_completed INTEGER DEFAULT 0,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

CREATE TABLE IF NOT EXISTS settings (
    user_id TEXT PRIMARY KEY,
    notifications_enabled INTEGER DEFAULT 1,
    sound_enabled INTEGER DEFAULT 0,
    popup_style TEXT DEFAULT 'normal',
    learning_enabled INTEGER DEFAULT 1,
    quiet_mode_enabled INTEGER DEFAULT 0,
    collect_app_category INTEGER DEFAULT 1,
    sitting_module_enabled INTEGER DEFAULT 1,
    eye_module_enabled INTEGER DEFAULT 1,
    posture_module_enabled INTEGER DEFAULT 1,
    stress_module_enabled INTEGER DEFAULT 1,
    energy_module_enabled INTEGER DEFAULT 1,
    focus_module_enabled INTEGER DEFAULT 1,
    retention_days INTEGER DEFAULT 90,
    theme TEXT DEFAULT 'system',
    language TEXT DEFAULT 'vi-VN',
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

-- Kept for its shape, never read or written
CREATE TABLE IF NOT EXISTS active_session_cache (
    user_id TEXT PRIMARY KEY,
    session_started_at TEXT NOT NULL,
    last_activity_at TEXT NOT NULL,
    current_idle_seconds INTEGER DEFAULT 0,
    active_duration_seconds INTEGER DEFAULT 0,
    total_keys INTEGER DEFAULT 0,
    total_clicks INTEGER DEFAULT 0,
    current_app TEXT,
    current_app_category TEXT,
    is_fullscreen INTEGER DEFAULT 0,
    is_in_meeting INTEGER DEFAULT 0,
    last_break_at TEXT,
    minutes_since_last_break INTEGER DEFAULT 0,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

-- Recommendation log
CREATE TABLE IF NOT EXISTS recommendations (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    created_at TEXT NOT NULL,
    trigger_reason TEXT,
    context_state TEXT,
    content_id TEXT,
    score REAL,
    suggested_type TEXT,
    suggested_quantity REAL,
    quantity_unit TEXT,
    output_mode TEXT,
    shown INTEGER DEFAULT 0,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

CREATE TABLE IF NOT EXISTS recommendation_actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recommendation_id TEXT NOT NULL,
    action_time TEXT NOT NULL,
    action_type TEXT,
    action_value TEXT,
    FOREIGN KEY (recommendation_id) REFERENCES recommendations(id)
);

-- One row per local calendar date
CREATE TABLE IF NOT EXISTS daily_stats (
    stat_date TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    active_minutes INTEGER DEFAULT 0,
    break_count INTEGER DEFAULT 0,
    completed_break_count INTEGER DEFAULT 0,
    longest_session_minutes INTEGER DEFAULT 0,
    reminder_shown_count INTEGER DEFAULT 0,
    reminder_accept_count INTEGER DEFAULT 0,
    reminder_ignore_count INTEGER DEFAULT 0,
    sitting_risk_score REAL DEFAULT 0,
    wellness_score REAL DEFAULT 0,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

CREATE TABLE IF NOT EXISTS behavior_profiles (
    user_id TEXT PRIMARY KEY,
    preferred_break_type TEXT,
    preferred_duration_seconds INTEGER,
    preferred_steps INTEGER,
    best_response_hour INTEGER,
    worst_response_hour INTEGER,
    interruption_sensitivity REAL DEFAULT 0,
    eye_preference_score REAL DEFAULT 0,
    movement_preference_score REAL DEFAULT 0,
    stress_preference_score REAL DEFAULT 0,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);

CREATE INDEX IF NOT EXISTS idx_recommendations_user_time ON recommendations(user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS idx_actions_rec ON recommendation_actions(recommendation_id);
CREATE INDEX IF NOT EXISTS idx_daily_stats_date ON daily_stats(stat_date DESC);
)sql",

    // 2: alert logs and the content tables
    R"sql(
-- Alert logs
CREATE TABLE IF NOT EXISTS sitting_events (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    duration_minutes INTEGER,
    risk_level TEXT,
    break_taken INTEGER DEFAULT 0,
    created_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_sitting_user_time ON sitting_events(user_id, started_at DESC);

CREATE TABLE IF NOT EXISTS eye_strain_events (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    event_time TEXT NOT NULL,
    continuous_screen_minutes INTEGER,
    strain_level TEXT,
    break_suggested INTEGER DEFAULT 0,
    break_taken INTEGER DEFAULT 0,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_eye_user_time ON eye_strain_events(user_id, event_time DESC);

-- Content library (kept for its shape)
CREATE TABLE IF NOT EXISTS content_categories (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    module TEXT NOT NULL,
    description TEXT,
    icon TEXT,
    display_order INTEGER DEFAULT 0,
    enabled INTEGER DEFAULT 1
);

CREATE TABLE IF NOT EXISTS content_items (
    id TEXT PRIMARY KEY,
    category_id TEXT NOT NULL,
    locale TEXT NOT NULL,
    title TEXT NOT NULL,
    instruction TEXT NOT NULL,
    description TEXT,
    duration_seconds INTEGER DEFAULT 0,
    default_quantity REAL,
    quantity_unit TEXT,
    effort_level TEXT,
    professions TEXT,
    enabled INTEGER DEFAULT 1,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (category_id) REFERENCES content_categories(id)
);
CREATE INDEX IF NOT EXISTS idx_content_category_locale ON content_items(category_id, locale, enabled);

CREATE TABLE IF NOT EXISTS content_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id TEXT NOT NULL,
    content_id TEXT NOT NULL,
    shown_at TEXT NOT NULL,
    was_completed INTEGER DEFAULT 0,
    FOREIGN KEY (user_id) REFERENCES users(id),
    FOREIGN KEY (content_id) REFERENCES content_items(id)
);
CREATE INDEX IF NOT EXISTS idx_content_hist_user_time ON content_history(user_id, shown_at DESC);
)sql",

    // 3: the health engine's persisted day
    R"sql(
CREATE TABLE IF NOT EXISTS health_session (
    user_id TEXT PRIMARY KEY,
    stand_count INTEGER DEFAULT 0,
    eye_break_count INTEGER DEFAULT 0,
    total_work_seconds INTEGER DEFAULT 0,
    last_sitting_break TEXT NOT NULL DEFAULT (datetime('now')),
    last_eye_break TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
)sql",

    // 4: application usage and classification
    R"sql(
-- Behaviour accumulated per process name
CREATE TABLE IF NOT EXISTS app_patterns (
    process_name TEXT PRIMARY KEY,
    total_sessions INTEGER DEFAULT 0,
    total_minutes REAL DEFAULT 0,
    avg_keys_per_min REAL DEFAULT 0,
    avg_clicks_per_min REAL DEFAULT 0,
    avg_session_minutes REAL DEFAULT 0,
    last_seen TEXT,
    updated_at TEXT NOT NULL
);

-- One category per process name: seed catalogue, observed behaviour or the user
CREATE TABLE IF NOT EXISTS app_classifications (
    process_name TEXT PRIMARY KEY,
    category TEXT NOT NULL,
    confidence REAL DEFAULT 0,
    source TEXT DEFAULT 'rule',
    updated_at TEXT NOT NULL
);
)sql",

    // 5
    R"sql(
ALTER TABLE daily_stats ADD COLUMN reminder_suppressed_count INTEGER DEFAULT 0;
ALTER TABLE daily_stats ADD COLUMN avg_accept_latency_sec REAL DEFAULT 0;
)sql",

    // 6
    R"sql(
CREATE TABLE IF NOT EXISTS app_seed_state (
    seed_name TEXT PRIMARY KEY,
    seed_version TEXT NOT NULL,
    seed_checksum TEXT NOT NULL,
    applied_at TEXT NOT NULL
);
)sql",

    // 7
    R"sql(
CREATE TABLE IF NOT EXISTS morning_prompt_events (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    prompt_date TEXT NOT NULL,
    prompt_type TEXT NOT NULL,
    shown_at TEXT NOT NULL,
    action_taken TEXT,
    action_value TEXT,
    acted_at TEXT,
    latency_sec REAL DEFAULT 0,
    activation_success INTEGER DEFAULT 0,
    activation_checked_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_morning_prompt_user_date ON morning_prompt_events(user_id, prompt_date DESC);
)sql",

    // 8
    R"sql(
ALTER TABLE morning_prompt_events ADD COLUMN prompt_mood TEXT DEFAULT '';
ALTER TABLE morning_prompt_events ADD COLUMN template_id TEXT DEFAULT '';
)sql",

    // 9
    R"sql(
ALTER TABLE health_session ADD COLUMN last_sitting_alert_at TEXT;
ALTER TABLE health_session ADD COLUMN last_eye_alert_at TEXT;
)sql",

    // 10
    R"sql(
CREATE TABLE IF NOT EXISTS break_response_events (
    id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    break_type TEXT NOT NULL,
    prompt_date TEXT NOT NULL,
    hour_bucket TEXT NOT NULL,
    shown_at TEXT NOT NULL,
    app_category TEXT DEFAULT '',
    deep_work INTEGER DEFAULT 0,
    after_hours INTEGER DEFAULT 0,
    risk_level TEXT DEFAULT '',
    suggested_action TEXT DEFAULT '',
    suggested_duration_sec INTEGER DEFAULT 0,
    suggested_steps INTEGER DEFAULT 0,
    action_taken TEXT DEFAULT '',
    action_value TEXT DEFAULT '',
    acted_at TEXT,
    action_latency_sec REAL DEFAULT 0,
    success_proxy INTEGER,
    success_checked_at TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    FOREIGN KEY (user_id) REFERENCES users(id)
);
CREATE INDEX IF NOT EXISTS idx_break_response_events_user_time ON break_response_events(user_id, shown_at DESC);
CREATE INDEX IF NOT EXISTS idx_break_response_events_user_type_time ON break_response_events(user_id, break_type, shown_at DESC);
)sql",

    // 11
    R"sql(
ALTER TABLE break_response_events ADD COLUMN tone_family TEXT DEFAULT '';
ALTER TABLE break_response_events ADD COLUMN content_clusters TEXT DEFAULT '';
)sql",

    // 12
    R"sql(
ALTER TABLE profiles ADD COLUMN display_name TEXT DEFAULT '';
)sql",

    // 13
    R"sql(
ALTER TABLE health_session ADD COLUMN eye_ignore_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN sitting_ignore_count INTEGER NOT NULL DEFAULT 0;
)sql",

    // 14
    R"sql(
CREATE TABLE IF NOT EXISTS bandit_arms (
    arm_id TEXT PRIMARY KEY,
    user_id TEXT NOT NULL,
    pool_key TEXT NOT NULL,
    variant_idx INTEGER NOT NULL DEFAULT 0,
    context_key TEXT NOT NULL DEFAULT 'global',
    alpha REAL NOT NULL DEFAULT 1.0,
    beta_val REAL NOT NULL DEFAULT 1.0,
    total_shown INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_bandit_arms_user ON bandit_arms(user_id, pool_key);
)sql",

    // 15
    R"sql(
CREATE INDEX IF NOT EXISTS idx_daily_stats_user_date ON daily_stats(user_id, stat_date DESC);
CREATE INDEX IF NOT EXISTS idx_break_response_events_user_prompt_date_time ON break_response_events(user_id, prompt_date, shown_at DESC);
CREATE INDEX IF NOT EXISTS idx_bandit_arms_user_updated ON bandit_arms(user_id, updated_at);
)sql",

    // 16
    R"sql(
CREATE TABLE IF NOT EXISTS behavioral_vector (
    user_id TEXT PRIMARY KEY,
    interruption_tolerance REAL NOT NULL DEFAULT 0.5,
    deep_focus_score REAL NOT NULL DEFAULT 0.5,
    response_latency REAL NOT NULL DEFAULT 0.5,
    movement_likelihood REAL NOT NULL DEFAULT 0.5,
    eye_affinity REAL NOT NULL DEFAULT 0.5,
    routine_preference REAL NOT NULL DEFAULT 0.5,
    context_switch_load REAL NOT NULL DEFAULT 0.5,
    prompt_fatigue REAL NOT NULL DEFAULT 0.5,
    sample_count INTEGER NOT NULL DEFAULT 0,
    updated_at TEXT NOT NULL
);
)sql",

    // 17
    R"sql(
ALTER TABLE daily_stats ADD COLUMN water_count INTEGER DEFAULT 0;
)sql",

    // 18
    R"sql(
ALTER TABLE settings ADD COLUMN water_module_enabled INTEGER DEFAULT 1;
)sql",

    // 19
    R"sql(
ALTER TABLE settings ADD COLUMN morning_module_enabled INTEGER DEFAULT 1;
)sql",

    // 20
    R"sql(
ALTER TABLE health_session ADD COLUMN stress_ignore_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN water_ignore_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN water_streak_days INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN water_week_year INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN water_week_num INTEGER NOT NULL DEFAULT 0;
ALTER TABLE health_session ADD COLUMN water_week_total INTEGER NOT NULL DEFAULT 0;
)sql",

    // 21
    R"sql(
ALTER TABLE health_session ADD COLUMN last_water_break TEXT;
ALTER TABLE health_session ADD COLUMN last_water_alert_at TEXT;
ALTER TABLE health_session ADD COLUMN last_stress_alert_at TEXT;
ALTER TABLE health_session ADD COLUMN water_first_today INTEGER NOT NULL DEFAULT 0;
)sql",

    // 22: repeats the last column of 21; on every database that ran 21 this
    // meets "duplicate column name", which is skipped.
    R"sql(
ALTER TABLE health_session ADD COLUMN water_first_today INTEGER NOT NULL DEFAULT 0;
)sql",

    // 23
    R"sql(
ALTER TABLE settings ADD COLUMN firebase_uid TEXT;
ALTER TABLE settings ADD COLUMN firebase_sync_enabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE settings ADD COLUMN firebase_linked_at TEXT;
)sql",

    // 24
    R"sql(
CREATE TABLE IF NOT EXISTS firebase_sync_queue (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    operation TEXT NOT NULL,
    collection TEXT NOT NULL,
    doc_path TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at TEXT NOT NULL,
    retry_count INTEGER NOT NULL DEFAULT 0,
    last_error TEXT
);
CREATE INDEX IF NOT EXISTS idx_sync_queue_created ON firebase_sync_queue(created_at);
)sql",

    // 25
    R"sql(
CREATE TABLE IF NOT EXISTS paired_devices (
    device_id TEXT PRIMARY KEY,
    type TEXT NOT NULL DEFAULT 'mobile',
    platform TEXT NOT NULL DEFAULT 'unknown',
    fcm_token TEXT,
    display_name TEXT,
    paired_at TEXT NOT NULL,
    last_seen TEXT
);
)sql",
};

namespace {

// Indexes that serve the program's reads at version 25 without changing a
// table or column. They are no numbered script on purpose: a version above
// 25 would make every build that knows 25 treat the file as newer and keep
// the user's changes from it, for an index it does not need. Every Migrate
// that finds the file at version 25 creates the ones missing.
const char* const kVersion25Indexes[] = {
    // The history's completed breaks, read by time window; both cover the
    // columns the read needs, so each action costs one lookup.
    "CREATE INDEX IF NOT EXISTS idx_actions_time ON recommendation_actions(action_time, "
    "action_type, recommendation_id)",
    "CREATE INDEX IF NOT EXISTS idx_recommendations_id_type ON recommendations(id, user_id, "
    "suggested_type)",
};

// Double-quoted with backslash escapes, as a log reader expects to see a
// statement: printable bytes as they are, the rest escaped.
std::string Quote(std::string_view s) {
  // The result goes into the error text of execMulti. Statements there usually span several lines,
  // and escaping the line breaks keeps the message on one line: a newline inside a CREATE TABLE
  // comes out as the two characters \n.
  std::string out = "\"";
  // The loop variable is unsigned so that bytes of 0x80 and above compare as large values. As a
  // signed char they would be negative, pass the "below 0x20" test and be escaped, which would
  // break up UTF-8 text.
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        // Control bytes without a short escape of their own end up here, and so does DEL; byte
        // 0x01 is written as \x01. Bytes from 0x80 up take the other branch and are copied, so
        // UTF-8 characters stay readable.
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          // Two hex digits are enough for these values, so the text is four characters and a
          // terminator, well within the buffer.
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

Result<int> ReadVersion(Conn& conn) {
  // MAX over an empty table is NULL, and COALESCE turns that into 0, the version of a file on
  // which no script has run. The table itself must already exist, or the query cannot be prepared.
  auto stmt = conn.Prepare("SELECT COALESCE(MAX(version), 0) FROM migrations");
  if (!stmt) return stmt.error();
  auto row = stmt->Step();
  if (!row) return row.error();
  // An aggregate query gives one row even for an empty table; the 0 covers a step that reports no
  // row.
  return *row ? stmt->Int(0) : 0;
}

// Creates the missing indexes of version 25, all or none.
Status EnsureVersion25Indexes(Conn& conn) {
  // The indexes get a transaction of their own because the ones around the scripts are closed by
  // now, and a file already at version 25 opens none of those. IF NOT EXISTS in each statement
  // makes a repeated run harmless, so no record of this step is needed.
  if (auto st = conn.Begin(); !st) return st;
  for (const char* sql : kVersion25Indexes) {
    // A failure at the second index also takes back the first, so the next Migrate starts again
    // from neither or from those that existed before.
    if (auto r = conn.Exec(sql); !r) {
      conn.Rollback();
      return r.error();
    }
  }
  // SQLite can leave a transaction open when COMMIT fails, for instance when the file is busy.
  // Without the rollback the next Begin on this connection would fail.
  if (auto st = conn.Commit(); !st) {
    conn.Rollback();
    return st;
  }
  return Ok();
}

}  // namespace

// Cuts at each semicolon without looking at quotes or comments. A script must therefore hold no
// semicolon inside a string literal, a comment or a trigger body, or the statement would be cut in
// two. Pieces are trimmed and lose their semicolon, and blank ones are dropped: "a; b;" gives "a"
// and "b". A comment standing before a statement stays part of it, which SQLite accepts.
std::vector<std::string> splitSQL(std::string_view script) {
  std::vector<std::string> out;
  size_t start = 0;
  // Start may equal the size when the script ends with a semicolon; that last round sees an empty
  // piece and drops it. After a round without a semicolon, start is one past the size, which ends
  // the loop.
  while (start <= script.size()) {
    // Text after the last semicolon counts as a statement too, so the final one may leave its
    // semicolon out.
    size_t semi = script.find(';', start);
    if (semi == std::string_view::npos) semi = script.size();
    std::string_view piece = script.substr(start, semi - start);
    const char* ws = " \t\n\r";
    const size_t b = piece.find_first_not_of(ws);
    // A piece of only blanks and line breaks gives no first character, as happens after the last
    // statement of each script here.
    if (b != std::string_view::npos) {
      const size_t e = piece.find_last_not_of(ws);
      out.emplace_back(piece.substr(b, e - b + 1));
    }
    start = semi + 1;
  }
  return out;
}

// Runs the statements in order and stops at the first real error. It opens no transaction itself:
// statements before the failing one have taken effect, and undoing them is up to the caller, as
// MigrateTo does with its rollback.
Status execMulti(Conn& conn, std::string_view script) {
  for (const std::string& statement : splitSQL(script)) {
    // Each statement is prepared only after the one before it has run, because SQLite checks names
    // while preparing: an index cannot be prepared before its table exists. The statements run
    // once per file, hence the request not to cache them.
    auto stmt = conn.Prepare(statement, Conn::Cache::kNo);
    Status st = Ok();
    if (!stmt) {
      st = stmt.error();
    } else {
      // Steps until the statement reports no more rows, so one that returns rows also runs to its
      // end; the rows are ignored. Errors from preparing and from stepping both land in st, so the
      // test below covers either.
      auto row = stmt->Step();
      while (row && *row) row = stmt->Step();
      if (!row) st = row.error();
    }
    if (st) continue;
    // SQLite has no IF NOT EXISTS for ADD COLUMN, so this error is how a column already present
    // shows itself. Skipping it lets the rest of the script run and its version be recorded, which
    // script 22 depends on. The match is on SQLite's message text, so a message worded differently
    // would stop the migration.
    if (st.error().message.find("duplicate column name") != std::string::npos) continue;
    std::string shown = statement;
    // Counted in bytes and done before quoting, so escapes can make the shown text longer than 60.
    // A leading comment counts as well: the first statement of script 1 shows its 43-character
    // comment, the line break and the words "CREATE TABLE IF".
    if (shown.size() > 60) shown = shown.substr(0, 60) + "…";
    return Error{"statement " + Quote(shown) + ": " + st.error().message};
  }
  return Ok();
}

// Reads without creating anything, so it gives an error on a file that has no migrations table
// yet; MigrateTo creates that table.
Result<int> SchemaVersion(DB& db) {
  return db.Run([](Conn& conn) -> Result<int> { return ReadVersion(conn); });
}

// Applies the scripts above the recorded version, up to the target or the last script known,
// whichever comes first. It only moves forward: a target at or below the recorded version runs no
// script. Scripts finished before a failure stay committed, so a later call resumes at the one
// that failed. For example, a file at 23 that fails in script 25 is left at 24, and the next call
// starts with 25.
Status MigrateTo(DB& db, int target) {
  return db.Run([target](Conn& conn) -> Status {
    // Comes first because ReadVersion needs the table, and outside the script transactions, so a
    // failing first script leaves an empty table behind and the version still reads as 0.
    auto created = conn.Exec(
        "CREATE TABLE IF NOT EXISTS migrations ("
        "version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
    if (!created) return Wrap("failed to create migrations table", created.error());
    auto version = ReadVersion(conn);
    if (!version) return Wrap("failed to get current version", version.error());

    // Versions count from 1 and the array from 0, hence the i - 1 below: a file at 23 with target
    // 25 runs entries 23 and 24. The second bound keeps a target above kSchemaVersion from reading
    // past the array.
    for (int i = *version + 1; i <= target && i <= kSchemaVersion; ++i) {
      // The script and its version row commit together: a failure leaves
      // the file at version i - 1 with nothing of script i applied.
      if (auto st = conn.Begin(); !st) {
        // The database's message is passed as an argument and not as the format, so a percent sign
        // in it is printed as it stands.
        return Error{StrFormat("failed to run migration %d: %s", i, st.error().message.c_str())};
      }
      if (auto st = execMulti(conn, kMigrations[i - 1]); !st) {
        // SQLite includes table and column changes in transactions, so this also removes tables
        // that earlier statements of the script created.
        conn.Rollback();
        return Error{StrFormat("failed to run migration %d: %s", i, st.error().message.c_str())};
      }
      // The version is the table's primary key, so recording one that is already there fails and
      // the script is rolled back with it.
      auto recorded = conn.Exec(
          "INSERT INTO migrations (version, applied_at) VALUES (?, datetime('now'))", {i});
      if (!recorded) {
        conn.Rollback();
        return Error{
            StrFormat("failed to record migration %d: %s", i, recorded.error().message.c_str())};
      }
      // Until this succeeds, neither the script nor its version row counts; a failure is worded as
      // one of recording, though the script's changes are lost too.
      if (auto st = conn.Commit(); !st) {
        conn.Rollback();
        return Error{StrFormat("failed to record migration %d: %s", i, st.error().message.c_str())};
      }
    }
    // A caller that asks for an older schema gets just that schema, without the extra indexes.
    if (target < kSchemaVersion) return Ok();
    // A newer file is left untouched; a file at 25 gets the indexes later
    // builds of 25 added.
    version = ReadVersion(conn);
    // Read again because the loop may have moved the file forward since the first read.
    if (!version) return Wrap("failed to get current version", version.error());
    // A file written by a newer build, say at 26, ran no script in the loop and leaves here.
    // Success is returned, so a newer version is not an error at this point.
    if (*version != kSchemaVersion) return Ok();
    // The scripts are already committed here. If this step fails, the call reports an error but
    // the file stays at the current version, and the next call tries only the indexes again.
    if (auto st = EnsureVersion25Indexes(conn); !st) {
      return Wrap("failed to create the indexes of version 25", st.error());
    }
    return Ok();
  });
}

// Can be called again on an up-to-date file: the loop finds nothing to run and only missing
// indexes are created.
Status Migrate(DB& db) { return MigrateTo(db, kSchemaVersion); }

}  // namespace lumivane::storage
