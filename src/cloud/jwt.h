#pragma once

// Compact JSON Web Tokens signed with RS256, Base64 helpers, and the RSA keys
// they need. OpenSSL stays inside jwt.cpp.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::cloud {

std::string Base64Encode(std::string_view bytes);     // standard alphabet, padded
std::string Base64UrlEncode(std::string_view bytes);  // URL-safe, unpadded
// Accepts URL-safe text with or without padding.
Result<std::string> Base64UrlDecode(std::string_view text);

// An RSA key (private or public only). Copies share the key.
class RsaKey {
 public:
  // A PEM private key ("-----BEGIN PRIVATE KEY-----" or RSA form).
  static Result<RsaKey> FromPrivatePem(const std::string& pem);
  // The public key of a PEM X.509 certificate.
  static Result<RsaKey> FromCertificatePem(const std::string& pem);

  // RS256 (RSASSA-PKCS1-v1_5 with SHA-256) signature of data.
  Result<std::string> SignSha256(std::string_view data) const;
  bool VerifySha256(std::string_view data, std::string_view signature) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

// header.payload.signature with {"alg":"RS256","typ":"JWT"} plus `kid` when
// given.
Result<std::string> SignJwtRS256(const RsaKey& key, const std::string& kid,
                                 const nlohmann::json& claims);

// The three parts of a compact token, decoded. Errors name the step.
struct DecodedJwt {
  nlohmann::json header;
  nlohmann::json claims;
  std::string signing_input;  // "header.payload" as received
  std::string signature;      // raw bytes
};
Result<DecodedJwt> DecodeJwt(std::string_view token);

}  // namespace lumivane::cloud
