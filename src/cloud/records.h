#pragma once

// The cloud's records and document paths.
//
// Document paths (under the project's document root) have an even number of
// segments, as the document store requires:
//   users/{uid}/sessions/{date}        SessionDoc
//   users/{uid}/profile/current        free map of profile fields
//   users/{uid}/pairing_tokens/{token} PairingToken
//   users/{uid}/devices/{device id}    device record
// Every id that goes into a path must match [A-Za-z0-9_-]{1,128}.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace lumivane::cloud {

// One day's counters.
struct SessionDoc {
  std::string date;  // local YYYY-MM-DD
  int64_t stand_count = 0;
  int64_t eye_break_count = 0;
  int64_t water_count = 0;
  int64_t total_work_seconds = 0;
  int64_t water_streak_days = 0;
  std::string updated_at;  // RFC 3339, UTC
  std::string device_id;
  bool operator==(const SessionDoc&) const = default;
};
void to_json(nlohmann::json& j, const SessionDoc& d);
void from_json(const nlohmann::json& j, SessionDoc& d);

struct PairingToken {
  std::string token;
  std::string desktop_device_id;
  std::string status;  // "pending", then "approved" by the phone
  std::string expires_at;
  std::string created_at;
  std::string mobile_device_id;  // filled by the phone; omitted when empty
  std::string fcm_token;
  std::string platform;
};
void to_json(nlohmann::json& j, const PairingToken& t);
void from_json(const nlohmann::json& j, PairingToken& t);

// The JSON carried by the pairing QR code.
struct PairingQRContent {
  std::string token;
  std::string uid;
  std::string project_id;
};
void to_json(nlohmann::json& j, const PairingQRContent& c);

// Presence at presence/{uid}/{device id} in the realtime database.
struct PresenceData {
  std::string type;  // "desktop" or "mobile"
  std::string platform;
  bool online = false;
  int64_t last_active_at = 0;  // Unix seconds
  double activity_score = 0;
  int64_t idle_sec = 0;
};
void to_json(nlohmann::json& j, const PresenceData& p);
void from_json(const nlohmann::json& j, PresenceData& p);

// The data part of a break push.
struct BreakNotificationPayload {
  std::string alert_type;
  std::string risk_level;
  std::string action;
  int duration_sec = 0;
  std::string notification_id;
  std::string variant_id;
};

// True for ids that may enter a document or database path.
bool IsValidCloudID(const std::string& id);
// "invalid <what> \"<id>\"" unless valid.
Status CheckCloudID(const char* what, const std::string& id);

std::string SessionPath(const std::string& uid, const std::string& date);
std::string ProfilePath(const std::string& uid);
std::string PairingTokenPath(const std::string& uid, const std::string& token);
std::string DevicePath(const std::string& uid, const std::string& device_id);

}  // namespace lumivane::cloud
