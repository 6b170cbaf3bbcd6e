#pragma once

#include <cstdint>
#include <string>

namespace lumivane::engine {

// A random version-4 UUID in canonical lower-case form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx"). Thread-safe.
std::string NewUUID();

// Makes the calling thread's NewUUID repeat the sequence of this seed (a
// simulation that must give the same output on every run). Other threads
// keep their random sequences.
void SeedUUIDsForThisThread(uint64_t seed);

}  // namespace lumivane::engine
