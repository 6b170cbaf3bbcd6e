// The update manifest as the release server sends it: ParseManifest over any
// body.
//
// Checked beyond "no crash" and "no exception":
// - a refusal reads "parse manifest: ...";
// - a manifest that parses has no negative size.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto manifest = lumivane::updater::ParseManifest(body);
  if (!manifest) {
    const std::string& message = manifest.error().message;
    FUZZ_CHECK(message.rfind("parse manifest: ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(!manifest->size || *manifest->size >= 0);
  return 0;
}
