#pragma once

// The local user and its per-user rows: profile and settings.
//
// Every operation takes the database first and runs on its one connection.
// Times are written as UTC RFC 3339 with whole seconds; "now" is the
// database's clock.

#include <string>

#include "common/result.h"
#include "model/records.h"
#include "storage/db.h"

namespace lumivane::storage {

struct LocalUser {
  std::string ID;
  bool Created = false;  // inserted by this call
};

// Ensures the users row "local" exists. Errors: "create local user: ...",
// "query user: ...".
Result<LocalUser> EnsureLocalUser(DB& db);

// Insert-or-ignore of a row holding only the user id and the update time;
// every other column takes its default. The user row must exist first.
Status EnsureDefaultProfile(DB& db, const std::string& user_id);
Status EnsureDefaultSettings(DB& db, const std::string& user_id);
Status EnsureDefaultBehaviorProfile(DB& db, const std::string& user_id);

// The profile; NULL texts read as empty and NULL hours as 0. No row: an
// empty profile and no error.
Result<model::Profile> LoadProfile(DB& db, const std::string& user_id);
// Inserts or replaces display name, age group, profession and work hours.
Status SaveProfile(DB& db, const std::string& user_id, const model::Profile& profile);

// The settings. No row: the record's own defaults. A row: NULL columns read
// as their column defaults.
Result<model::Settings> LoadSettings(DB& db, const std::string& user_id);
// Writes only the notification, sound and module switches and the language
// (trimmed; "vi-VN" when blank); every other column keeps its value.
Status SaveSettings(DB& db, const std::string& user_id, const model::Settings& settings);
// Links the cloud account: uid stored, sync on; the first link time is kept.
Status SaveFirebaseUID(DB& db, const std::string& user_id, const std::string& uid);
// Turns cloud sync off; uid and link time stay.
Status DisableFirebaseSync(DB& db, const std::string& user_id);

}  // namespace lumivane::storage
