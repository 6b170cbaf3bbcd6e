#pragma once

// Client: one configured cloud project. Holds the service-account key, the
// service addresses and a cached OAuth 2.0 access token, and sends
// authorized requests for the document store, presence database and push
// service wrappers. Shared by every cloud caller; thread-safe.
//
// The key never leaves this object: it is not logged and not exposed except
// through ServiceAccountJSON for the owner.

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "cloud/http.h"
#include "common/clock.h"
#include "common/result.h"

namespace lumivane::cloud {

inline constexpr const char kNotConfigured[] =
    "firebase: client not configured (set FIREBASE_SERVICE_ACCOUNT)";

// Where each service lives. Defaults are the platform's public addresses;
// the platform's emulator variables and our own overrides move them:
//   FIRESTORE_EMULATOR_HOST, FIREBASE_DATABASE_EMULATOR_HOST (host:port, plain
//   HTTP, the emulators' "owner" credential), FIREBASE_AUTH_EMULATOR_HOST
//   (unsigned identity tokens accepted, as the emulator issues them);
//   LUMIVANE_FIRESTORE_URL, LUMIVANE_DATABASE_URL, LUMIVANE_OAUTH_TOKEN_URL,
//   LUMIVANE_FCM_URL, LUMIVANE_ID_TOKEN_KEYS_URL (base addresses that keep
//   the real OAuth token).
struct Endpoints {
  std::string token_url;       // OAuth token exchange
  std::string firestore_base;  // scheme://host[:port], no trailing slash
  std::string database_base;   // realtime database root
  std::string database_query;  // "?ns=..." for the emulator, else ""
  std::string fcm_base;
  std::string id_token_keys_url;  // X.509 certificates by key id
  bool firestore_emulator = false;
  bool database_emulator = false;
  bool auth_emulator = false;
};

// Addresses for a project from the environment (token_uri from the key).
Endpoints EndpointsFromEnvironment(const std::string& project_id, const std::string& token_uri);

class Client {
 public:
  // Never fails: an unparsable key or one without project_id gives a
  // disabled client whose every operation returns kNotConfigured.
  static std::shared_ptr<Client> NewClient(const std::string& service_account_json,
                                           const Clock& clock = SystemClock::Instance());
  // Same, with explicit addresses.
  static std::shared_ptr<Client> NewClient(const std::string& service_account_json,
                                           const Clock& clock, Endpoints endpoints);

  bool Enabled() const;
  std::string ProjectID() const;
  std::string ServiceAccountJSON() const;
  const Endpoints& endpoints() const { return endpoints_; }
  const Clock& clock() const { return clock_; }

  // A bearer token, reused while it has more than 60 seconds left; a new
  // one is fetched within limit (at most 10 seconds).
  // Errors: "firebase admin: credentials error: ...",
  // "firebase admin: token error: ...".
  Result<std::string> getAccessToken(const CallLimit& limit = std::chrono::milliseconds(10000));

  // Forgets the cached token when it is still `token` (the service refused
  // it), so the next caller fetches a new one.
  void DropAccessToken(const std::string& token);

  // The "Authorization: Bearer <token>" header line; `emulator` uses the
  // emulators' fixed "owner" credential instead of a token.
  Result<std::string> AuthorizationHeader(
      bool emulator = false, const CallLimit& limit = std::chrono::milliseconds(10000));

  // Sends request with the authorization header, within limit. A 401
  // answer drops the cached token and the request goes once more with a
  // fresh token; the second answer is returned whatever it is. A failure to
  // get a token is prefixed with auth_step ("<auth_step>: ..."), a transport
  // failure with send_step.
  Result<HttpResponse> SendAuthorized(HttpRequest request, bool emulator, const CallLimit& limit,
                                      const std::string& auth_step, const std::string& send_step);

  // "/v1/projects/<id>/databases/(default)/documents" on the document base.
  std::string DocumentRoot() const;

 private:
  Client(const Clock& clock, Endpoints endpoints)
      : clock_(clock), endpoints_(std::move(endpoints)) {}

  const Clock& clock_;
  const Endpoints endpoints_;
  mutable std::shared_mutex mu_;
  bool enabled_ = false;
  std::string projectID_;
  std::string json_;
  std::string clientEmail_;
  std::string privateKey_;
  std::string privateKeyID_;
  std::string tokenURI_;
  std::string token_;
  TimePoint tokenExpiry_{};
};

}  // namespace lumivane::cloud
