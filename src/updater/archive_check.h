#pragma once

// Checks a downloaded release archive against its manifest before anything
// in it is unpacked: size (when published), SHA-256 and an Ed25519 signature
// over the whole archive, made with the vendor's key.

#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/manifest.h"

namespace lumivane::updater {

// Standard base64 (with or without padding); an error for anything else.
Result<std::string> DecodeBase64(std::string_view text);

// public_key_base64: the 32 raw bytes of an Ed25519 public key, in base64.
// Ok only when every check passes; the error names the first that failed.
Status CheckArchive(const std::string& path, const Manifest& manifest,
                    std::string_view public_key_base64);

// Checks the members of an archive, given as GNU tar lists them with
// --list --verbose --numeric-owner --quoting-style=c: only regular files,
// folders and relative symbolic links whose target stays inside the tree,
// with relative names that never climb out of it. The error names the first
// member refused.
Status CheckMemberList(const std::string& listing);

}  // namespace lumivane::updater
