/*
 * Reads and writes two kinds of per-user learning rows: the arms in bandit_arms and the single
 * trait row in behavioral_vector. Each function does its work in a callback passed to DB::Run,
 * using the connection it is handed. Numbers are bounded when they are read, so a damaged row
 * cannot bring out-of-range values into the program; traits are bounded again when they are saved.
 * Arm functions report errors to the caller, while loading the vector turns an error into a
 * starting vector.
 */
#include "storage/learning_repo.h"

#include <sqlite3.h>

#include <algorithm>

#include "common/time_util.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

// Used on the way into the database, as Trait is on the way out: 1.2 is stored as 1 and -0.1 as 0.
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Counters that only ever grow by one; the bound keeps the increments done
// on a damaged value inside int.
constexpr int kMaxCount = 1'000'000'000;

// A stored trait, kept in [0, 1] as it is saved; NaN reads as the neutral
// starting value.
double Trait(const Stmt& r, int col) { return r.RealIn(col, 0, 1, 0.5); }

}  // namespace

Result<std::vector<model::BanditArm>> LoadBanditArms(DB& db, const std::string& user_id) {
  return db.Run([&](Conn& c) -> Result<std::vector<model::BanditArm>> {
    auto stmt = c.Prepare(
        "SELECT arm_id, pool_key, variant_idx, context_key, alpha, beta_val, total_shown "
        "FROM bandit_arms WHERE user_id = ?");
    if (!stmt) return stmt.error();
    if (auto st = stmt->Bind({user_id}); !st) return st.error();
    std::vector<model::BanditArm> arms;
    for (;;) {
      // Step has three outcomes: an error, false when the rows are used up, and true with a row to
      // read. The error must be tested before the value is looked at.
      auto row = stmt->Step();
      if (!row) return row.error();
      if (!*row) return arms;
      // A row whose key columns are not text cannot be an arm of ours.
      if (stmt->Type(0) != SQLITE_TEXT || stmt->Type(1) != SQLITE_TEXT) continue;
      model::BanditArm a;
      a.ArmID = stmt->Text(0);
      a.PoolKey = stmt->Text(1);
      // The column numbers here and below follow the order of the SELECT list, so the two must
      // change together.
      a.VariantIdx = stmt->IntIn(2, 0, kMaxCount);
      a.ContextKey = stmt->Text(3);
      // Both start at 1 and only grow; the sampler needs them positive
      // and finite.
      a.Alpha = stmt->RealIn(4, 1, kMaxCount, 1);
      a.Beta = stmt->RealIn(5, 1, kMaxCount, 1);
      a.TotalShown = stmt->IntIn(6, 0, kMaxCount);
      arms.push_back(std::move(a));
    }
  });
}

// The conflict target is arm_id alone, so saving an existing id also leaves its user_id and
// created_at as they were. Alpha, beta and the count are bound as given; their bounds are applied
// by LoadBanditArms.
Status SaveBanditArm(DB& db, const std::string& user_id, const std::string& arm_id,
                     const std::string& pool_key, int variant_idx, const std::string& context_key,
                     double alpha, double beta, int total_shown) {
  return db.Run([&](Conn& c) -> Status {
    // One time serves both created_at and updated_at on insert. An update moves only updated_at,
    // the column runMaintenanceAt compares with its cutoff, so each save restarts the period after
    // which a rarely shown arm is pruned.
    const std::string now = FormatRFC3339(c.Now());
    auto r = c.Exec(
        "INSERT INTO bandit_arms (arm_id, user_id, pool_key, variant_idx, context_key, alpha, "
        "beta_val, total_shown, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(arm_id) DO UPDATE SET alpha = excluded.alpha, beta_val = excluded.beta_val, "
        "total_shown = excluded.total_shown, updated_at = excluded.updated_at",
        {arm_id, user_id, pool_key, variant_idx, context_key, alpha, beta, total_shown, now, now});
    if (!r) return r.error();
    return Ok();
  });
}

// The callback returns a vector both for a stored row and for no row; only a database error
// reaches the fallback after it.
model::BehavioralVector LoadBehavioralVector(DB& db, const std::string& user_id) {
  auto loaded = db.Run([&](Conn& c) -> Result<model::BehavioralVector> {
    model::BehavioralVector v;
    v.UserID = user_id;
    v.UpdatedAt = c.Now();
    auto stmt = c.Prepare(
        "SELECT interruption_tolerance, deep_focus_score, response_latency, "
        "movement_likelihood, eye_affinity, routine_preference, context_switch_load, "
        "prompt_fatigue, sample_count, updated_at FROM behavioral_vector WHERE user_id = ?");
    if (!stmt) return stmt.error();
    if (auto st = stmt->Bind({user_id}); !st) return st.error();
    auto row = stmt->Step();
    if (!row) return row.error();
    // No row yet: the record goes back with its default traits, the user id and the current time
    // set above.
    if (!*row) return v;
    v.InterruptionTolerance = Trait(*stmt, 0);
    v.DeepFocusScore = Trait(*stmt, 1);
    v.ResponseLatency = Trait(*stmt, 2);
    v.MovementLikelihood = Trait(*stmt, 3);
    v.EyeAffinity = Trait(*stmt, 4);
    v.RoutinePreference = Trait(*stmt, 5);
    v.ContextSwitchLoad = Trait(*stmt, 6);
    v.PromptFatigue = Trait(*stmt, 7);
    v.SampleCount = stmt->IntIn(8, 0, kMaxCount);
    v.UpdatedAt = parseOptionalRFC3339(stmt->Text(9));
    return v;
  });
  if (loaded) return *loaded;
  // On failure the result holds only an error, so the starting vector is built again here, with
  // the time taken from the DB because the connection belongs to the callback.
  model::BehavioralVector v;
  v.UserID = user_id;
  v.UpdatedAt = db.Now();
  return v;
}

Status SaveBehavioralVector(DB& db, const model::BehavioralVector& v) {
  auto st = db.Run([&](Conn& c) -> Status {
    // The upsert relies on user_id being the table's primary key, which keeps one row per user.
    // The values must stay in the order of the column list.
    auto r = c.Exec(
        "INSERT INTO behavioral_vector (user_id, interruption_tolerance, deep_focus_score, "
        "response_latency, movement_likelihood, eye_affinity, routine_preference, "
        "context_switch_load, prompt_fatigue, sample_count, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(user_id) DO UPDATE SET "
        "interruption_tolerance = excluded.interruption_tolerance, "
        "deep_focus_score = excluded.deep_focus_score, "
        "response_latency = excluded.response_latency, "
        "movement_likelihood = excluded.movement_likelihood, "
        "eye_affinity = excluded.eye_affinity, routine_preference = excluded.routine_preference, "
        "context_switch_load = excluded.context_switch_load, "
        "prompt_fatigue = excluded.prompt_fatigue, sample_count = excluded.sample_count, "
        "updated_at = excluded.updated_at",
        {v.UserID, Clamp01(v.InterruptionTolerance), Clamp01(v.DeepFocusScore),
         Clamp01(v.ResponseLatency), Clamp01(v.MovementLikelihood), Clamp01(v.EyeAffinity),
         Clamp01(v.RoutinePreference), Clamp01(v.ContextSwitchLoad), Clamp01(v.PromptFatigue),
         v.SampleCount, FormatRFC3339(v.UpdatedAt)});
    if (!r) return r.error();
    return Ok();
  });
  if (!st) return Wrap("save behavioral vector", st.error());
  return Ok();
}

}  // namespace lumivane::storage
