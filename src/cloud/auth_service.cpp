/*
 * Verifies Firebase ID tokens and yields the user id they carry. VerifyIDToken decodes the token,
 * checks its signature against a key from PublicKeys, then checks audience, issuer, times and
 * subject, and stops at the first failure. PublicKeys keeps the fetched keys in memory, guarded by
 * mu_, for as long as the response's max-age allows.
 */
#include "cloud/auth_service.h"

#include <cmath>
#include <regex>

namespace lumivane::cloud {
namespace {

// Seconds of max-age in a Cache-Control header; 0 when absent.
int64_t MaxAge(const std::string& cache_control) {
  // At most nine digits are read, so stoll cannot overflow. "public, max-age=19302" gives 19302,
  // while "x-max-age=5" does not match because a comma, a space or the start must come before the
  // name.
  static const std::regex re(R"((?:^|[,\s])max-age\s*=\s*(\d{1,9}))", std::regex::icase);
  std::smatch m;
  if (std::regex_search(cache_control, m, re)) return std::stoll(m[1].str());
  return 0;
}

// Reads a numeric claim as whole seconds, dropping any fraction. A result of 0 is ambiguous, so
// callers must look at ok.
int64_t NumberClaim(const nlohmann::json& claims, const char* key, bool* ok) {
  auto it = claims.find(key);
  if (it == claims.end() || !it->is_number()) {
    *ok = false;
    return 0;
  }
  // Beyond a 64-bit count of seconds is no time at all (and no conversion).
  const double v = it->get<double>();
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // The limits are uneven on purpose: -2^63 fits in int64_t but 2^63 does not, and converting a
  // value out of range is undefined behaviour.
  if (!std::isfinite(v) || v >= kLimit || v < -kLimit) {
    *ok = false;
    return 0;
  }
  *ok = true;
  return static_cast<int64_t>(v);
}

// The text of a string member; "" when absent or of another type (a token
// is outside input: a number where text belongs is refused, not thrown on).
std::string TextMember(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Allowance for small clock differences between us and the issuer.
constexpr int64_t kClockSkewSec = 60;

}  // namespace

// The lock is not held during the request, so a slow fetch does not block other callers; two of
// them may fetch at once, and the later one to finish sets the cache. A failed fetch leaves the
// cache as it was and returns the error, not the expired keys.
Result<std::map<std::string, RsaKey>> AuthService::PublicKeys() {
  const TimePoint now = client_->clock().Now();
  {
    std::lock_guard lock(mu_);
    if (!keys_.empty() && now < keysExpire_) return keys_;
  }
  HttpRequest req;
  req.url = client_->endpoints().id_token_keys_url;
  req.timeout = std::chrono::seconds(10);
  auto resp = HttpSend(req);
  if (!resp) return Wrap("fetch public keys", resp.error());
  if (resp->status != 200)
    return Error{"fetch public keys: http status " + std::to_string(resp->status)};
  // Parsing without exceptions gives a discarded value on bad input, which is_object then refuses.
  auto body = nlohmann::json::parse(resp->body, nullptr, false);
  if (!body.is_object()) return Error{"fetch public keys: invalid JSON"};
  std::map<std::string, RsaKey> keys;
  for (auto it = body.begin(); it != body.end(); ++it) {
    // Unusable entries are skipped, so one bad certificate does not discard the rest.
    if (!it->is_string()) continue;
    auto key = RsaKey::FromCertificatePem(it->get<std::string>());
    if (key) keys.emplace(it.key(), *key);
  }
  if (keys.empty()) return Error{"fetch public keys: no usable keys"};
  const int64_t max_age =
      MaxAge(resp->headers.count("cache-control") ? resp->headers["cache-control"] : std::string());
  std::lock_guard lock(mu_);
  keys_ = keys;
  // Counted from before the request, so the keys expire slightly early, not late. With max_age 0
  // the next call fetches again.
  keysExpire_ = now + std::chrono::seconds(max_age);
  return keys;
}

Result<std::string> AuthService::VerifyIDToken(const std::string& id_token) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (id_token.empty()) return Error{"firebase auth: empty ID token"};
  auto decoded = DecodeJwt(id_token);
  if (!decoded) return Wrap("firebase auth", decoded.error());
  const auto& header = decoded->header;
  const auto& claims = decoded->claims;
  const std::string project = client_->ProjectID();

  const bool emulator = client_->endpoints().auth_emulator;
  // With the emulator, the algorithm, key and signature checks are skipped; the claim checks below
  // still run.
  if (!emulator) {
    if (TextMember(header, "alg") != "RS256")
      return Error{"firebase auth: unexpected signing algorithm"};
    const std::string kid = TextMember(header, "kid");
    if (kid.empty()) return Error{"firebase auth: missing kid header"};
    auto keys = PublicKeys();
    if (!keys) return Wrap("firebase auth", keys.error());
    auto it = keys->find(kid);
    if (it == keys->end())
      return Error{"firebase auth: unknown key id \"" + kid.substr(0, 64) + "\""};
    if (!it->second.VerifySha256(decoded->signing_input, decoded->signature))
      return Error{"firebase auth: invalid signature"};
  }

  auto aud = claims.find("aud");
  // The type is tested first because get<std::string> throws on another type; an array of
  // audiences is refused.
  if (aud == claims.end() || !aud->is_string() || aud->get<std::string>() != project)
    return Error{"firebase auth: unexpected audience"};
  const std::string issuer = "https://securetoken.google.com/" + project;
  const std::string iss = TextMember(claims, "iss");
  if (iss != issuer)
    return Error{"firebase auth: unexpected issuer \"" + iss.substr(0, 200) + "\""};

  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(client_->clock().Now().time_since_epoch())
          .count();
  bool ok = false;
  const int64_t exp = NumberClaim(claims, "exp", &ok);
  // No skew allowance here: at second 1000 a token with exp 1000 has expired. For iat, 1060 still
  // passes and 1061 does not.
  if (!ok || exp <= now) return Error{"firebase auth: token expired"};
  const int64_t iat = NumberClaim(claims, "iat", &ok);
  if (!ok || iat > now + kClockSkewSec) return Error{"firebase auth: token issued in the future"};
  auto sub = claims.find("sub");
  if (sub == claims.end() || !sub->is_string() || sub->get<std::string>().empty())
    return Error{"firebase auth: missing sub claim"};
  const std::string uid = sub->get<std::string>();
  // A signed subject must still have the form of a cloud id before it is returned as one.
  if (!IsValidCloudID(uid)) return Error{"firebase auth: invalid sub claim"};
  return uid;
}

}  // namespace lumivane::cloud
