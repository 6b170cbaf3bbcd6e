/*
 * Keeps a queue of pending writes and a list of daily totals in vectors, all under one mutex.
 * Writes are appended with rising ids, read in that order, and then deleted, marked as retried or
 * pruned by id or retry count. Once a non-empty failure message is set, the store's operations
 * report it before touching any data.
 */
#include "cloud/testing/memory_sync_store.h"

#include <algorithm>

namespace lumivane::cloud::testing {

Status MemorySyncStore::EnqueueSync(const std::string& operation, const std::string& collection,
                                    const std::string& doc_path, const std::string& payload) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  Item item;
  // Ids are not reused after a delete, and a call that fails above consumes none.
  item.write.id = next_id_++;
  item.write.collection = collection;
  item.write.doc_path = doc_path;
  item.write.payload = payload;
  item.operation = operation;
  item.doc_path = doc_path;
  items_.push_back(std::move(item));
  return Ok();
}

// Copies the oldest writes but leaves them queued; they go only through DeleteQueueItem or
// PruneFailedItems. A limit of 0 or less gives an empty list.
Result<std::vector<QueuedWrite>> MemorySyncStore::DequeueAll(int limit) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  std::vector<QueuedWrite> out;
  for (const auto& item : items_) {
    if (static_cast<int>(out.size()) >= limit) break;
    out.push_back(item.write);
  }
  return out;
}

Status MemorySyncStore::DeleteQueueItem(int64_t id) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  // An unknown id removes nothing and still succeeds.
  std::erase_if(items_, [id](const Item& item) { return item.write.id == id; });
  return Ok();
}

Status MemorySyncStore::IncrementRetry(int64_t id, const std::string& error_text) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  for (auto& item : items_) {
    if (item.write.id != id) continue;
    ++item.write.retry_count;
    item.last_error = error_text;
  }
  return Ok();
}

Status MemorySyncStore::PruneFailedItems(int max_retries) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  // The bound is inclusive: with max_retries 3, an item with 3 retries goes and one with 2 stays.
  std::erase_if(items_,
                [max_retries](const Item& item) { return item.write.retry_count >= max_retries; });
  return Ok();
}

int MemorySyncStore::QueueLength() {
  std::lock_guard lock(mu_);
  return broken_.empty() ? static_cast<int>(items_.size()) : 0;
}

Result<std::vector<DayTotals>> MemorySyncStore::LoadRecentDays(const std::string& user_id,
                                                               int limit) {
  std::lock_guard lock(mu_);
  if (!broken_.empty()) return Error{broken_};
  std::vector<DayTotals> out;
  for (const auto& day : days_)
    if (day.user_id == user_id) out.push_back(day.totals);
  // Latest date first, so the cut below drops the oldest days. A negative limit means no cut.
  std::sort(out.begin(), out.end(),
            [](const DayTotals& a, const DayTotals& b) { return a.date > b.date; });
  if (limit >= 0 && static_cast<int>(out.size()) > limit) out.resize(static_cast<size_t>(limit));
  return out;
}

void MemorySyncStore::AddDay(const std::string& user_id, DayTotals day) {
  std::lock_guard lock(mu_);
  days_.push_back(Day{user_id, std::move(day)});
}

void MemorySyncStore::Break(std::string message) {
  std::lock_guard lock(mu_);
  broken_ = std::move(message);
}

}  // namespace lumivane::cloud::testing
