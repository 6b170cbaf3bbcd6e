#pragma once

#include <string>

#include "common/result.h"

namespace lumivane::cloud {

// The text as a QR code (error correction M, four-module quiet zone) drawn
// black on white in a PNG of size × size pixels (256 when size <= 0),
// returned as standard Base64. Failure: "qr encode: ...".
Result<std::string> GenerateQRCodeBase64(const std::string& text, int size);

}  // namespace lumivane::cloud
