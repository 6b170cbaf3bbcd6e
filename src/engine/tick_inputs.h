#pragma once

// What one tick read from the platform: the tracker's view of the machine
// and the classifier's view of the work. Read once at the start of the tick;
// every later step works on this value.

#include <string>

#include "common/clock.h"

namespace lumivane::engine {

struct TickInputs {
  TimePoint Now{};
  // The machine woke from sleep since the last tick, having slept at
  // SleepStart (zero when unknown).
  bool Resumed = false;
  TimePoint SleepStart{};
  int IdleSec = 0;
  std::string ActiveApp;
  std::string ProcessName;
  bool Fullscreen = false;
  int KeysPerMin = 0, ClicksPerMin = 0;
  // The classifier's category; "" without a classifier or when it says
  // "other".
  std::string ClassifierCategory;
  // The category of the current work: the classifier's when it knows one,
  // otherwise the tracker's.
  std::string Category;
  // The desktop's own do-not-disturb is on; another application records
  // from a microphone or uses a camera.
  bool DesktopDnd = false;
  bool InCall = false;
};

}  // namespace lumivane::engine
