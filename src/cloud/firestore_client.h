#pragma once

// Document store over its REST interface: whole-document writes (PATCH
// without a mask), reads (404 = no document) and deletes, plus the session
// and profile documents. Thread-safe; every call blocks up to its limit, or
// until its limit's cancel signal closes.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cloud/client.h"
#include "cloud/records.h"

namespace lumivane::cloud {

using std::chrono::milliseconds;
inline constexpr milliseconds kDefaultCallLimit{10000};

class FirestoreClient {
 public:
  explicit FirestoreClient(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // Replaces or creates the document at path with the record's fields.
  Status patch(const std::string& path, const nlohmann::json& record,
               CallLimit limit = kDefaultCallLimit);
  // The document's plain fields; nullopt for a missing document.
  Result<std::optional<nlohmann::json>> get(const std::string& path,
                                            CallLimit limit = kDefaultCallLimit);
  // Deletes the document; the answer's status is not examined.
  Status remove(const std::string& path, CallLimit limit = kDefaultCallLimit);

  // Writes users/{uid}/sessions/{date} with updated_at set to now.
  Status UpsertSession(const std::string& uid, const std::string& date, SessionDoc doc,
                       CallLimit limit = kDefaultCallLimit);
  Result<std::optional<SessionDoc>> GetSession(const std::string& uid, const std::string& date,
                                               CallLimit limit = kDefaultCallLimit);
  Status UpsertProfile(const std::string& uid, const nlohmann::json& fields,
                       CallLimit limit = kDefaultCallLimit);

  Client& client() { return *client_; }

 private:
  std::shared_ptr<Client> client_;
};

}  // namespace lumivane::cloud
