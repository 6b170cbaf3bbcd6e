/*
 * Runs an HTTP server on a loopback port that stands in for the token, document, presence, push
 * and certificate endpoints and refuses malformed requests. A request first passes the pre-routing
 * handler, where hangs, delays and forced errors are injected, and then reaches its route. Data
 * and push routes accept only bearer tokens that /token has granted. Server threads and the test's
 * own calls meet in Impl, whose mutable state is guarded by one mutex. The keys live for the whole
 * process, so several instances share them.
 */
#include "cloud/testing/fake_cloud.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "cloud/firestore_value.h"
#include "cloud/jwt.h"
#include "cloud/records.h"
#include "common/openssl_owners.h"

namespace lumivane::cloud::testing {
namespace {

struct TestKey {
  std::string private_pem;
  std::string cert_pem;
};

// The BIO keeps ownership of the buffer and frees it with itself, so the bytes are copied out. The
// length is passed explicitly because the data is not NUL-terminated.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(len));
}

// A fresh 2048-bit RSA key and a self-signed certificate for its public half.
TestKey MakeKey(const char* cn) {
  TestKey out;
  ssl::Pkey pkey(EVP_RSA_gen(2048));
  ssl::Certificate x(X509_new());
  // The version field counts from zero, so 2 means X.509 v3.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 1);
  // Valid from an hour ago, so a small clock difference does not make the certificate "not yet
  // valid", until a year from now.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 3600L * 24 * 365);
  X509_set_pubkey(x.get(), pkey.get());
  // This points into the certificate itself: adding an entry edits the subject in place, and the
  // name must not be freed here.
  X509_NAME* name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  // Issuer equal to subject makes the certificate self-signed. Signing has to come last because
  // the signature covers every field set above.
  X509_set_issuer_name(x.get(), name);
  X509_sign(x.get(), pkey.get(), EVP_sha256());
  ssl::Bio b1(BIO_new(BIO_s_mem()));
  // With no cipher and no passphrase the key is written as unencrypted PEM.
  PEM_write_bio_PrivateKey(b1.get(), pkey.get(), nullptr, nullptr, 0, nullptr, nullptr);
  out.private_pem = BioText(b1.get());
  ssl::Bio b2(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b2.get(), x.get());
  out.cert_pem = BioText(b2.get());
  return out;
}

// Generated once per process: key generation is slow under sanitizers.
const TestKey& ServiceKey() {
  static const TestKey k = MakeKey("service-account");
  return k;
}
const TestKey& IssuerKey() {
  static const TestKey k = MakeKey("securetoken");
  return k;
}
// Its certificate is never served by /keys or used by /token, so whatever it signs fails
// verification. Unlike the other two keys it is generated on first use, not by the constructor.
const TestKey& ForgerKey() {
  static const TestKey k = MakeKey("forger");
  return k;
}

constexpr char kClientEmail[] = "lumivane-test@lumivane-test.iam.gserviceaccount.com";
constexpr char kIssuerKid[] = "issuer-key-1";

// Accepts a Firestore typed value: an object with exactly one member, whose name gives the type.
// {"integerValue":"42"} passes, {"integerValue":42} does not, because 64-bit integers travel as
// strings. Kinds not listed here, such as maps and arrays, are refused.
bool ValidTyped(const nlohmann::json& v) {
  if (!v.is_object() || v.size() != 1) return false;
  const auto it = v.begin();
  const std::string kind = it.key();
  const nlohmann::json& val = it.value();
  if (kind == "nullValue") return val.is_null();
  if (kind == "booleanValue") return val.is_boolean();
  if (kind == "doubleValue") return val.is_number();
  if (kind == "stringValue") return val.is_string();
  if (kind == "integerValue") {
    if (!val.is_string()) return false;
    // Static, so the pattern is compiled once and not for each value.
    static const std::regex re("-?[0-9]{1,19}");
    return std::regex_match(val.get<std::string>(), re);
  }
  return false;
}

// Splits the path at slashes and checks each segment as an id. With even set, the path must name a
// document and not a collection: "users/u1" has 2 segments and passes, "users/u1/devices" has 3
// and fails.
bool ValidDocPath(const std::string& path, bool even) {
  size_t start = 0, segments = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    const std::string seg =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!IsValidCloudID(seg)) return false;
    ++segments;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return even ? segments % 2 == 0 : true;
}

}  // namespace

