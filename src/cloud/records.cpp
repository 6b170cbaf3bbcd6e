#include "cloud/records.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace lumivane::cloud {
namespace {

std::string Str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A whole number from the reply; 0 when it is missing, not a number, or
// beyond what a 64-bit count holds (a reply's nonsense is no count).
int64_t Int(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  if (it->is_number_unsigned()) {
    const uint64_t u = it->get<uint64_t>();
    return u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? static_cast<int64_t>(u)
                                                                           : 0;
  }
  if (it->is_number_integer()) return it->get<int64_t>();
  const double v = it->get<double>();
  // 2^63 is exactly representable; every double below it converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(v) || v >= kLimit || v < -kLimit) return 0;
  return static_cast<int64_t>(v);
}

}  // namespace

void to_json(nlohmann::json& j, const SessionDoc& d) {
  j = {{"date", d.date},
       {"stand_count", d.stand_count},
       {"eye_break_count", d.eye_break_count},
       {"water_count", d.water_count},
       {"total_work_seconds", d.total_work_seconds},
       {"water_streak_days", d.water_streak_days},
       {"updated_at", d.updated_at},
       {"device_id", d.device_id}};
}

void from_json(const nlohmann::json& j, SessionDoc& d) {
  d.date = Str(j, "date");
  d.stand_count = Int(j, "stand_count");
  d.eye_break_count = Int(j, "eye_break_count");
  d.water_count = Int(j, "water_count");
  d.total_work_seconds = Int(j, "total_work_seconds");
  d.water_streak_days = Int(j, "water_streak_days");
  d.updated_at = Str(j, "updated_at");
  d.device_id = Str(j, "device_id");
}

void to_json(nlohmann::json& j, const PairingToken& t) {
  j = {{"token", t.token},
       {"desktop_device_id", t.desktop_device_id},
       {"status", t.status},
       {"expires_at", t.expires_at},
       {"created_at", t.created_at}};
  if (!t.mobile_device_id.empty()) j["mobile_device_id"] = t.mobile_device_id;
  if (!t.fcm_token.empty()) j["fcm_token"] = t.fcm_token;
  if (!t.platform.empty()) j["platform"] = t.platform;
}

void from_json(const nlohmann::json& j, PairingToken& t) {
  t.token = Str(j, "token");
  t.desktop_device_id = Str(j, "desktop_device_id");
  t.status = Str(j, "status");
  t.expires_at = Str(j, "expires_at");
  t.created_at = Str(j, "created_at");
  t.mobile_device_id = Str(j, "mobile_device_id");
  t.fcm_token = Str(j, "fcm_token");
  t.platform = Str(j, "platform");
}

void to_json(nlohmann::json& j, const PairingQRContent& c) {
  j = {{"token", c.token}, {"uid", c.uid}, {"project_id", c.project_id}};
}

void to_json(nlohmann::json& j, const PresenceData& p) {
  j = {{"type", p.type},
       {"platform", p.platform},
       {"online", p.online},
       {"last_active_at", p.last_active_at},
       {"activity_score", p.activity_score},
       {"idle_sec", p.idle_sec}};
}

void from_json(const nlohmann::json& j, PresenceData& p) {
  p.type = Str(j, "type");
  p.platform = Str(j, "platform");
  auto on = j.find("online");
  p.online = on != j.end() && on->is_boolean() && on->get<bool>();
  p.last_active_at = Int(j, "last_active_at");
  auto score = j.find("activity_score");
  p.activity_score = score != j.end() && score->is_number() ? score->get<double>() : 0;
  p.idle_sec = Int(j, "idle_sec");
}

bool IsValidCloudID(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (unsigned char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

Status CheckCloudID(const char* what, const std::string& id) {
  if (IsValidCloudID(id)) return Ok();
  return Error{std::string("invalid ") + what + " \"" + id.substr(0, 64) + "\""};
}

std::string SessionPath(const std::string& uid, const std::string& date) {
  return "users/" + uid + "/sessions/" + date;
}
std::string ProfilePath(const std::string& uid) { return "users/" + uid + "/profile/current"; }
std::string PairingTokenPath(const std::string& uid, const std::string& token) {
  return "users/" + uid + "/pairing_tokens/" + token;
}
std::string DevicePath(const std::string& uid, const std::string& device_id) {
  return "users/" + uid + "/devices/" + device_id;
}

}  // namespace lumivane::cloud
