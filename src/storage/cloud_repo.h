#pragma once

// Paired mobile devices and the cloud sync queue. Push tokens and queued
// payloads are stored encrypted with the database's field cipher and are
// plain in the records.

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/events.h"
#include "storage/db.h"

namespace lumivane::storage {

// Encrypts the token ("SavePairedDevice encrypt: ..." and nothing written on
// failure), then inserts the device, or updates platform, token, display
// name and last seen of a known one (its type and first pairing time stay).
// PairedAt defaults to now; last seen is now.
Status SavePairedDevice(DB& db, const model::PairedDevice& d);
// All devices, newest pairing first, tokens decrypted (a token that does not
// decrypt comes back as stored). Error: "load paired devices: ...".
Result<std::vector<model::PairedDevice>> LoadPairedDevices(DB& db);
Status DeletePairedDevice(DB& db, const std::string& device_id);
// The decrypted, non-empty push tokens of every mobile device.
Result<std::vector<std::string>> GetFCMTokens(DB& db);

// Queues one cloud write with its payload encrypted. Errors: "enqueue sync
// encrypt: ...", "enqueue sync: ...".
Status EnqueueSync(DB& db, const std::string& operation, const std::string& collection,
                   const std::string& doc_path, const std::string& payload);
// Up to `limit` items, oldest first, payloads decrypted; nothing is removed.
// Errors: "dequeue: ...", "scan queue item: ...".
Result<std::vector<model::SyncQueueItem>> DequeueAll(DB& db, int limit);
Status DeleteQueueItem(DB& db, int64_t id);
// Counts one more failed attempt and remembers its error text.
Status IncrementRetry(DB& db, int64_t id, const std::string& error_text);
// Deletes every item retried at least `max_retries` times.
Status PruneFailedItems(DB& db, int max_retries);
// The number of queued items; 0 when it cannot be read.
int QueueLength(DB& db);

}  // namespace lumivane::storage
