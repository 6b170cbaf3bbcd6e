#pragma once

// The sync engine's queue and daily totals kept in the program's database:
// the queue's payloads are stored encrypted (see storage/cloud_repo.h) and
// the totals are the daily statistics rows.

#include "cloud/sync_store.h"

namespace lumivane::storage {
class DB;
}

namespace lumivane::app {

class StorageSyncStore final : public cloud::SyncStore {
 public:
  // `db` must outlive this object. Thread-safe as the database handle is.
  explicit StorageSyncStore(storage::DB& db) : db_(db) {}

  Status EnqueueSync(const std::string& operation, const std::string& collection,
                     const std::string& doc_path, const std::string& payload) override;
  Result<std::vector<cloud::QueuedWrite>> DequeueAll(int limit) override;
  Status DeleteQueueItem(int64_t id) override;
  Status IncrementRetry(int64_t id, const std::string& error_text) override;
  Status PruneFailedItems(int max_retries) override;
  int QueueLength() override;
  Result<std::vector<cloud::DayTotals>> LoadRecentDays(const std::string& user_id,
                                                       int limit) override;

 private:
  storage::DB& db_;
};

}  // namespace lumivane::app
