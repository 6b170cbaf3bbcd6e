#include "cloud/rtdb_client.h"

namespace lumivane::cloud {

std::string RTDBClient::Url(const std::string& path) const {
  const auto& e = client_->endpoints();
  return e.database_base + "/" + path + ".json" + e.database_query;
}

Status RTDBClient::UpdatePresence(const std::string& uid, const std::string& device_id,
                                  PresenceData p, CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("device id", device_id); !st) return st;
  p.online = true;
  p.last_active_at =
      std::chrono::duration_cast<std::chrono::seconds>(client_->clock().Now().time_since_epoch())
          .count();
  HttpRequest req;
  req.method = "PUT";
  req.url = Url("presence/" + uid + "/" + device_id);
  req.headers = {"Content-Type: application/json"};
  req.body = nlohmann::json(p).dump();
  auto resp = client_->SendAuthorized(std::move(req), client_->endpoints().database_emulator, limit,
                                      "rtdb admin app", "rtdb set presence");
  if (!resp) return resp.error();
  if (resp->status < 200 || resp->status > 299)
    return Error{"rtdb set presence: http status " + std::to_string(resp->status) + ": " +
                 resp->body};
  return Ok();
}

Result<std::map<std::string, PresenceData>> RTDBClient::GetAllPresence(const std::string& uid,
                                                                       CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st.error();
  HttpRequest req;
  req.url = Url("presence/" + uid);
  auto resp = client_->SendAuthorized(std::move(req), client_->endpoints().database_emulator, limit,
                                      "rtdb get presence", "rtdb get presence");
  if (!resp) return resp.error();
  if (resp->status != 200)
    return Error{"rtdb get presence: http status " + std::to_string(resp->status) + ": " +
                 resp->body};
  auto body = nlohmann::json::parse(resp->body, nullptr, false);
  if (body.is_discarded()) return Error{"rtdb get presence: invalid JSON"};
  std::map<std::string, PresenceData> out;
  if (body.is_null()) return out;
  if (!body.is_object()) return Error{"rtdb get presence: not a map"};
  for (auto it = body.begin(); it != body.end(); ++it) {
    if (it->is_object()) out[it.key()] = it->get<PresenceData>();
  }
  return out;
}

}  // namespace lumivane::cloud
