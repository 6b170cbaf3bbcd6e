#pragma once

// The update manifest the vendor publishes: which version is current, where
// its archive is and how to check it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::updater {

struct Manifest {
  std::string version;               // "0.0.40" or "v0.0.40"
  std::string url;                   // HTTPS address of the release archive (.tar.gz)
  std::string notes;                 // release notes shown in the banner
  std::string sha256;                // lower-case hex digest of the archive
  std::string signature;             // base64 Ed25519 signature over the archive
  std::optional<std::int64_t> size;  // bytes, when published

  // Everything an install needs is present.
  bool Complete() const {
    return !version.empty() && !url.empty() && !sha256.empty() && !signature.empty();
  }
};

// Decodes a manifest body. A leading UTF-8 byte-order mark is dropped.
// Unknown keys are ignored; a known key of the wrong type is an error.
// Errors read "parse manifest: <cause> — body: <first 120 bytes, quoted>".
Result<Manifest> ParseManifest(std::string_view body);

}  // namespace lumivane::updater
