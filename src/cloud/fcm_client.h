#pragma once

// Break reminders pushed to phones over the messaging service's HTTP v1
// interface.

#include <memory>
#include <string>

#include "cloud/firestore_client.h"

namespace lumivane::cloud {

class FCMClient {
 public:
  explicit FCMClient(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // One message to one push token: notification title and body, the
  // payload as string data, Android priority "high" on channel
  // "lumivane_breaks", Apple sound "default". Errors: "fcm: empty FCM token";
  // otherwise the service's own answer.
  Status SendBreakNotification(const std::string& fcm_token, const BreakNotificationPayload& p,
                               const std::string& title, const std::string& body,
                               CallLimit limit = kDefaultCallLimit);

  // The message body as sent (for the stand-in and tests).
  static nlohmann::json MessageJson(const std::string& fcm_token, const BreakNotificationPayload& p,
                                    const std::string& title, const std::string& body);

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace lumivane::cloud
