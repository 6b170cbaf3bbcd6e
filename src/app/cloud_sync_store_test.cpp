/*
 * Runs the store against a test database and checks what the sync engine would see. One test walks
 * the queue from filling through retries, pruning and deletion to a closed database; the others
 * insert daily rows with plain SQL and read them back, first directly and then through a first
 * sync against a fake cloud. Row dates and expected dates both come from the fixture's clock, so
 * they agree.
 */
#include "app/cloud_sync_store.h"

#include <gtest/gtest.h>

#include "cloud/sync_engine.h"
#include "cloud/testing/fake_cloud.h"
#include "common/test_support.h"
#include "common/time_util.h"
#include "storage/test_db.h"

namespace lumivane::app {
namespace {

using cloud::testing::FakeCloud;
using storage::testing::Exec;
using storage::testing::Value;

class StorageSyncStoreTest : public storage::testing::StorageTest {
 protected:
  std::string Date(int days_ago) { return LocalDateString(clock_.Now() - hours(24 * days_ago)); }
};

TEST_F(StorageSyncStoreTest, QueueKeepsOrderRetriesAndPayloadsEncryptedAtRest) {
  StorageSyncStore store(db());
  ASSERT_TRUE(store.EnqueueSync("upsert", "health/sessions", "users/u1/sessions/2026-03-02",
                                R"({"stand_count":5})"));
  ASSERT_TRUE(store.EnqueueSync("upsert", "profile", "users/u1/profile", R"({"a":1})"));
  EXPECT_EQ(store.QueueLength(), 2);
  // instr gives 0 when the text is absent, so the stored payload does not hold the field name in
  // readable form, while the read below returns the JSON intact.
  EXPECT_EQ(
      Value(db(), "SELECT instr(payload, 'stand_count') FROM firebase_sync_queue WHERE id = 1"),
      "0");

  ASSERT_TRUE(store.IncrementRetry(1, "http status 500: down"));
  ASSERT_TRUE(store.IncrementRetry(1, "http status 500: down"));
  auto items = store.DequeueAll(50);
  ASSERT_TRUE(items) << items.error().message;
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].id, 1);
  EXPECT_EQ((*items)[0].collection, "health/sessions");
  EXPECT_EQ((*items)[0].payload, R"({"stand_count":5})");
  EXPECT_EQ((*items)[0].retry_count, 2);
  EXPECT_EQ((*items)[1].id, 2);
  EXPECT_EQ((*items)[1].collection, "profile");
  EXPECT_EQ((*items)[1].retry_count, 0);
  // The limit caps the result: two entries are queued and one comes back.
  EXPECT_EQ(store.DequeueAll(1)->size(), 1u);

  // The limit is inclusive: the entry with retry_count 2 goes at max_retries 2, and the one with 0
  // stays.
  ASSERT_TRUE(store.PruneFailedItems(2));  // item 1 was tried twice
  EXPECT_EQ(store.QueueLength(), 1);
  ASSERT_TRUE(store.DeleteQueueItem(2));
  EXPECT_EQ(store.QueueLength(), 0);

  // A closed database is an error for reads and an empty queue for the count.
  ASSERT_TRUE(store.EnqueueSync("upsert", "profile", "p", "{}"));
  // An entry was just queued, so the zero count below comes from the closed database, not from an
  // empty table.
  ASSERT_TRUE(db_->Close());
  EXPECT_FALSE(store.DequeueAll(50));
  EXPECT_FALSE(store.EnqueueSync("upsert", "profile", "p", "{}"));
  EXPECT_EQ(store.QueueLength(), 0);
}

TEST_F(StorageSyncStoreTest, RecentDaysCarryTheDailyTotalsNewestFirst) {
  StorageSyncStore store(db());
  // Day d gets 10 + d active minutes and d waters: 10 and 0 today, 11 and 1 yesterday, 12 and 2
  // the day before. The limit of 2 below leaves the last one out.
  for (int d = 0; d < 3; ++d) {
    Exec(db(),
         "INSERT INTO daily_stats (stat_date, user_id, active_minutes, water_count) VALUES ('" +
             Date(d) + "', '" + first_user_.ID + "', " + std::to_string(10 + d) + ", " +
             std::to_string(d) + ")");
  }
  // One stand and two eye breaks completed today.
  const std::string now = FormatRFC3339(clock_.Now());
  // stand counts as a movement break, look_far and screen_break as eye breaks, hence 1 and 2 for
  // today.
  const std::pair<const char*, const char*> done[] = {
      {"r1", "stand"}, {"r2", "look_far"}, {"r3", "screen_break"}};
  for (const auto& [id, type] : done) {
    Exec(db(),
         std::string("INSERT INTO recommendations (id, user_id, created_at, suggested_type) ") +
             "VALUES ('" + id + "', '" + first_user_.ID + "', '" + now + "', '" + type + "')");
    Exec(db(), std::string("INSERT INTO recommendation_actions (recommendation_id, action_time, ") +
                   "action_type) VALUES ('" + id + "', '" + now + "', 'complete')");
  }

  auto days = store.LoadRecentDays(first_user_.ID, 2);
  ASSERT_TRUE(days) << days.error().message;
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ((*days)[0].date, Date(0));
  EXPECT_EQ((*days)[0].active_minutes, 10);
  EXPECT_EQ((*days)[0].water, 0);
  EXPECT_EQ((*days)[0].movement_breaks, 1);
  EXPECT_EQ((*days)[0].eye_breaks, 2);
  EXPECT_EQ((*days)[1].date, Date(1));
  EXPECT_EQ((*days)[1].active_minutes, 11);
  EXPECT_EQ((*days)[1].water, 1);
  EXPECT_EQ((*days)[1].movement_breaks, 0);
  // A user without rows gets an empty list, not an error.
  EXPECT_TRUE(store.LoadRecentDays("someone-else", 30)->empty());
}

// The first sync reads the stored days through the store.
TEST_F(StorageSyncStoreTest, FirstSyncUploadsTheStoredDays) {
  FakeCloud cloud;
  cloud.ExportEnvironment();
  // 32 days are stored, two more than the first sync uploads, so days 0 to 29 reach the cloud and
  // Date(30) is the first left out.
  for (int d = 0; d < 32; ++d) {
    Exec(db(), "INSERT INTO daily_stats (stat_date, user_id, active_minutes) VALUES ('" + Date(d) +
                   "', '" + first_user_.ID + "', " + std::to_string(10 + d) + ")");
  }
  StorageSyncStore store(db());
  cloud::SyncTimings fast;
  fast.first_sync_pause = milliseconds(1);
  lumivane::testing::LogCapture logs;
  cloud::RunFirstSync(nullptr, cloud::Client::NewClient(cloud.ServiceAccountJSON(), clock_), &store,
                      first_user_.ID, "u1", "desktop_win_1", fast);
  FakeCloud::ClearEnvironment();
  EXPECT_TRUE(logs.Contains("[sync] first sync: uploaded 30/30 sessions"));
  auto today = cloud.Document("users/u1/sessions/" + Date(0));
  ASSERT_TRUE(today);
  // Today's 10 active minutes are sent as seconds: 10 * 60 = 600.
  EXPECT_EQ((*today)["total_work_seconds"], 600);
  EXPECT_FALSE(cloud.Document("users/u1/sessions/" + Date(30)));
}

}  // namespace
}  // namespace lumivane::app
