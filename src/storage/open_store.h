#pragma once

// Opening the program's own database at start-up, including what happens
// when the file belongs to a newer version of the program.

#include <memory>
#include <string>

#include "common/result.h"
#include "storage/db.h"

namespace lumivane::storage {

// Opens the database file at `path` as DB::Open does. A file whose recorded
// schema is newer than kSchemaVersion is never opened for writing: one line
// is logged and the program gets a fresh in-memory database instead (its
// UnsavedNotice() is kNewerVersionNotice), so it runs on defaults and the
// file stays byte for byte as it was. Migrate the result as usual.
Result<std::unique_ptr<DB>> OpenStore(const std::string& path, DBOptions options = {});

}  // namespace lumivane::storage
