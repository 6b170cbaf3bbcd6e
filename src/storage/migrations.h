#pragma once

// The database schema as an ordered list of migration scripts, and the code
// that brings a database file up to the newest version.
//
// The version table `migrations` holds one row per applied script. Each
// script runs together with its version row in one write transaction, so a
// failed script leaves the database at the last applied version. Scripts are
// re-runnable all the same: tables and indexes use IF NOT EXISTS, and an ADD
// COLUMN that finds its column already there ("duplicate column name") is
// skipped.

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "storage/db.h"
#include "storage/schema_version.h"

namespace lumivane::storage {

// Script i + 1 is kMigrations[i].
extern const char* const kMigrations[kSchemaVersion];

// Cuts a script at every ';' (the scripts hold none inside literals or
// comments), trims space, tab, line feed and carriage return from each piece
// and drops the empty ones. Comment lines stay with the statement they
// precede.
std::vector<std::string> splitSQL(std::string_view script);

// Runs each statement of `script` in order. A "duplicate column name"
// failure is skipped; any other stops the script with
// `statement "<first 60 bytes>…": <cause>`.
Status execMulti(Conn& conn, std::string_view script);

// Brings the schema to kSchemaVersion and creates any index a file at that
// version lacks (indexes added since, with no new version: tables and
// columns stay those of the scripts). Safe on every start; a database whose version is
// already higher is left untouched.
Status Migrate(DB& db);

// Applies the scripts up to `target` only (for tests of upgrades from older
// files); the indexes of the newest version only when target reaches it.
Status MigrateTo(DB& db, int target);

// The highest applied version, 0 for a fresh file.
Result<int> SchemaVersion(DB& db);

}  // namespace lumivane::storage
