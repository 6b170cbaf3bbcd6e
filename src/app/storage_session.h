#pragma once

// The database side of start-up and shutdown: open and migrate the database,
// ensure the local user and its default rows, seed the catalogue, load the
// settings and prune old data; then serve the engine as its HealthStore.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/flow_seams.h"
#include "engine/health_store.h"
#include "learning/app_store.h"
#include "learning/bandit.h"
#include "model/records.h"

namespace lumivane::storage {
class DB;
}

namespace lumivane::app {

class StorageSession {
 public:
  struct Started {
    std::unique_ptr<StorageSession> session;  // null: running in memory only
    std::string user_id;                      // empty when no user could be ensured
    std::optional<model::Settings> settings;  // set when the settings loaded
  };

  // Runs the storage steps of start-up against <data_dir>/lumivane.db. Every
  // failure is logged and start-up goes on with what it has. clock (not
  // owned; null: the system clock) is the database's "now".
  static Started Start(const std::string& data_dir, const Clock* clock = nullptr);

  virtual ~StorageSession() = default;
  // The engine's view of the database; null when the user could not be set.
  virtual engine::HealthStore* Store() = 0;
  // The recommendation log of delivered break alerts; null without a user.
  virtual RecommendationLog* Recommendations() = 0;
  // The application classifier's patterns and classifications; null without
  // a user.
  virtual learning::AppStore* Apps() = 0;
  // The message selector's arms of the user; saves go through a background
  // writer in order. Null without a user.
  virtual learning::ArmStore* Arms() = 0;
  // Stores the dashboard's settings; errors are returned for the caller.
  virtual Status SaveSettings(const std::string& user_id, const model::Settings& s) = 0;
  // The database handle for the cloud link's queue and devices; null
  // without a user.
  virtual storage::DB* Database() = 0;
  // Closes the connection; later calls fail with an error.
  virtual void Close() = 0;
};

// Applies the built-in process catalogue (or the given text) to the
// classifications: only when its version or SHA-256 changed since the last
// start, and never over a row the user or observed behaviour wrote.
// Failures are logged; start-up goes on.
void SeedProcessCatalog(storage::DB& db);
void SeedProcessCatalog(storage::DB& db, std::string_view catalog_text);

}  // namespace lumivane::app
