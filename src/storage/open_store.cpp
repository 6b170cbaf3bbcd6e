#include "storage/open_store.h"

#include "common/log.h"
#include "storage/schema_version.h"

namespace lumivane::storage {

Result<std::unique_ptr<DB>> OpenStore(const std::string& path, DBOptions options) {
  // A file that cannot be probed is left to DB::Open, which reports it.
  auto stored = ReadStoredSchemaVersion(path);
  if (!stored || *stored <= kSchemaVersion) return DB::Open(path, options);
  Logf(
      "database %s was written by a newer version (schema %d; this build knows %d): left "
      "unchanged, running on defaults in memory; changes are not saved",
      path.c_str(), *stored, kSchemaVersion);
  return DB::OpenInMemory(options, kNewerVersionNotice);
}

}  // namespace lumivane::storage
