/*
 * Builds one push message as JSON and posts it through the shared Client, which handles
 * authorization and the call limit. Problems that can be seen locally, a missing configuration
 * first and then an empty token, are reported before a request is built.
 */
#include "cloud/fcm_client.h"

namespace lumivane::cloud {

nlohmann::json FCMClient::MessageJson(const std::string& fcm_token,
                                      const BreakNotificationPayload& p, const std::string& title,
                                      const std::string& body) {
  // The service takes only strings as data values, so the duration goes out as text: 90 becomes
  // "90".
  return {
      {"message",
       {{"token", fcm_token},
        {"notification", {{"title", title}, {"body", body}}},
        {"data",
         {{"alert_type", p.alert_type},
          {"risk_level", p.risk_level},
          {"action", p.action},
          {"duration_sec", std::to_string(p.duration_sec)},
          {"notification_id", p.notification_id},
          {"variant_id", p.variant_id}}},
        {"android", {{"priority", "high"}, {"notification", {{"channel_id", "lumivane_breaks"}}}}},
        {"apns", {{"payload", {{"aps", {{"sound", "default"}}}}}}}}}};
}

Status FCMClient::SendBreakNotification(const std::string& fcm_token,
                                        const BreakNotificationPayload& p, const std::string& title,
                                        const std::string& body, CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (fcm_token.empty()) return Error{"fcm: empty FCM token"};
  HttpRequest req;
  req.method = "POST";
  req.url =
      client_->endpoints().fcm_base + "/v1/projects/" + client_->ProjectID() + "/messages:send";
  req.headers = {"Content-Type: application/json"};
  req.body = MessageJson(fcm_token, p, title, body).dump();
  // The document store calls pass their emulator flag in this place; a push passes false whatever
  // that flag says.
  auto resp =
      client_->SendAuthorized(std::move(req), false, limit, "fcm messaging client", "fcm send");
  if (!resp) return resp.error();
  // The answer's body goes into the error text, because the service explains a refusal there.
  if (resp->status < 200 || resp->status > 299)
    return Error{"fcm send: http status " + std::to_string(resp->status) + ": " + resp->body};
  return Ok();
}

}  // namespace lumivane::cloud
