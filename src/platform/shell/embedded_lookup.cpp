/*
 * Adapts assets::Find to the AssetLookup interface: a known path yields its MIME type and data, an
 * unknown one nullopt.
 */
#include "platform/shell/embedded_lookup.h"

#include "assets/embedded_assets.h"

namespace lumivane::platform {

AssetLookup EmbeddedAssets() {
  return [](std::string_view path) -> std::optional<ServedFile> {
    const assets::Asset* asset = assets::Find(path);
    if (asset == nullptr) return std::nullopt;
    return ServedFile{asset->mime, asset->data};
  };
}

}  // namespace lumivane::platform
