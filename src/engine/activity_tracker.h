#pragma once

#include <string>

#include "common/clock.h"
#include "common/result.h"

namespace lumivane::engine {

// A sleep/wake (or long sampler gap) reported once.
struct ResumeEvent {
  TimePoint from{};
  TimePoint at{};
  bool ok = false;
};

// The engine's only view of the machine. Every call is synchronous and cheap;
// the engine's tick calls the queries once per tick in the order
// ConsumePowerResumeEvent, GetIdleTime, GetActiveAppCategory, GetActiveApp,
// GetActiveProcessName, IsFullscreen, GetActivityRate.
class ActivityTracker {
 public:
  virtual ~ActivityTracker() = default;

  virtual ResumeEvent ConsumePowerResumeEvent() = 0;
  // Display name of the frontmost application, "" when none.
  virtual Result<std::string> GetActiveApp() = 0;
  // "browser", "coding", "office", "communication", "design" or "other".
  virtual Result<std::string> GetActiveAppCategory() = 0;
  // Identifier of the frontmost application, "" when none.
  virtual std::string GetActiveProcessName() = 0;
  // (keys per minute, clicks per minute).
  virtual std::pair<int, int> GetActivityRate() = 0;
  // Whole seconds since the last keyboard or mouse input.
  virtual Result<int> GetIdleTime() = 0;
  virtual Result<bool> IsFullscreen() = 0;
  virtual Status Start() = 0;
  virtual Status Stop() = 0;
};

// The tracker used without a display: no input ever, no application, no
// fullscreen window and no wake events.
class StubTracker final : public ActivityTracker {
 public:
  ResumeEvent ConsumePowerResumeEvent() override { return {}; }
  Result<std::string> GetActiveApp() override { return std::string(); }
  Result<std::string> GetActiveAppCategory() override { return std::string("other"); }
  std::string GetActiveProcessName() override { return {}; }
  std::pair<int, int> GetActivityRate() override { return {0, 0}; }
  Result<int> GetIdleTime() override { return 0; }
  Result<bool> IsFullscreen() override { return false; }
  Status Start() override { return Ok(); }
  Status Stop() override { return Ok(); }
};

}  // namespace lumivane::engine
