#pragma once

// A SyncStore in memory for the sync engine's tests: ids count from 1 like
// the database's, and Break makes every later call fail the way a closed
// database does.

#include <mutex>
#include <string>
#include <vector>

#include "cloud/sync_store.h"

namespace lumivane::cloud::testing {

class MemorySyncStore final : public SyncStore {
 public:
  Status EnqueueSync(const std::string& operation, const std::string& collection,
                     const std::string& doc_path, const std::string& payload) override;
  Result<std::vector<QueuedWrite>> DequeueAll(int limit) override;
  Status DeleteQueueItem(int64_t id) override;
  Status IncrementRetry(int64_t id, const std::string& error_text) override;
  Status PruneFailedItems(int max_retries) override;
  int QueueLength() override;
  Result<std::vector<DayTotals>> LoadRecentDays(const std::string& user_id, int limit) override;

  // Stores one day of the user's totals.
  void AddDay(const std::string& user_id, DayTotals day);
  // From now on every call fails with `message` (QueueLength reads 0).
  void Break(std::string message);

 private:
  struct Item {
    QueuedWrite write;
    std::string operation;
    std::string doc_path;
    std::string last_error;
  };
  struct Day {
    std::string user_id;
    DayTotals totals;
  };

  std::mutex mu_;
  int64_t next_id_ = 1;
  std::vector<Item> items_;  // oldest first
  std::vector<Day> days_;
  std::string broken_;
};

}  // namespace lumivane::cloud::testing