bool ZbarAvailable() { return std::system("command -v zbarimg >/dev/null 2>&1") == 0; }

std::string DecodeQRPng(const std::string& base64_png) {
  auto png = Base64UrlDecode(base64_png);
  if (!png) return "";
  char path[] = "/tmp/lumivane-qr-XXXXXX.png";
  // The 4 is the length of the ".png" suffix after the X's. The call replaces the X's in path
  // itself, so path names the real file from here on.
  const int fd = mkstemps(path, 4);
  if (fd < 0) return "";
  // A short write counts as a failure, so zbarimg is never run on a truncated image.
  const bool written = ::write(fd, png->data(), png->size()) == static_cast<ssize_t>(png->size());
  ::close(fd);
  std::string out;
  if (written) {
    if (FILE* p = popen((std::string("zbarimg --raw -q ") + path + " 2>/dev/null").c_str(), "r")) {
      // Output longer than the buffer arrives in pieces and is joined. If zbarimg finds nothing or
      // cannot run, out stays empty, which is the failure result.
      char buf[512];
      while (fgets(buf, sizeof buf, p)) out += buf;
      pclose(p);
    }
  }
  // Reached whether or not the write or the decoding worked, so no temporary file is left behind.
  std::remove(path);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// State shared by the server's threads and the test. mu guards the fields declared after it; port
// needs no lock because it is set before the server thread starts.
struct FakeCloud::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mu;
  // A token stays valid until RevokeTokens; the lifetime is only reported to the client and not
  // enforced here.
  std::set<std::string> tokens;
  std::map<std::string, nlohmann::json> docs;  // path -> typed fields
  // One JSON tree, user id to device id to record, which the REST handlers address by JSON
  // pointer.
  nlohmann::json presence = nlohmann::json::object();
  std::vector<nlohmann::json> pushes;
  std::vector<std::string> rejected;
  std::set<std::string> rejectPush;
  int statusOverride = 0;
  bool down = false;
  int delayMs = 0;
  int tokenLifetime = 3600;
  int nextToken = 0;
  std::string hangPrefix;
  bool closing = false;
  // A running total: it goes up once per held request and does not fall when the request is
  // released.
  int hung = 0;
  std::condition_variable hangCv;

  // Holds a request whose path is to hang until released.
  void MaybeHang(const std::string& path) {
    std::unique_lock lock(mu);
    // Evaluated again after each wake-up with mu held. A new prefix that still matches the path
    // keeps the request waiting.
    auto hanging = [&] {
      return !closing && !hangPrefix.empty() && path.rfind(hangPrefix, 0) == 0;
    };
    if (!hanging()) return;
    // Counted before the wait, so a test can poll HungRequests to learn that its request has
    // arrived. The wait releases mu, which lets the setters run meanwhile.
    ++hung;
    hangCv.wait(lock, [&] { return !hanging(); });
  }

  // Takes mu, which is not recursive. Code that already holds it must push to rejected directly,
  // as the PATCH branch does.
  void Reject(const std::string& why) {
    std::lock_guard lock(mu);
    rejected.push_back(why);
  }
  bool Authorized(const httplib::Request& req) {
    const std::string h = req.get_header_value("Authorization");
    // A missing header reads as an empty string and fails here. The prefix is 7 characters long,
    // hence the substr(7) below.
    if (h.rfind("Bearer ", 0) != 0) return false;
    std::lock_guard lock(mu);
    return tokens.count(h.substr(7)) > 0;
  }
};

