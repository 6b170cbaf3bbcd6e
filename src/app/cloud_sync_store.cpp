/*
 * Adapts the sync engine's store interface to free functions of the storage layer, all run against
 * one database handle. Writes, deletes and the count pass straight through with their results
 * unchanged. The two list reads translate storage rows into the sync engine's own structs, and a
 * failed read returns the storage error before any row is touched.
 */
#include "app/cloud_sync_store.h"

#include "storage/cloud_repo.h"
#include "storage/session_repo.h"

namespace lumivane::app {

Status StorageSyncStore::EnqueueSync(const std::string& operation, const std::string& collection,
                                     const std::string& doc_path, const std::string& payload) {
  return storage::EnqueueSync(db_, operation, collection, doc_path, payload);
}

// Reading leaves the entries queued: a caller removes one with DeleteQueueItem, or records a
// failure with IncrementRetry, using the id copied here.
Result<std::vector<cloud::QueuedWrite>> StorageSyncStore::DequeueAll(int limit) {
  auto items = storage::DequeueAll(db_, limit);
  if (!items) return items.error();
  std::vector<cloud::QueuedWrite> out;
  out.reserve(items->size());
  for (auto& item : *items) {
    cloud::QueuedWrite w;
    w.id = item.ID;
    // The strings can be moved because items is a local list that is not read again.
    w.collection = std::move(item.Collection);
    w.doc_path = std::move(item.DocPath);
    w.payload = std::move(item.Payload);
    w.retry_count = item.RetryCount;
    out.push_back(std::move(w));
  }
  return out;
}

Status StorageSyncStore::DeleteQueueItem(int64_t id) { return storage::DeleteQueueItem(db_, id); }

Status StorageSyncStore::IncrementRetry(int64_t id, const std::string& error_text) {
  return storage::IncrementRetry(db_, id, error_text);
}

Status StorageSyncStore::PruneFailedItems(int max_retries) {
  return storage::PruneFailedItems(db_, max_retries);
}

int StorageSyncStore::QueueLength() { return storage::QueueLength(db_); }

Result<std::vector<cloud::DayTotals>> StorageSyncStore::LoadRecentDays(const std::string& user_id,
                                                                       int limit) {
  auto days = storage::LoadRecentDailyHealthStats(db_, user_id, limit);
  if (!days) return days.error();
  std::vector<cloud::DayTotals> out;
  out.reserve(days->size());
  for (const auto& day : *days) {
    cloud::DayTotals t;
    t.date = day.StatDate;
    t.movement_breaks = day.MovementBreakCount;
    t.eye_breaks = day.EyeBreakCount;
    t.water = day.WaterCount;
    t.active_minutes = day.ActiveMinutes;
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace lumivane::app
