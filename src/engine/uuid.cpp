/*
 * Turns two 64-bit draws from a per-thread Mersenne Twister into UUID text, so no lock is needed
 * and seeding one thread leaves the others' sequences alone.
 */
#include "engine/uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace lumivane::engine {

namespace {

std::mt19937_64& Generator() {
  thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  }());
  return gen;
}

}  // namespace

void SeedUUIDsForThisThread(uint64_t seed) { Generator().seed(seed); }

std::string NewUUID() {
  auto& gen = Generator();
  uint64_t hi = gen(), lo = gen();
  // Replaces bits 12 to 15, which print as the first digit of the third group.
  hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;  // version 4
  lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;  // RFC 4122 variant
  // Holds 32 digits, four hyphens and the terminating NUL.
  char buf[37];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                static_cast<unsigned>(lo >> 48),
                static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
  return buf;
}

}  // namespace lumivane::engine
