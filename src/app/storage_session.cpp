#include "app/storage_session.h"

#include "common/log.h"

namespace lumivane::app {

// Storage joins here once the database layer is part of the build; until
// then the program runs on the engine's in-memory defaults.
StorageSession::Started StorageSession::Start(const std::string& /*data_dir*/) {
  Log("storage unavailable in this build — running in-memory only");
  return {};
}

}  // namespace lumivane::app
