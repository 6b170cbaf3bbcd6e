/*
 * Keeps the local user's row and the profile and settings rows that hang off it. Each function
 * does its work in one DB::Run callback, on the connection handed to it, and passes the first
 * error out as the function's own result. Loads map columns to record fields by their position in
 * the SELECT. SaveSettings and SaveFirebaseUID upsert the same settings row but share no column
 * except updated_at, so saving the switches leaves the cloud link alone and linking leaves the
 * switches alone.
 */
#include "storage/settings_repo.h"

#include <sqlite3.h>

#include "common/time_util.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// Far beyond any retention the program applies; keeps the day arithmetic
// done with it inside int.
constexpr int kMaxRetentionDays = 36'500;

// Cuts at the first and last characters that are not whitespace. For two spaces, "en-US" and a
// newline, b is 2 and the last kept index is 6, so substr(2, 5) gives "en-US". Once b is found,
// the second search must also find something, so the length is at least 1.
std::string TrimLanguage(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The statement must have exactly two placeholders, the user id first and the time second. With
// INSERT OR IGNORE an existing row is not touched, so its updated_at stays as it was and the call
// still succeeds.
Status EnsureRow(DB& db, const char* sql, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Status {
    auto r = c.Exec(sql, {user_id, FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

}  // namespace

// Looks the row up before inserting, because the caller is told through Created whether this call
// made it.
Result<LocalUser> EnsureLocalUser(DB& db) {
  return db.Run([](Conn& c) -> Result<LocalUser> {
    auto stmt = c.Prepare("SELECT id FROM users WHERE id = ?");
    if (!stmt) return Wrap("query user", stmt.error());
    if (auto st = stmt->Bind({model::kLocalUserID}); !st) return Wrap("query user", st.error());
    // Step carries two answers: the result itself fails on an SQL error, while its value is false
    // when there is no row. Both must be checked, in that order.
    auto row = stmt->Step();
    if (!row) return Wrap("query user", row.error());
    if (*row) return LocalUser{model::kLocalUserID, false};
    // Read once so that created_at and updated_at are identical on a new row.
    const std::string now = FormatRFC3339(c.Now());
    auto ins = c.Exec("INSERT INTO users (id, created_at, updated_at) VALUES (?, ?, ?)",
                      {model::kLocalUserID, now, now});
    if (!ins) return Wrap("create local user", ins.error());
    return LocalUser{model::kLocalUserID, true};
  });
}

Status EnsureDefaultProfile(DB& db, const std::string& user_id) {
  return EnsureRow(db, "INSERT OR IGNORE INTO profiles (user_id, updated_at) VALUES (?, ?)",
                   user_id);
}

Status EnsureDefaultSettings(DB& db, const std::string& user_id) {
  return EnsureRow(db, "INSERT OR IGNORE INTO settings (user_id, updated_at) VALUES (?, ?)",
                   user_id);
}

Status EnsureDefaultBehaviorProfile(DB& db, const std::string& user_id) {
  return EnsureRow(
      db, "INSERT OR IGNORE INTO behavior_profiles (user_id, updated_at) VALUES (?, ?)", user_id);
}

Result<model::Profile> LoadProfile(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Result<model::Profile> {
    auto stmt = c.Prepare(
        "SELECT display_name, age_group, profession, work_start_hour, work_end_hour "
        "FROM profiles WHERE user_id = ?");
    if (!stmt) return stmt.error();
    if (auto st = stmt->Bind({user_id}); !st) return st.error();
    auto row = stmt->Step();
    if (!row) return row.error();
    model::Profile p;
    if (!*row) return p;
    p.DisplayName = stmt->Text(0);
    p.AgeGroup = stmt->Text(1);
    p.Profession = stmt->Text(2);
    // Hours of the day only: the engine builds times of day from them.
    p.WorkStartHour = stmt->IntIn(3, 0, 23);
    p.WorkEndHour = stmt->IntIn(4, 0, 23);
    return p;
  });
}

// The hours are written as given; the 0 to 23 range is applied on reading, in LoadProfile.
Status SaveProfile(DB& db, const std::string& user_id, const model::Profile& p) {
  return db.Run([&](Conn& c) -> Status {
    // The conflict branch takes its values from excluded, the row the INSERT tried to add, so each
    // value is bound only once.
    auto r = c.Exec(
        "INSERT INTO profiles (user_id, display_name, age_group, profession, work_start_hour, "
        "work_end_hour, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET display_name = excluded.display_name, "
        "age_group = excluded.age_group, profession = excluded.profession, "
        "work_start_hour = excluded.work_start_hour, work_end_hour = excluded.work_end_hour, "
        "updated_at = excluded.updated_at",
        {user_id, p.DisplayName, p.AgeGroup, p.Profession, p.WorkStartHour, p.WorkEndHour,
         FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

Result<model::Settings> LoadSettings(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Result<model::Settings> {
    auto stmt = c.Prepare(
        "SELECT notifications_enabled, sound_enabled, popup_style, learning_enabled, "
        "quiet_mode_enabled, collect_app_category, retention_days, sitting_module_enabled, "
        "eye_module_enabled, posture_module_enabled, stress_module_enabled, "
        "water_module_enabled, morning_module_enabled, energy_module_enabled, "
        "focus_module_enabled, theme, language, updated_at, firebase_uid, "
        "firebase_sync_enabled, firebase_linked_at FROM settings WHERE user_id = ?");
    if (!stmt) return stmt.error();
    if (auto st = stmt->Bind({user_id}); !st) return st.error();
    model::Settings s;
    // Set before the row is read, so that the defaults returned for a missing row also carry the
    // user id.
    s.UserID = user_id;
    auto row = stmt->Step();
    if (!row) return row.error();
    if (!*row) return s;
    const Stmt& r = *stmt;
    // A NULL column reads as that column's default.
    auto flag = [&r](int col, bool dflt) { return r.IsNull(col) ? dflt : r.Int64(col) == 1; };
    // Only NULL falls back to the default; a stored empty string is returned as empty.
    auto text = [&r](int col, const char* dflt) {
      return r.IsNull(col) ? std::string(dflt) : r.Text(col);
    };
    // The numbers are positions in the SELECT list above, so a column added in the middle shifts
    // all later ones. A flag is on only for a stored 1: a 2 reads as off even where NULL would
    // read as on.
    s.NotificationsEnabled = flag(0, true);
    s.SoundEnabled = flag(1, false);
    s.PopupStyle = text(2, "normal");
    s.LearningEnabled = flag(3, true);
    s.QuietModeEnabled = flag(4, false);
    s.CollectAppCategory = flag(5, true);
    // NULL is tested first because it means 90 here, whereas a stored 0 is within the range and
    // stays 0.
    s.RetentionDays = r.IsNull(6) ? 90 : r.IntIn(6, 0, kMaxRetentionDays);
    s.SittingModuleEnabled = flag(7, true);
    s.EyeModuleEnabled = flag(8, true);
    s.PostureModuleEnabled = flag(9, true);
    s.StressModuleEnabled = flag(10, true);
    s.WaterModuleEnabled = flag(11, true);
    s.MorningModuleEnabled = flag(12, true);
    s.EnergyModuleEnabled = flag(13, true);
    s.FocusModuleEnabled = flag(14, true);
    s.Theme = text(15, "system");
    s.Language = text(16, "vi-VN");
    s.UpdatedAt = parseOptionalRFC3339(r.Text(17));
    s.FirebaseUID = r.Text(18);
    s.FirebaseSyncEnabled = flag(19, false);
    s.FirebaseLinkedAt = parseOptionalRFC3339(r.Text(20));
    return s;
  });
}

// When no row exists yet, the columns not listed take their table defaults, not the values held in
// the record.
Status SaveSettings(DB& db, const std::string& user_id, const model::Settings& s) {
  std::string language = TrimLanguage(s.Language);
  // LoadSettings replaces only a NULL language, so a blank one stored here would come back blank.
  if (language.empty()) language = "vi-VN";
  return db.Run([&](Conn& c) -> Status {
    // Seven of the ten bound values are bools, so two in the wrong order would still compile and
    // would store one switch under another's name. Keep the column list and the values in step.
    auto r = c.Exec(
        "INSERT INTO settings (user_id, notifications_enabled, sound_enabled, "
        "sitting_module_enabled, eye_module_enabled, stress_module_enabled, "
        "water_module_enabled, morning_module_enabled, language, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET "
        "notifications_enabled = excluded.notifications_enabled, "
        "sound_enabled = excluded.sound_enabled, "
        "sitting_module_enabled = excluded.sitting_module_enabled, "
        "eye_module_enabled = excluded.eye_module_enabled, "
        "stress_module_enabled = excluded.stress_module_enabled, "
        "water_module_enabled = excluded.water_module_enabled, "
        "morning_module_enabled = excluded.morning_module_enabled, "
        "language = excluded.language, updated_at = excluded.updated_at",
        {user_id, s.NotificationsEnabled, s.SoundEnabled, s.SittingModuleEnabled,
         s.EyeModuleEnabled, s.StressModuleEnabled, s.WaterModuleEnabled, s.MorningModuleEnabled,
         language, FormatRFC3339(c.Now())});
    if (!r) return r.error();
    return Ok();
  });
}

// COALESCE keeps an existing link time: linked on Monday and again with another uid on Friday, the
// row holds Friday's uid and Monday's time. The same holds when linking again after
// DisableFirebaseSync, which leaves the time in place.
Status SaveFirebaseUID(DB& db, const std::string& user_id, const std::string& uid) {
  return db.Run([&](Conn& c) -> Status {
    const std::string now = FormatRFC3339(c.Now());
    auto r = c.Exec(
        "INSERT INTO settings (user_id, firebase_uid, firebase_sync_enabled, firebase_linked_at, "
        "updated_at) VALUES (?, ?, 1, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET firebase_uid = excluded.firebase_uid, "
        "firebase_sync_enabled = 1, "
        "firebase_linked_at = COALESCE(settings.firebase_linked_at, excluded.firebase_linked_at), "
        "updated_at = excluded.updated_at",
        {user_id, uid, now, now});
    if (!r) return r.error();
    return Ok();
  });
}

// A plain UPDATE, not an upsert: without a settings row it changes nothing, creates nothing and
// still returns Ok.
Status DisableFirebaseSync(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Status {
    auto r =
        c.Exec("UPDATE settings SET firebase_sync_enabled = 0, updated_at = ? WHERE user_id = ?",
               {FormatRFC3339(c.Now()), user_id});
    if (!r) return r.error();
    return Ok();
  });
}

}  // namespace lumivane::storage
