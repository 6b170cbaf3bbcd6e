#pragma once

// What the sync engine keeps on this machine: the queue of cloud writes that
// could not be made yet, and the daily totals the first sync uploads. The
// application implements it over its database; the engine's tests use an
// in-memory one (cloud/testing/memory_sync_store.h).

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::cloud {

// One queued cloud write; the payload is the JSON text to write.
struct QueuedWrite {
  int64_t id = 0;
  std::string collection;
  std::string doc_path;
  std::string payload;
  int retry_count = 0;
};

// One day of local totals.
struct DayTotals {
  std::string date;  // local "YYYY-MM-DD"
  int movement_breaks = 0;
  int eye_breaks = 0;
  int water = 0;
  int active_minutes = 0;
};

// Called from the engine's run task and from the caller of ForceSync, Status
// and RunFirstSync, possibly at the same time: implementations are
// thread-safe. Error texts come back to the engine unchanged.
class SyncStore {
 public:
  virtual ~SyncStore() = default;

  // Queues one write.
  virtual Status EnqueueSync(const std::string& operation, const std::string& collection,
                             const std::string& doc_path, const std::string& payload) = 0;
  // Up to `limit` items, oldest first; nothing is removed.
  virtual Result<std::vector<QueuedWrite>> DequeueAll(int limit) = 0;
  virtual Status DeleteQueueItem(int64_t id) = 0;
  // Counts one more failed attempt and remembers its error text.
  virtual Status IncrementRetry(int64_t id, const std::string& error_text) = 0;
  // Deletes every item retried at least `max_retries` times.
  virtual Status PruneFailedItems(int max_retries) = 0;
  // The number of queued items; 0 when it cannot be read.
  virtual int QueueLength() = 0;

  // Up to `limit` days of the user's totals, newest first.
  virtual Result<std::vector<DayTotals>> LoadRecentDays(const std::string& user_id, int limit) = 0;
};

}  // namespace lumivane::cloud
