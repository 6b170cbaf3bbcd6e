#include "cloud/client.h"

#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>

#include "cloud/jwt.h"

namespace lumivane::cloud {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string TrimSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

constexpr const char* kScopes =
    "https://www.googleapis.com/auth/cloud-platform "
    "https://www.googleapis.com/auth/firebase "
    "https://www.googleapis.com/auth/firebase.database "
    "https://www.googleapis.com/auth/datastore";

}  // namespace

Endpoints EndpointsFromEnvironment(const std::string& project_id, const std::string& token_uri) {
  Endpoints e;
  e.token_url = token_uri.empty() ? "https://oauth2.googleapis.com/token" : token_uri;
  e.firestore_base = "https://firestore.googleapis.com";
  e.database_base = "https://" + project_id + "-default-rtdb.firebaseio.com";
  e.fcm_base = "https://fcm.googleapis.com";
  e.id_token_keys_url =
      "https://www.googleapis.com/robot/v1/metadata/x509/securetoken@system.gserviceaccount.com";

  if (auto h = Env("FIRESTORE_EMULATOR_HOST"); !h.empty()) {
    e.firestore_base = "http://" + h;
    e.firestore_emulator = true;
  }
  if (auto h = Env("FIREBASE_DATABASE_EMULATOR_HOST"); !h.empty()) {
    e.database_base = "http://" + h;
    e.database_query = "?ns=" + project_id + "-default-rtdb";
    e.database_emulator = true;
  }
  if (!Env("FIREBASE_AUTH_EMULATOR_HOST").empty()) e.auth_emulator = true;

  if (auto v = Env("LUMIVANE_FIRESTORE_URL"); !v.empty()) {
    e.firestore_base = TrimSlash(v);
    e.firestore_emulator = false;
  }
  if (auto v = Env("LUMIVANE_DATABASE_URL"); !v.empty()) {
    e.database_base = TrimSlash(v);
    e.database_query.clear();
    e.database_emulator = false;
  }
  if (auto v = Env("LUMIVANE_OAUTH_TOKEN_URL"); !v.empty()) e.token_url = v;
  if (auto v = Env("LUMIVANE_FCM_URL"); !v.empty()) e.fcm_base = TrimSlash(v);
  if (auto v = Env("LUMIVANE_ID_TOKEN_KEYS_URL"); !v.empty()) e.id_token_keys_url = v;
  return e;
}

std::shared_ptr<Client> Client::NewClient(const std::string& service_account_json,
                                          const Clock& clock) {
  auto parsed = nlohmann::json::parse(service_account_json, nullptr, false);
  std::string project, token_uri;
  if (parsed.is_object()) {
    if (parsed.contains("project_id") && parsed["project_id"].is_string())
      project = parsed["project_id"].get<std::string>();
    if (parsed.contains("token_uri") && parsed["token_uri"].is_string())
      token_uri = parsed["token_uri"].get<std::string>();
  }
  return NewClient(service_account_json, clock, EndpointsFromEnvironment(project, token_uri));
}

std::shared_ptr<Client> Client::NewClient(const std::string& service_account_json,
                                          const Clock& clock, Endpoints endpoints) {
  std::shared_ptr<Client> c(new Client(clock, std::move(endpoints)));
  c->json_ = service_account_json;
  auto parsed = nlohmann::json::parse(service_account_json, nullptr, false);
  if (!parsed.is_object()) return c;
  auto str = [&](const char* key) {
    return parsed.contains(key) && parsed[key].is_string() ? parsed[key].get<std::string>()
                                                           : std::string();
  };
  c->projectID_ = str("project_id");
  c->clientEmail_ = str("client_email");
  c->privateKey_ = str("private_key");
  c->privateKeyID_ = str("private_key_id");
  c->tokenURI_ = str("token_uri");
  c->enabled_ = !c->projectID_.empty();
  return c;
}

bool Client::Enabled() const {
  std::shared_lock lock(mu_);
  return enabled_;
}

std::string Client::ProjectID() const {
  std::shared_lock lock(mu_);
  return projectID_;
}

std::string Client::ServiceAccountJSON() const {
  std::shared_lock lock(mu_);
  return json_;
}

