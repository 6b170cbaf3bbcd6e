#pragma once

// The message selector's arms and the behavioural vector row.

#include <string>
#include <vector>

#include "common/result.h"
#include "model/events.h"
#include "model/records.h"
#include "storage/db.h"

namespace lumivane::storage {

// All arms of the user, in no particular order. A row that cannot be read is
// skipped; an error met part-way is returned (the arms read so far are lost
// with it).
Result<std::vector<model::BanditArm>> LoadBanditArms(DB& db, const std::string& user_id);
// Inserts the arm, or updates only alpha, beta, total shown and the update
// time of an existing one (its pool, variant and context never change).
Status SaveBanditArm(DB& db, const std::string& user_id, const std::string& arm_id,
                     const std::string& pool_key, int variant_idx, const std::string& context_key,
                     double alpha, double beta, int total_shown);

// Never fails: a missing or unreadable row gives the starting vector (all
// traits 0.5, no samples, updated now).
model::BehavioralVector LoadBehavioralVector(DB& db, const std::string& user_id);
// Clamps each trait into [0, 1] and inserts or replaces the row; the update
// time is the record's own. Error: "save behavioral vector: ...".
Status SaveBehavioralVector(DB& db, const model::BehavioralVector& v);

}  // namespace lumivane::storage
