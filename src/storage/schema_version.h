#pragma once

namespace lumivane::storage {

// The newest schema this build knows. A database file recording a higher
// version was written by a newer build: this one never writes to it.
inline constexpr int kSchemaVersion = 25;

}  // namespace lumivane::storage
