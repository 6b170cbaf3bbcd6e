/*
 * Keeps paired devices and a queue of pending cloud writes in two SQLite tables, with push tokens
 * and payloads passing through the connection's field cipher on the way in and out. Queue items
 * enter through EnqueueSync and are read by DequeueAll, which leaves them in place, so a caller
 * must follow up with DeleteQueueItem or IncrementRetry; PruneFailedItems then drops items by
 * retry count. Each operation does its work inside one DB::Run call, which holds a non-recursive
 * lock. Calling one of these functions from within another's lambda would therefore lock the same
 * mutex twice.
 */
#include "storage/cloud_repo.h"

#include "common/time_util.h"
#include "storage/field_cipher.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// Readers treat a value whose key is unavailable as empty.
std::string DecryptOrEmpty(FieldCipher& cipher, const std::string& stored) {
  auto plain = cipher.decryptField(stored);
  return plain ? *plain : std::string();
}

// Drops the row count, so a delete or update that matches no row still counts as success.
Status Done(const Result<int>& r) {
  if (!r) return r.error();
  return Ok();
}

}  // namespace

Status SavePairedDevice(DB& db, const model::PairedDevice& d) {
  return db.Run([&](Conn& c) -> Status {
    auto token = c.cipher().encryptField(d.FCMToken);
    if (!token) return Wrap("SavePairedDevice encrypt", token.error());
    // Read once, so a new device without a PairedAt gets identical paired_at and last_seen values.
    const TimePoint now = c.Now();
    // COALESCE keeps the stored display name only when NULL is bound; an empty text is a value and
    // replaces it.
    return Done(
        c.Exec("INSERT INTO paired_devices (device_id, type, platform, fcm_token, display_name, "
               "paired_at, last_seen) VALUES (?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT(device_id) DO UPDATE SET platform = excluded.platform, "
               "fcm_token = excluded.fcm_token, "
               "display_name = COALESCE(excluded.display_name, paired_devices.display_name), "
               "last_seen = excluded.last_seen",
               {d.DeviceID, d.Type, d.Platform, *token, d.DisplayName,
                FormatRFC3339(IsZero(d.PairedAt) ? now : d.PairedAt), FormatRFC3339(now)}));
  });
}

Result<std::vector<model::PairedDevice>> LoadPairedDevices(DB& db) {
  return db.Run([&](Conn& c) -> Result<std::vector<model::PairedDevice>> {
    // The order compares stored RFC 3339 text, so it follows real time only while the rows share
    // one UTC offset.
    auto stmt = c.Prepare(
        "SELECT device_id, type, platform, fcm_token, display_name, paired_at, last_seen "
        "FROM paired_devices ORDER BY paired_at DESC");
    if (!stmt) return Wrap("load paired devices", stmt.error());
    std::vector<model::PairedDevice> out;
    for (bool first = true;; first = false) {
      auto row = stmt->Step();
      // Only a failure of the first step gets the prefix; a later one is returned with SQLite's
      // message alone, and the rows read so far are dropped.
      if (!row) return first ? Wrap("load paired devices", row.error()) : row.error();
      if (!*row) return out;
      model::PairedDevice d;
      d.DeviceID = stmt->Text(0);
      d.Type = stmt->Text(1);
      d.Platform = stmt->Text(2);
      d.FCMToken = DecryptOrEmpty(c.cipher(), stmt->Text(3));
      d.DisplayName = stmt->Text(4);
      d.PairedAt = parseOptionalRFC3339(stmt->Text(5));
      d.LastSeen = parseOptionalRFC3339(stmt->Text(6));
      out.push_back(std::move(d));
    }
  });
}

Status DeletePairedDevice(DB& db, const std::string& device_id) {
  return db.Run([&](Conn& c) -> Status {
    return Done(c.Exec("DELETE FROM paired_devices WHERE device_id = ?", {device_id}));
  });
}