// Generates the service and issuer keys up front, so no request has to wait for that. Routes are
// registered before the port is bound and the thread started, so the first request already finds
// them all. Handlers may keep the raw Impl pointer because the destructor joins the server thread
// before Impl goes away.
FakeCloud::FakeCloud(std::string project_id) : impl_(new Impl), project_(std::move(project_id)) {
  (void)ServiceKey();
  (void)IssuerKey();
  Impl* im = impl_.get();
  auto& srv = im->server;

  // Runs before routing. A request answered here never reaches its route, so it changes no stored
  // data and does not count in DataRequests.
  srv.set_pre_routing_handler([this, im](const httplib::Request& req, httplib::Response& res) {
    im->MaybeHang(req.path);
    int delay, status;
    bool down;
    {
      // The settings are copied under the lock and used after it, so a delayed request does not
      // block other requests or the test while it sleeps.
      std::lock_guard lock(im->mu);
      delay = im->delayMs;
      status = im->statusOverride;
      down = im->down;
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // The certificate endpoint is exempt from the outage and the forced status, but hangs and
    // delays above still apply to it.
    if (req.path == "/keys") return httplib::Server::HandlerResponse::Unhandled;
    if (down) {
      res.status = 503;
      res.set_content("{\"error\":\"unavailable\"}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    // /token keeps working under a forced status, so a client can still get a token and meets the
    // failure on the data or push call itself. SetDown, checked first, does stop /token.
    if (status != 0 && req.path != "/token") {
      res.status = status;
      res.set_content("{\"error\":\"injected failure\"}", "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    (void)this;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  srv.Get("/keys", [this, im](const httplib::Request&, httplib::Response& res) {
    ++keyFetches_;
    // Maps key id to PEM certificate, the form in which a verifier looks up the kid from a token's
    // header.
    nlohmann::json body = {{kIssuerKid, IssuerKey().cert_pem}};
    res.set_header("Cache-Control", "public, max-age=3600, must-revalidate, no-transform");
    res.set_content(body.dump(), "application/json");
    (void)im;
  });

  srv.Post("/token", [this, im](const httplib::Request& req, httplib::Response& res) {
    auto refuse = [&](const std::string& why) {
      // The precise reason goes to RejectedRequests; the client sees only the generic OAuth error.
      im->Reject("token: " + why);
      res.status = 400;
      res.set_content("{\"error\":\"invalid_grant\"}", "application/json");
    };
    if (req.get_param_value("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer")
      return refuse("grant_type");
    auto jwt = DecodeJwt(req.get_param_value("assertion"));
    if (!jwt) return refuse("assertion: " + jwt.error().message);
    auto pub = RsaKey::FromCertificatePem(ServiceKey().cert_pem);
    // The algorithm is pinned, and pub is tested before it is dereferenced. The claims are looked
    // at only once the signature holds.
    if (jwt->header.value("alg", "") != "RS256" || !pub ||
        !pub->VerifySha256(jwt->signing_input, jwt->signature))
      return refuse("signature");
    const auto& c = jwt->claims;
    if (c.value("iss", "") != kClientEmail) return refuse("iss");
    // Must match the token_uri from ServiceAccountJSON exactly, port included, so an assertion
    // made for another instance is refused.
    if (c.value("aud", "") != BaseURL() + "/token") return refuse("aud");
    if (c.value("scope", "").find("https://www.googleapis.com/auth/datastore") == std::string::npos)
      return refuse("scope");
    if (!c.contains("exp") || !c["exp"].is_number()) return refuse("exp");
    std::string token;
    int lifetime;
    {
      std::lock_guard lock(im->mu);
      // The counter never goes back, so tokens are unique within an instance: ya29.fake-1,
      // ya29.fake-2, and so on. After RevokeTokens the next grant is therefore a token not seen
      // before.
      token = "ya29.fake-" + std::to_string(++im->nextToken);
      im->tokens.insert(token);
      lifetime = im->tokenLifetime;
    }
    // Counts successful grants only; refused exchanges returned earlier.
    ++tokenGrants_;
    res.set_content(
        nlohmann::json{{"access_token", token}, {"expires_in", lifetime}, {"token_type", "Bearer"}}
            .dump(),
        "application/json");
  });

  // Group 1 is the project and group 2 the whole document path, slashes included. The parentheses
  // around "default" are escaped because they are literal.
  const std::string doc_re = R"(/v1/projects/([^/]+)/databases/\(default\)/documents/(.+))";
  auto doc_handler = [this, im](const httplib::Request& req, httplib::Response& res) {
    // Incremented before any check, so refused requests count too.
    ++dataRequests_;
    const std::string project = req.matches[1];
    const std::string path = req.matches[2];
    if (!im->Authorized(req)) {
      im->Reject("unauthorized " + req.method + " " + path);
      res.status = 401;
      res.set_content("{\"error\":\"unauthenticated\"}", "application/json");
      return;
    }
    if (project != project_ || !ValidDocPath(path, true)) {
      im->Reject("bad path " + path);
      res.status = 400;
      res.set_content("{\"error\":\"invalid document path\"}", "application/json");
      return;
    }
    // Taken only after the checks above, because Authorized and Reject lock mu themselves. It is
    // held to the end, so each read or write of docs is atomic.
    std::lock_guard lock(im->mu);
    if (req.method == "PATCH") {
      // With exceptions switched off, malformed JSON gives a discarded value, which the is_object
      // test below refuses.
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      // An update mask is refused because a PATCH here replaces all the fields of the document and
      // cannot merge some of them.
      if (req.has_param("updateMask.fieldPaths") || !body.is_object() || !body.contains("fields") ||
          !body["fields"].is_object()) {
        im->rejected.push_back("bad body " + path);
        res.status = 400;
        return;
      }
      // All values are checked before anything is stored, so one bad value leaves the old document
      // untouched.
      for (auto& [k, v] : body["fields"].items()) {
        if (!ValidTyped(v)) {
          im->rejected.push_back("bad value " + path + "." + k);
          res.status = 400;
          res.set_content("{\"error\":\"invalid value\"}", "application/json");
          return;
        }
      }
      im->docs[path] = body["fields"];
      res.set_content(nlohmann::json{{"fields", body["fields"]}}.dump(), "application/json");
    } else if (req.method == "GET") {
      auto it = im->docs.find(path);
      if (it == im->docs.end()) {
        res.status = 404;
        res.set_content("{\"error\":{\"code\":404,\"status\":\"NOT_FOUND\"}}", "application/json");
        return;
      }
      nlohmann::json doc = {
          {"name", "projects/" + project_ + "/databases/(default)/documents/" + path},
          {"fields", it->second}};
      res.set_content(doc.dump(), "application/json");
    } else {
      // Erasing a path that does not exist does nothing and still answers success.
      im->docs.erase(path);
      res.set_content("{}", "application/json");
    }
  };
  srv.Patch(doc_re, doc_handler);
  srv.Get(doc_re, doc_handler);
  srv.Delete(doc_re, doc_handler);

  auto presence_handler = [this, im](const httplib::Request& req, httplib::Response& res) {
    ++dataRequests_;
    const std::string path = req.matches[1];
    if (!im->Authorized(req)) {
      im->Reject("unauthorized presence " + path);
      res.status = 401;
      return;
    }
    // Any number of segments is allowed here, so a client can address a whole user or one device.
    if (!ValidDocPath(path, false)) {
      im->Reject("bad presence path " + path);
      res.status = 400;
      return;
    }
    // For example, u1/d1 becomes the pointer /u1/d1, that is presence["u1"]["d1"].
    nlohmann::json::json_pointer ptr("/" + path);
    std::lock_guard lock(im->mu);
    if (req.method == "PUT") {
      auto body = nlohmann::json::parse(req.body, nullptr, false);
      if (!body.is_object()) {
        res.status = 400;
        return;
      }
      // Replaces what is at that node; missing parent levels are created.
      im->presence[ptr] = body;
      res.set_content(body.dump(), "application/json");
    } else {
      // An absent node reads as null with a success status, not as 404. The contains test comes
      // first because indexing a missing node would insert it.
      res.set_content(im->presence.contains(ptr) ? im->presence[ptr].dump() : "null",
                      "application/json");
    }
  };
  srv.Put(R"(/presence/(.+)\.json)", presence_handler);
  srv.Get(R"(/presence/(.+)\.json)", presence_handler);

  srv.Post(R"(/v1/projects/([^/]+)/messages:send)", [this, im](const httplib::Request& req,
                                                               httplib::Response& res) {
    if (!im->Authorized(req)) {
      im->Reject("unauthorized push");
      res.status = 401;
      return;
    }
    auto body = nlohmann::json::parse(req.body, nullptr, false);
    const bool ok = body.is_object() && body.contains("message") && body["message"].is_object() &&
                    body["message"].value("token", "") != "" && body["message"].contains("data") &&
                    body["message"]["data"].is_object();
    if (!ok || std::string(req.matches[1]) != project_) {
      im->Reject("bad push");
      res.status = 400;
      return;
    }
    // FCM data values must be strings, so a number or a nested object fails the whole push.
    for (auto& [k, v] : body["message"]["data"].items()) {
      if (!v.is_string()) {
        im->Reject("push data not a string: " + k);
        res.status = 400;
        return;
      }
    }
    std::lock_guard lock(im->mu);
    // Imitates a device that is no longer registered. Such a push is recorded neither in pushes
    // nor in rejected.
    if (im->rejectPush.count(body["message"]["token"].get<std::string>())) {
      res.status = 404;
      res.set_content("{\"error\":{\"status\":\"NOT_FOUND\"}}", "application/json");
      return;
    }
    im->pushes.push_back(body["message"]);
    res.set_content("{\"name\":\"projects/p/messages/1\"}", "application/json");
  });

  // The system picks a free port, so instances can run side by side. BaseURL depends on this
  // value.
  im->port = srv.bind_to_any_port("127.0.0.1");
  im->thread = std::thread([im] { im->server.listen_after_bind(); });
  // bind_to_any_port already listens: connections wait in the backlog until
  // the accept loop runs.
}

// Order matters: held requests are released first, since the server cannot finish while its
// workers still wait. The join must happen in this body because handlers use project_ and the
// counters, which are destroyed right after it.
FakeCloud::~FakeCloud() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->closing = true;
  }
  impl_->hangCv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeCloud::BaseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeCloud::ServiceAccountJSON() const {
  return nlohmann::json{{"type", "service_account"},      {"project_id", project_},
                        {"private_key_id", "test-key-1"}, {"private_key", ServiceKey().private_pem},
                        {"client_email", kClientEmail},   {"token_uri", BaseURL() + "/token"}}
      .dump();
}

// Only the private key is swapped. The claims stay correct, so /token refuses the assertion at the
// signature check.
std::string FakeCloud::ForeignKeyServiceAccountJSON() const {
  auto j = nlohmann::json::parse(ServiceAccountJSON());
  j["private_key"] = ForgerKey().private_pem;
  return j.dump();
}

// Changes the whole process's environment, replacing existing values. The token URL and emulator
// variables are removed so that no leftover address competes with this server.
void FakeCloud::ExportEnvironment() const {
  setenv("LUMIVANE_FIRESTORE_URL", BaseURL().c_str(), 1);
  setenv("LUMIVANE_DATABASE_URL", BaseURL().c_str(), 1);
  setenv("LUMIVANE_FCM_URL", BaseURL().c_str(), 1);
  setenv("LUMIVANE_ID_TOKEN_KEYS_URL", (BaseURL() + "/keys").c_str(), 1);
  unsetenv("LUMIVANE_OAUTH_TOKEN_URL");
  unsetenv("FIRESTORE_EMULATOR_HOST");
  unsetenv("FIREBASE_DATABASE_EMULATOR_HOST");
  unsetenv("FIREBASE_AUTH_EMULATOR_HOST");
}

// Removes the variables without restoring earlier values, and leaves the emulator variables alone.
void FakeCloud::ClearEnvironment() {
  for (const char* v : {"LUMIVANE_FIRESTORE_URL", "LUMIVANE_DATABASE_URL", "LUMIVANE_FCM_URL",
                        "LUMIVANE_ID_TOKEN_KEYS_URL", "LUMIVANE_OAUTH_TOKEN_URL"})
    unsetenv(v);
}

// A forged token still carries the issuer's key id, so a verifier finds a certificate and fails on
// the signature, not on the lookup. iat and exp are used as given, which allows expired tokens. An
// empty audience means the project id, and a signing failure returns "".
std::string FakeCloud::MintIDToken(const std::string& uid, int64_t iat, int64_t exp, bool forged,
                                   const std::string& audience) const {
  auto key = RsaKey::FromPrivatePem(forged ? ForgerKey().private_pem : IssuerKey().private_pem);
  nlohmann::json claims = {{"iss", "https://securetoken.google.com/" + project_},
                           {"aud", audience.empty() ? project_ : audience},
                           {"auth_time", iat},
                           {"user_id", uid},
                           {"sub", uid},
                           {"iat", iat},
                           {"exp", exp}};
  auto token = SignJwtRS256(*key, kIssuerKid, claims);
  return token ? *token : std::string();
}

void FakeCloud::SetStatusOverride(int status) {
  std::lock_guard lock(impl_->mu);
  impl_->statusOverride = status;
}
void FakeCloud::SetDown(bool down) {
  std::lock_guard lock(impl_->mu);
  impl_->down = down;
}
void FakeCloud::SetDelayMs(int ms) {
  std::lock_guard lock(impl_->mu);
  impl_->delayMs = ms;
}
void FakeCloud::SetHang(const std::string& path_prefix) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->hangPrefix = path_prefix;
  }
  // Wakes held requests to compare their path with the new prefix; an empty prefix releases them
  // all.
  impl_->hangCv.notify_all();
}
int FakeCloud::HungRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->hung;
}
void FakeCloud::RevokeTokens() {
  std::lock_guard lock(impl_->mu);
  impl_->tokens.clear();
}
// Affects later grants only.
void FakeCloud::SetTokenLifetime(int seconds) {
  std::lock_guard lock(impl_->mu);
  impl_->tokenLifetime = seconds;
}

// Converts the stored typed fields back to plain JSON. A missing document and one that cannot be
// converted both give nullopt.
std::optional<nlohmann::json> FakeCloud::Document(const std::string& path) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->docs.find(path);
  if (it == impl_->docs.end()) return std::nullopt;
  auto plain = unmarshalFirestore(nlohmann::json{{"fields", it->second}});
  return plain ? std::optional<nlohmann::json>(*plain) : std::nullopt;
}

// Writes straight to the map, past the REST checks and counters, and replaces the whole document.
void FakeCloud::PutDocument(const std::string& path, const nlohmann::json& plain) {
  auto typed = marshalFirestore(plain);
  std::lock_guard lock(impl_->mu);
  impl_->docs[path] = (*typed)["fields"];
}

// Plays the phone's part by editing the existing document, so fields the program stored there
// survive; a missing one starts empty. Document and PutDocument each lock mu, so it must not be
// held here.
void FakeCloud::ApprovePairing(const std::string& uid, const std::string& token,
                               const std::string& mobile_id, const std::string& fcm_token,
                               const std::string& platform) {
  const std::string path = PairingTokenPath(uid, token);
  auto doc = Document(path).value_or(nlohmann::json::object());
  doc["status"] = "approved";
  doc["mobile_device_id"] = mobile_id;
  doc["fcm_token"] = fcm_token;
  doc["platform"] = platform;
  PutDocument(path, doc);
}

void FakeCloud::SetPresence(const std::string& uid, const std::string& device_id,
                            const nlohmann::json& p) {
  std::lock_guard lock(impl_->mu);
  impl_->presence[uid][device_id] = p;
}

nlohmann::json FakeCloud::Presence(const std::string& uid) const {
  std::lock_guard lock(impl_->mu);
  // The contains test keeps a lookup of an unknown user from inserting an entry; the result is
  // then null.
  return impl_->presence.contains(uid) ? impl_->presence[uid] : nlohmann::json();
}

// Returns a copy, so the caller can inspect it while requests keep arriving.
std::vector<nlohmann::json> FakeCloud::Pushes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pushes;
}

std::vector<std::string> FakeCloud::RejectedRequests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->rejected;
}

void FakeCloud::RejectPushToken(const std::string& token) {
  std::lock_guard lock(impl_->mu);
  impl_->rejectPush.insert(token);
}

std::vector<std::string> FakeCloud::DocumentPaths() const {
  std::lock_guard lock(impl_->mu);
  std::vector<std::string> out;
  // The map is ordered, so paths come out sorted.
  for (const auto& [p, f] : impl_->docs) out.push_back(p);
  return out;
}

}  // namespace lumivane::cloud::testing
