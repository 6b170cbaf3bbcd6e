#pragma once

// A strict stand-in for the cloud services on 127.0.0.1, for tests.
//
// It speaks the subset the program uses: the OAuth token exchange (checks
// the JWT assertion's RS256 signature against the test service account's
// public half, its issuer, audience and expiry), the document store's REST
// interface (bearer token required; even-segment paths of plain ids; typed
// values validated), the realtime database's REST interface for presence,
// the messaging v1 send (messages recorded), and the identity service's
// public certificates, with which it also mints ID tokens. It can be told to
// answer 500, to go down (every request except the key endpoints answers
// 503), to delay answers, or to take requests and never answer them.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumivane::cloud::testing {

// The text of a QR code in a Base64 PNG, read with zbarimg; "" when it cannot
// be read. ZbarAvailable says whether the tool is installed.
bool ZbarAvailable();
std::string DecodeQRPng(const std::string& base64_png);

class FakeCloud {
 public:
  explicit FakeCloud(std::string project_id = "lumivane-test");
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  std::string BaseURL() const;
  const std::string& project() const { return project_; }

  // A service-account key (fresh RSA key, generated once per process) whose
  // token_uri is this server.
  std::string ServiceAccountJSON() const;
  // The same account signing with a key the server does not know.
  std::string ForeignKeyServiceAccountJSON() const;
  // Points the program's LUMIVANE_* address overrides at this server.
  void ExportEnvironment() const;
  static void ClearEnvironment();

  // An ID token for uid, signed by the issuer key (or by a key the service
  // never published when forged), with iat/exp in Unix seconds.
  std::string MintIDToken(const std::string& uid, int64_t iat, int64_t exp, bool forged = false,
                          const std::string& audience = "") const;

  // Failure modes.
  void SetStatusOverride(int status);  // 0 = normal
  void SetDown(bool down);
  void SetDelayMs(int ms);
  void SetTokenLifetime(int seconds);
  // Requests whose path starts with prefix are taken and never answered
  // (until the prefix changes or the server ends); "" = none, "/" = all.
  void SetHang(const std::string& path_prefix);
  // Requests left hanging so far.
  int HungRequests() const;
  // Forgets every access token granted so far, as a revoked key would.
  void RevokeTokens();

  // Inspection and the phone's side.
  std::optional<nlohmann::json> Document(const std::string& path) const;  // plain fields
  void PutDocument(const std::string& path, const nlohmann::json& plain);
  void ApprovePairing(const std::string& uid, const std::string& token,
                      const std::string& mobile_id, const std::string& fcm_token,
                      const std::string& platform);
  void SetPresence(const std::string& uid, const std::string& device_id, const nlohmann::json& p);
  nlohmann::json Presence(const std::string& uid) const;
  std::vector<nlohmann::json> Pushes() const;
  std::vector<std::string> RejectedRequests() const;  // why each refusal happened
  void RejectPushToken(const std::string& token);
  int TokenGrants() const { return tokenGrants_; }
  int KeyFetches() const { return keyFetches_; }
  // Requests to the document store and presence database so far.
  int DataRequests() const { return dataRequests_; }
  std::vector<std::string> DocumentPaths() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string project_;
  std::atomic<int> tokenGrants_{0};
  std::atomic<int> keyFetches_{0};
  std::atomic<int> dataRequests_{0};
};

}  // namespace lumivane::cloud::testing