Result<std::vector<std::string>> GetFCMTokens(DB& db) {
  return db.Run([&](Conn& c) -> Result<std::vector<std::string>> {
    auto stmt = c.Prepare(
        "SELECT fcm_token FROM paired_devices WHERE type = 'mobile' AND fcm_token IS NOT NULL "
        "AND fcm_token != ''");
    if (!stmt) return stmt.error();
    std::vector<std::string> out;
    for (;;) {
      auto row = stmt->Step();
      if (!row) return row.error();
      if (!*row) return out;
      std::string token = DecryptOrEmpty(c.cipher(), stmt->Text(0));
      // The query tests the stored form, so a token that turns empty in decryption has to be
      // filtered out here.
      if (!token.empty()) out.push_back(std::move(token));
    }
  });
}

Status EnqueueSync(DB& db, const std::string& operation, const std::string& collection,
                   const std::string& doc_path, const std::string& payload) {
  return db.Run([&](Conn& c) -> Status {
    auto sealed = c.cipher().encryptField(payload);
    if (!sealed) return Wrap("enqueue sync encrypt", sealed.error());
    auto r = c.Exec(
        "INSERT INTO firebase_sync_queue (operation, collection, doc_path, payload, created_at, "
        "retry_count) VALUES (?, ?, ?, ?, ?, 0)",
        {operation, collection, doc_path, *sealed, FormatRFC3339(c.Now())});
    if (!r) return Wrap("enqueue sync", r.error());
    return Ok();
  });
}

Result<std::vector<model::SyncQueueItem>> DequeueAll(DB& db, int limit) {
  return db.Run([&](Conn& c) -> Result<std::vector<model::SyncQueueItem>> {
    // Ties on the second-resolution time keep insertion order.
    auto stmt = c.Prepare(
        "SELECT id, operation, collection, doc_path, payload, created_at, retry_count, "
        "last_error FROM firebase_sync_queue ORDER BY created_at ASC, id ASC LIMIT ?");
    if (!stmt) return Wrap("dequeue", stmt.error());
    // SQLite reads a negative limit as no limit, while 0 returns no items.
    if (auto st = stmt->Bind({limit}); !st) return Wrap("dequeue", st.error());
    std::vector<model::SyncQueueItem> out;
    for (bool first = true;; first = false) {
      auto row = stmt->Step();
      if (!row) return Wrap(first ? "dequeue" : "scan queue item", row.error());
      if (!*row) return out;
      model::SyncQueueItem item;
      item.ID = stmt->Int64(0);
      item.Operation = stmt->Text(1);
      item.Collection = stmt->Text(2);
      item.DocPath = stmt->Text(3);
      // An item whose payload cannot be decrypted is still returned, with an empty payload, so the
      // caller has its ID to delete or retry it.
      item.Payload = DecryptOrEmpty(c.cipher(), stmt->Text(4));
      item.CreatedAt = parseOptionalRFC3339(stmt->Text(5));
      item.RetryCount = stmt->Int(6);
      item.LastError = stmt->Text(7);
      out.push_back(std::move(item));
    }
  });
}

Status DeleteQueueItem(DB& db, int64_t id) {
  return db.Run([&](Conn& c) -> Status {
    return Done(c.Exec("DELETE FROM firebase_sync_queue WHERE id = ?", {id}));
  });
}

Status IncrementRetry(DB& db, int64_t id, const std::string& error_text) {
  return db.Run([&](Conn& c) -> Status {
    // SQL does the increment, so the caller's possibly outdated RetryCount is never written back.
    return Done(
        c.Exec("UPDATE firebase_sync_queue SET retry_count = retry_count + 1, last_error = ? "
               "WHERE id = ?",
               {error_text, id}));
  });
}

Status PruneFailedItems(DB& db, int max_retries) {
  return db.Run([&](Conn& c) -> Status {
    // With max_retries 3, an item at 2 stays and one at 3 goes; 0 empties the queue, since counts
    // start at 0.
    return Done(c.Exec("DELETE FROM firebase_sync_queue WHERE retry_count >= ?", {max_retries}));
  });
}

int QueueLength(DB& db) {
  auto n = db.Run([](Conn& c) -> Result<int> {
    auto stmt = c.Prepare("SELECT COUNT(*) FROM firebase_sync_queue");
    if (!stmt) return stmt.error();
    auto row = stmt->Step();
    if (!row) return row.error();
    return *row ? stmt->Int(0) : 0;
  });
  // A closed database or failed query also ends up as 0, so 0 does not prove that the queue is
  // empty.
  return n.value_or(0);
}

}  // namespace lumivane::storage