std::string Client::DocumentRoot() const {
  return endpoints_.firestore_base + "/v1/projects/" + ProjectID() +
         "/databases/(default)/documents";
}

Result<std::string> Client::getAccessToken(const CallLimit& limit) {
  if (!Enabled()) return Error{kNotConfigured};
  std::string email, pem, kid, aud;
  {
    std::shared_lock lock(mu_);
    if (!token_.empty() && tokenExpiry_ - clock_.Now() > seconds(60)) return token_;
    email = clientEmail_;
    pem = privateKey_;
    kid = privateKeyID_;
    aud = tokenURI_.empty() ? endpoints_.token_url : tokenURI_;
  }
  if (email.empty() || pem.empty())
    return Error{"firebase admin: credentials error: missing client_email or private_key"};
  auto key = RsaKey::FromPrivatePem(pem);
  if (!key) return Error{"firebase admin: credentials error: " + key.error().message};

  const auto now = std::chrono::duration_cast<seconds>(clock_.Now().time_since_epoch()).count();
  nlohmann::json claims = {
      {"iss", email}, {"scope", kScopes}, {"aud", aud}, {"iat", now}, {"exp", now + 3600}};
  auto assertion = SignJwtRS256(*key, kid, claims);
  if (!assertion) return Error{"firebase admin: credentials error: " + assertion.error().message};

  HttpRequest req;
  req.method = "POST";
  req.url = endpoints_.token_url;
  req.headers = {"Content-Type: application/x-www-form-urlencoded"};
  req.body = FormEncode(
      {{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"}, {"assertion", *assertion}});
  ApplyLimit(req, limit.Within(std::chrono::milliseconds(10000)));
  auto resp = HttpSend(req);
  if (!resp) return Error{"firebase admin: token error: " + resp.error().message};
  if (resp->status != 200)
    return Error{"firebase admin: token error: status " + std::to_string(resp->status) + ": " +
                 resp->body};
  auto body = nlohmann::json::parse(resp->body, nullptr, false);
  if (!body.is_object() || !body.contains("access_token") || !body["access_token"].is_string() ||
      body["access_token"].get<std::string>().empty())
    return Error{"firebase admin: token error: response without access_token"};
  const std::string token = body["access_token"].get<std::string>();
  int64_t expires_in = 3600;
  if (body.contains("expires_in") && body["expires_in"].is_number())
    expires_in = body["expires_in"].get<int64_t>();
  {
    std::unique_lock lock(mu_);
    token_ = token;
    tokenExpiry_ = clock_.Now() + seconds(expires_in);
  }
  return token;
}

void Client::DropAccessToken(const std::string& token) {
  std::unique_lock lock(mu_);
  if (token_ != token) return;  // another caller already has a new one
  token_.clear();
  tokenExpiry_ = TimePoint{};
}

Result<std::string> Client::AuthorizationHeader(bool emulator, const CallLimit& limit) {
  if (!Enabled()) return Error{kNotConfigured};
  if (emulator) return std::string("Authorization: Bearer owner");
  auto t = getAccessToken(limit);
  if (!t) return t.error();
  return "Authorization: Bearer " + *t;
}

Result<HttpResponse> Client::SendAuthorized(HttpRequest request, bool emulator,
                                            const CallLimit& limit, const std::string& auth_step,
                                            const std::string& send_step) {
  const size_t plain_headers = request.headers.size();
  for (int attempt = 0;; ++attempt) {
    std::string token;
    if (emulator) {
      request.headers.push_back("Authorization: Bearer owner");
    } else {
      auto t = getAccessToken(limit);
      if (!t) return Wrap(auth_step, t.error());
      token = *t;
      request.headers.push_back("Authorization: Bearer " + token);
    }
    ApplyLimit(request, limit);
    auto resp = HttpSend(request);
    if (!resp) return Wrap(send_step, resp.error());
    // A token the service no longer accepts (revoked, or the key rotated)
    // would otherwise be reused until it expires.
    if (resp->status != 401 || emulator || attempt > 0) return resp;
    DropAccessToken(token);
    request.headers.resize(plain_headers);
  }
}

}  // namespace lumivane::cloud
