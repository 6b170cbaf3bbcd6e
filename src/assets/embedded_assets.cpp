#include "assets/embedded_assets.h"

#include <cstddef>

namespace lumivane::assets {
namespace internal {
// Defined in the source generated from the built dashboard.
extern const Asset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace internal

const Asset* Find(std::string_view path) {
  if (path == "/") path = "/index.html";
  for (std::size_t i = 0; i < internal::kAssetCount; ++i) {
    if (internal::kAssets[i].path == path) return &internal::kAssets[i];
  }
  return nullptr;
}

}  // namespace lumivane::assets
