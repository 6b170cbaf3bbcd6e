/*
 * Maps document operations onto authorized REST requests. The session and profile calls check
 * their ids, build a path and hand over to patch or get, which convert between plain JSON and the
 * typed encoding and turn statuses into results. The shared Client supplies the addresses,
 * authorization and clock. Each operation first asks whether the client is enabled, so an
 * unconfigured one fails with kNotConfigured before any other check.
 */
#include "cloud/firestore_client.h"

#include "cloud/firestore_value.h"
#include "common/time_util.h"

namespace lumivane::cloud {

Status FirestoreClient::patch(const std::string& path, const nlohmann::json& record,
                              CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  auto body = marshalFirestore(record);
  if (!body) return Wrap("firestore patch marshal", body.error());
  HttpRequest req;
  req.method = "PATCH";
  // The path is appended as it stands, with no escaping, so callers must pass one that is already
  // fit for a URL.
  req.url = client_->DocumentRoot() + "/" + path;
  req.headers = {"Content-Type: application/json"};
  req.body = body->dump();
  auto resp = client_->SendAuthorized(std::move(req), client_->endpoints().firestore_emulator,
                                      limit, "firestore patch auth", "http");
  if (!resp) return resp.error();
  if (resp->status < 200 || resp->status > 299)
    return Error{"http status " + std::to_string(resp->status) + ": " + resp->body};
  return Ok();
}

Result<std::optional<nlohmann::json>> FirestoreClient::get(const std::string& path,
                                                           CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  HttpRequest req;
  req.url = client_->DocumentRoot() + "/" + path;
  auto resp = client_->SendAuthorized(std::move(req), client_->endpoints().firestore_emulator,
                                      limit, "firestore get auth", "firestore get");
  if (!resp) return resp.error();
  // Tested before the general status check, because a missing document is a successful answer with
  // an empty optional, not an error.
  if (resp->status == 404) return std::optional<nlohmann::json>();
  if (resp->status != 200)
    return Error{"firestore get status " + std::to_string(resp->status) + ": " + resp->body};
  auto doc = nlohmann::json::parse(resp->body, nullptr, false);
  // With exceptions turned off, parse reports bad input as a discarded value, which has to be
  // caught before the conversion.
  if (doc.is_discarded()) return Error{"firestore get decode: invalid JSON"};
  auto plain = unmarshalFirestore(doc);
  if (!plain) return Wrap("firestore get decode", plain.error());
  return std::optional<nlohmann::json>(std::move(*plain));
}

Status FirestoreClient::remove(const std::string& path, CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  HttpRequest req;
  req.method = "DELETE";
  req.url = client_->DocumentRoot() + "/" + path;
  auto resp = client_->SendAuthorized(std::move(req), client_->endpoints().firestore_emulator,
                                      limit, "firestore delete auth", "firestore delete");
  if (!resp) return resp.error();
  return Ok();
}

Status FirestoreClient::UpsertSession(const std::string& uid, const std::string& date,
                                      SessionDoc doc, CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  // The ids become part of the request's path, so they are checked before SessionPath joins them.
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("date", date); !st) return st;
  // Overwrites whatever stamp the caller set. The document was taken by value, so the caller's own
  // copy keeps its old one.
  doc.updated_at = FormatRFC3339(client_->clock().Now());
  return patch(SessionPath(uid, date), nlohmann::json(doc), limit);
}

Result<std::optional<SessionDoc>> FirestoreClient::GetSession(const std::string& uid,
                                                              const std::string& date,
                                                              CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st.error();
  if (auto st = CheckCloudID("date", date); !st) return st.error();
  auto doc = get(SessionPath(uid, date), limit);
  if (!doc) return doc.error();
  // Two layers are unpacked: the Result above tells failure from success, the optional here tells
  // a missing document from a found one.
  if (!*doc) return std::optional<SessionDoc>();
  return std::optional<SessionDoc>((*doc)->get<SessionDoc>());
}

// The write replaces the whole document, so fields must hold the full profile: a field left out is
// gone afterwards.
Status FirestoreClient::UpsertProfile(const std::string& uid, const nlohmann::json& fields,
                                      CallLimit limit) {
  if (!client_->Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  return patch(ProfilePath(uid), fields, limit);
}

}  // namespace lumivane::cloud
