#pragma once

// Checks the identity service's ID tokens: RS256 against the service's
// published signing certificates (cached as their Cache-Control max-age
// allows), key id, audience = project, issuer, expiry, issue time, subject.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/client.h"
#include "cloud/jwt.h"
#include "cloud/records.h"

namespace lumivane::cloud {

class AuthService {
 public:
  explicit AuthService(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // The token's uid (its subject). Errors start with "firebase auth: ".
  Result<std::string> VerifyIDToken(const std::string& id_token);

 private:
  Result<std::map<std::string, RsaKey>> PublicKeys();

  std::shared_ptr<Client> client_;
  std::mutex mu_;
  std::map<std::string, RsaKey> keys_;
  TimePoint keysExpire_{};
};

}  // namespace lumivane::cloud
