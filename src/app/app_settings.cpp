/*
 * Converts the dashboard's settings to and from their JSON record. Writer and reader each spell
 * out the key names, so a new setting must be added to both; a key the reader does not know is
 * ignored without an error.
 */
#include "app/app_settings.h"

namespace lumivane::app {

nlohmann::ordered_json ToJson(const AppSettings& s) {
  // The ordered type keeps the keys in the order they are assigned here.
  nlohmann::ordered_json j;
  j["sittingEnabled"] = s.SittingEnabled;
  j["eyeEnabled"] = s.EyeEnabled;
  j["stressEnabled"] = s.StressEnabled;
  j["waterEnabled"] = s.WaterEnabled;
  j["morningEnabled"] = s.MorningEnabled;
  j["soundEnabled"] = s.SoundEnabled;
  j["notificationsEnabled"] = s.NotificationsEnabled;
  j["startupEnabled"] = s.StartupEnabled;
  j["language"] = s.Language;
  return j;
}

Result<AppSettings> AppSettingsFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return Error{"settings must be an object"};
  AppSettings s;
  // False means a wrong type only. An absent or null key succeeds and leaves the default, so
  // {"eyeEnabled":null} still reads as true, while {"eyeEnabled":1} fails.
  auto flag = [&](const char* key, bool* out) -> bool {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_boolean()) return false;
    *out = it->get<bool>();
    return true;
  };
  const std::pair<const char*, bool*> flags[] = {{"sittingEnabled", &s.SittingEnabled},
                                                 {"eyeEnabled", &s.EyeEnabled},
                                                 {"stressEnabled", &s.StressEnabled},
                                                 {"waterEnabled", &s.WaterEnabled},
                                                 {"morningEnabled", &s.MorningEnabled},
                                                 {"soundEnabled", &s.SoundEnabled},
                                                 {"notificationsEnabled", &s.NotificationsEnabled},
                                                 {"startupEnabled", &s.StartupEnabled}};
  // Stops at the first bad key in table order and names it.
  for (const auto& [key, out] : flags)
    if (!flag(key, out)) return Error{std::string("settings: ") + key + " must be a boolean"};
  if (auto it = j.find("language"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return Error{"settings: language must be a string"};
    s.Language = it->get<std::string>();
  }
  return s;
}

}  // namespace lumivane::app
