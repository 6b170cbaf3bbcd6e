#include "engine/dnd_state.h"

#include "common/time_util.h"

namespace lumivane::engine {

bool DndState::Set(const std::string& mode, TimePoint now) {
  if (mode == "30m") {
    Until = now + minutes(30);
    Indefinite = false;
  } else if (mode == "1h") {
    Until = now + minutes(60);
    Indefinite = false;
  } else if (mode == "indefinite") {
    Until = TimePoint{};
    Indefinite = true;
  } else if (mode == "off") {
    Until = TimePoint{};
    Indefinite = false;
  } else {
    return false;
  }
  return true;
}

void DndState::Expire(TimePoint now) {
  if (!IsZero(Until) && !(now < Until)) {
    Until = TimePoint{};
    Indefinite = false;
  }
}

bool DndState::Active(TimePoint now) const { return Indefinite || (!IsZero(Until) && now < Until); }

int DndState::MinutesLeft(TimePoint now) const {
  if (IsZero(Until) || !(now < Until)) return 0;
  // 60 right after "1h", still 60 half a minute later, 1 in the last minute
  // (rounded down plus one, except that an exact whole minute is not counted
  // twice).
  return static_cast<int>(
      std::chrono::duration_cast<minutes>(Until - now + minutes(1) - Duration(1)).count());
}

}  // namespace lumivane::engine
