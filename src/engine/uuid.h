#pragma once

#include <string>

namespace lumivane::engine {

// A random version-4 UUID in canonical lower-case form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). Thread-safe.
std::string NewUUID();

}  // namespace lumivane::engine
