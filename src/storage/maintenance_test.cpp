/*
 * Runs the retention code against a test database and looks at which rows are left. Rows are
 * placed just past, exactly on and inside each cutoff, measured from the fixture's clock. Further
 * tests cover the empty user id and a failure halfway through the transaction.
 */
#include "storage/maintenance.h"

#include <gtest/gtest.h>

#include "common/time_util.h"
#include "storage/test_db.h"

namespace lumivane::storage {
namespace {

using testing::Exec;
using testing::StorageTest;
using testing::Value;

constexpr auto kDay = std::chrono::hours(24);

class MaintenanceTest : public StorageTest {
 protected:
  // Events refer to users(id), so a user other than "local" gets a row first; OR IGNORE lets later
  // cases add the same user again.
  void AddEvent(const std::string& id, const std::string& user, TimePoint shown) {
    const std::string t = FormatRFC3339(shown);
    if (user != "local")
      Exec(db(), "INSERT OR IGNORE INTO users (id, created_at, updated_at) VALUES ('" + user +
                     "', 'x', 'x')");
    Exec(db(),
         "INSERT INTO break_response_events (id, user_id, break_type, prompt_date, "
         "hour_bucket, shown_at, created_at, updated_at) VALUES ('" +
             id + "', '" + user + "', 'eye', '2026-01-01', '08-10', '" + t + "', 'x', 'x')");
  }
  // bandit_arms declares no foreign key, so no user row is needed here.
  void AddArm(const std::string& id, const std::string& user, TimePoint updated, int shown) {
    Exec(db(),
         "INSERT INTO bandit_arms (arm_id, user_id, pool_key, total_shown, created_at, "
         "updated_at) VALUES ('" +
             id + "', '" + user + "', 'eye:gentle', " + std::to_string(shown) + ", 'x', '" +
             FormatRFC3339(updated) + "')");
  }
  // Sorting in the inner query gives the joined ids a fixed order to compare with.
  std::string Left(const std::string& table, const std::string& key) {
    return Value(db(), "SELECT group_concat(" + key + ") FROM (SELECT " + key + " FROM " + table +
                           " ORDER BY " + key + ")");
  }
};

TEST_F(MaintenanceTest, RetentionIsClampedAndCutsAtItsDays) {
  struct Case {
    int retention;
    int event_days;  // events older than this go
    int arm_days;    // arms untouched longer than this with <= 3 shows go
  };
  // For example, 7 is raised to 30 and its arms still get 180 days; 400 is lowered to 365, so arms
  // get 730.
  const Case cases[] = {{7, 30, 180},  {120, 120, 240}, {0, 90, 180},
                        {-5, 90, 180}, {400, 365, 730}, {90, 90, 180}};
  // Read once, so the edge rows and the cutoffs are computed from the same instant.
  const TimePoint now = clock_.Now();
  for (const auto& c : cases) {
    SCOPED_TRACE("retention " + std::to_string(c.retention));
    // The cases reuse the same ids, so both tables are emptied first.
    Exec(db(), "DELETE FROM break_response_events");
    Exec(db(), "DELETE FROM bandit_arms");
    AddEvent("e-old", "local", now - c.event_days * kDay - std::chrono::seconds(1));
    // Exactly on the cutoff stays, because the delete compares with a strict "less than".
    AddEvent("e-edge", "local", now - c.event_days * kDay);
    AddEvent("e-new", "local", now - (c.event_days - 1) * kDay);
    AddEvent("e-other-user", "someone", now - 400 * kDay);
    AddArm("a-old", "local", now - c.arm_days * kDay - std::chrono::seconds(1), 3);
    // Old enough to go in each case, but four shows are one above the limit of 3.
    AddArm("a-old-used", "local", now - 1000 * kDay, 4);
    AddArm("a-edge", "local", now - c.arm_days * kDay, 0);
    AddArm("a-other-user", "someone", now - 1000 * kDay, 0);

    auto r = runMaintenanceAt(db(), "local", c.retention, now);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->BreakEventsDeleted, 1);
    EXPECT_EQ(r->BanditArmsDeleted, 1);
    EXPECT_EQ(Left("break_response_events", "id"), "e-edge,e-new,e-other-user");
    EXPECT_EQ(Left("bandit_arms", "arm_id"), "a-edge,a-old-used,a-other-user");
  }
}

TEST_F(MaintenanceTest, EmptyUserDoesNothing) {
  AddEvent("e-old", "local", clock_.Now() - 1000 * kDay);
  auto r = RunMaintenance(db(), "", 90);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->BreakEventsDeleted, 0);
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM break_response_events"), "1");
}

TEST_F(MaintenanceTest, FailureRollsBothDeletionsBack) {
  AddEvent("e-old", "local", clock_.Now() - 1000 * kDay);
  AddArm("a-old", "local", clock_.Now() - 1000 * kDay, 0);
  // Events are deleted before arms, so this trigger fails the second delete after the first has
  // succeeded. The event still being there afterwards shows that the rollback undid it.
  Exec(db(),
       "CREATE TRIGGER keep_arms BEFORE DELETE ON bandit_arms "
       "BEGIN SELECT RAISE(ABORT, 'arms are kept'); END");
  auto r = RunMaintenance(db(), "local", 90);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "prune stale bandit arms: arms are kept");
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM break_response_events"), "1");
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM bandit_arms"), "1");
  // The connection is usable afterwards (no transaction left open).
  EXPECT_TRUE(SaveFirebaseUID(db(), "local", "uid-1"));
}

}  // namespace
}  // namespace lumivane::storage
