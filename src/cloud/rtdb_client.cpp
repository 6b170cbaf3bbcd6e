#include "cloud/rtdb_client.h"

namespace lumivane::cloud {

std::string RTDBClient::Url(const std::string& path) const {
  const auto& e = client_->endpoints();
  return e.database_base + "/" + path + ".json" + e.database_query;
}

Status RTDBClient::UpdatePresence(const std::string& uid, const std::string& device_id,
                                  PresenceData p, milliseconds limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("device id", device_id); !st) return st;
  p.online = true;
  p.last_active_at =
      std::chrono::duration_cast<std::chrono::seconds>(client_->clock().Now().time_since_epoch())
          .count();
  auto auth = client_->AuthorizationHeader(client_->endpoints().database_emulator);
  if (!auth) return Wrap("rtdb admin app", auth.error());
  HttpRequest req;
  req.method = "PUT";
  req.url = Url("presence/" + uid + "/" + device_id);
  req.headers = {"Content-Type: application/json", *auth};
  req.body = nlohmann::json(p).dump();
  req.timeout = limit;
  auto resp = HttpSend(req);
  if (!resp) return Wrap("rtdb set presence", resp.error());
  if (resp->status < 200 || resp->status > 299)
    return Error{"rtdb set presence: http status " + std::to_string(resp->status) + ": " +
                 resp->body};
  return Ok();
}

Result<std::map<std::string, PresenceData>> RTDBClient::GetAllPresence(const std::string& uid,
                                                                       milliseconds limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st.error();
  auto auth = client_->AuthorizationHeader(client_->endpoints().database_emulator);
  if (!auth) return Wrap("rtdb get presence", auth.error());
  HttpRequest req;
  req.url = Url("presence/" + uid);
  req.headers = {*auth};
  req.timeout = limit;
  auto resp = HttpSend(req);
  if (!resp) return Wrap("rtdb get presence", resp.error());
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
