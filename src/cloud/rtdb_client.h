#pragma once

// Presence records in the realtime database, over its REST interface.

#include <map>
#include <memory>
#include <string>

#include "cloud/firestore_client.h"

namespace lumivane::cloud {

class RTDBClient {
 public:
  explicit RTDBClient(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Sets presence/{uid}/{device id} to p with online true and
  // last_active_at now.
  Status UpdatePresence(const std::string& uid, const std::string& device_id, PresenceData p,
                        CallLimit limit = kDefaultCallLimit);
  // Every record under presence/{uid}; empty when there is none.
  // Error: "rtdb get presence: ...".
  Result<std::map<std::string, PresenceData>> GetAllPresence(const std::string& uid,
                                                             CallLimit limit = kDefaultCallLimit);

 private:
  std::string Url(const std::string& path) const;
  std::shared_ptr<Client> client_;
};

}  // namespace lumivane::cloud
