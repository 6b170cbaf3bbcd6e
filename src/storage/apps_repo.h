#pragma once

// Application usage patterns, application classifications and the
// versioned seeding of the built-in application catalogue.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/events.h"
#include "storage/db.h"

namespace lumivane::storage {

// The stored pattern; no row gives a pattern holding only the process name.
// Error: "load app pattern: ...".
Result<model::AppPattern> LoadAppPattern(DB& db, const std::string& process_name);
// Inserts or replaces the counts, last seen (the empty text when unset) and
// the update time (now).
Status SaveAppPattern(DB& db, const model::AppPattern& p);

// The classification, or nullopt when the process is not classified.
// Error: "load app classification: ...".
Result<std::optional<model::AppClassification>> LoadAppClassification(
    DB& db, const std::string& process_name);
// Inserts or replaces category, confidence, source and the update time
// (now; the record's UpdatedAt is not used).
Status SaveAppClassification(DB& db, const model::AppClassification& c);

// The applied state of a seed, or nullopt when it was never applied.
Result<std::optional<model::AppSeedState>> LoadAppSeedState(DB& db, const std::string& seed_name);

// Applies a built-in classification seed once per (version, checksum):
// returns false and writes nothing when both match the stored state.
// Otherwise, in one transaction, upserts every entry with a process name and
// a category (source "seed" when empty) — replacing only rows whose source is
// "seed", so what the user confirmed or behaviour taught is never
// overwritten — then records the new state. Returns true when applied. Any
// failure rolls everything back. Error: "seed metadata is required" for an
// empty name, version or checksum.
Result<bool> SeedAppClassificationsVersioned(DB& db, const std::string& seed_name,
                                             const std::string& seed_version,
                                             const std::string& seed_checksum,
                                             const std::vector<model::AppClassification>& items);

}  // namespace lumivane::storage
