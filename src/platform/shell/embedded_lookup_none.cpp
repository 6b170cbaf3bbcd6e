// Used while the build carries no embedded dashboard: the shells still run
// (operations and events work) but have no page to serve.

#include "common/log.h"
#include "platform/shell/embedded_lookup.h"

namespace lumivane::platform {

AssetLookup EmbeddedAssets() {
  Log("[shell] this build has no embedded dashboard");
  return [](std::string_view) -> std::optional<ServedFile> { return std::nullopt; };
}

}  // namespace lumivane::platform
