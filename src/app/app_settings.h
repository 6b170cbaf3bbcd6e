#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace lumivane::app {

// The settings the dashboard reads and edits.
struct AppSettings {
  bool SittingEnabled = true;
  bool EyeEnabled = true;
  bool StressEnabled = true;
  bool WaterEnabled = true;
  bool MorningEnabled = true;
  bool SoundEnabled = false;
  bool NotificationsEnabled = true;
  bool StartupEnabled = false;
  std::string Language = "vi-VN";
};

nlohmann::ordered_json ToJson(const AppSettings& s);
// Reads the dashboard's record; missing keys keep their defaults, a key of
// the wrong type is an error.
Result<AppSettings> AppSettingsFromJson(const nlohmann::json& j);

}  // namespace lumivane::app
