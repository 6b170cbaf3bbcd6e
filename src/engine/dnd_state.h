#pragma once

// Do-not-disturb: for 30 minutes, an hour, or until switched off. A plain
// value; the engine holds one and changes it with its lock held.

#include <string>

#include "common/clock.h"

namespace lumivane::engine {

struct DndState {
  TimePoint Until{};
  bool Indefinite = false;

  // "30m", "1h", "indefinite" or "off" at now; false (and no change) for
  // anything else.
  bool Set(const std::string& mode, TimePoint now);
  // A timed mode that ran out by now switches off.
  void Expire(TimePoint now);
  bool Active(TimePoint now) const;
  // Minutes left of a timed mode, a started minute counting as whole; 0 when
  // none runs.
  int MinutesLeft(TimePoint now) const;
  // The wall clock was set by d: a timed mode still runs its whole time.
  void ShiftBy(Duration d) { Until = ShiftedIfSet(Until, d); }
};

}  // namespace lumivane::engine
