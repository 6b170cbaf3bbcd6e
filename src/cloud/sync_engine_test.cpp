#include "cloud/sync_engine.h"

#include <gtest/gtest.h>

#include "cloud/testing/fake_cloud.h"
#include "cloud/testing/memory_sync_store.h"
#include "common/test_support.h"
#include "common/time_util.h"

namespace lumivane::cloud {
namespace {

using testing::FakeCloud;
using testing::MemorySyncStore;
using Json = nlohmann::json;

int64_t UnixSec(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The engine at 2026-03-02 08:30 local time (Asia/Ho_Chi_Minh, UTC+7) over
// an in-memory store.
class SyncEngineTest : public ::testing::Test {
 protected:
  SyncEngineTest()
      : tz_("Asia/Ho_Chi_Minh"), clock_(lumivane::testing::LocalTime(2026, 3, 2, 8, 30)) {}

  void SetUp() override {
    cloud_.ExportEnvironment();
    client_ = Client::NewClient(cloud_.ServiceAccountJSON(), clock_);
  }
  void TearDown() override { FakeCloud::ClearEnvironment(); }

  std::unique_ptr<Engine> MakeEngine(std::optional<SessionDoc> snapshot,
                                     SyncTimings timings = Fast()) {
    return std::make_unique<Engine>(
        client_, &store_, "u1", "desktop_win_1",
        [this, snapshot]() -> std::optional<SessionDoc> {
          if (!snapshot) return std::nullopt;
          std::lock_guard lock(snapMu_);
          SessionDoc d = *snapshot;
          d.stand_count = std::max<int64_t>(d.stand_count, localStands_);
          return d;
        },
        timings);
  }
  static SyncTimings Fast() {
    SyncTimings t;
    t.item_limit = milliseconds(2000);
    t.presence_limit = milliseconds(2000);
    t.first_sync_pause = milliseconds(1);
    return t;
  }
  SessionDoc Today(int stands) {
    SessionDoc d;
    d.date = LocalDateString(clock_.Now());
    d.stand_count = stands;
    d.eye_break_count = 2;
    d.water_count = 3;
    d.total_work_seconds = 600;
    d.water_streak_days = 1;
    d.device_id = "desktop_win_1";
    return d;
  }
  std::string TodayPath() { return "users/u1/sessions/" + LocalDateString(clock_.Now()); }

  lumivane::testing::ScopedTimeZone tz_;
  FakeClock clock_;
  MemorySyncStore store_;
  FakeCloud cloud_;
  std::shared_ptr<Client> client_;
  std::mutex snapMu_;
  int localStands_ = 0;
};

TEST_F(SyncEngineTest, CycleMergesWithTheCloudAndCostsTwoRequests) {
  cloud_.PutDocument(TodayPath(), Json(Today(7)));  // another device counted more
  auto engine = MakeEngine(Today(5));
  ASSERT_TRUE(client_->getAccessToken());
  const int before = cloud_.DataRequests();
  ASSERT_TRUE(engine->syncCycle());
  EXPECT_EQ(cloud_.DataRequests() - before, 2);  // empty queue: one read, one write
  auto doc = cloud_.Document(TodayPath());
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["stand_count"], 7);
  EXPECT_EQ((*doc)["water_count"], 3);
  EXPECT_EQ((*doc)["updated_at"], FormatRFC3339(clock_.Now()));
  auto status = engine->Status();
  EXPECT_TRUE(status.Enabled);
  EXPECT_EQ(status.LastSync, "2026-03-02T08:30:00+07:00");
  EXPECT_EQ(status.Error, "");
  EXPECT_EQ(ToJson(status), Json::parse(R"({"enabled":true,"lastSync":"2026-03-02T08:30:00+07:00",
                                           "queuedItems":0,"mobileActive":false})"));
}

TEST_F(SyncEngineTest, OutageQueuesTheDayAndTheReplayNeverLowersACount) {
  auto engine = MakeEngine(Today(5));
  cloud_.SetDown(true);
  lumivane::testing::LogCapture logs;
  ASSERT_TRUE(engine->syncCycle());  // the failure is queued, not a cycle error
  EXPECT_TRUE(logs.Contains("[sync] GetSession failed (will queue): "));
  EXPECT_EQ(store_.QueueLength(), 1);
  EXPECT_FALSE(cloud_.Document(TodayPath()));

  // Meanwhile another device wrote a higher stand count.
  cloud_.SetDown(false);
  cloud_.PutDocument(TodayPath(), Json(Today(9)));
  {
    std::lock_guard lock(snapMu_);
    localStands_ = 6;
  }
  ASSERT_TRUE(engine->syncCycle());
  EXPECT_EQ(store_.QueueLength(), 0);
  auto doc = cloud_.Document(TodayPath());
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["stand_count"], 9);
  EXPECT_EQ((*doc)["eye_break_count"], 2);

  // Queue read failure is a cycle error with its own log line.
  store_.Break("dequeue: database is closed");
  auto broken = engine->syncCycle();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(logs.Contains("[sync] processQueue: "));
  EXPECT_EQ(engine->Status().Error, broken.error().message);
  // The last success and the last failure are told apart.
  EXPECT_EQ(engine->Status().LastSync, "2026-03-02T08:30:00+07:00");
  clock_.Advance(minutes(5));
  ASSERT_FALSE(engine->syncCycle());
  EXPECT_EQ(engine->Status().LastSync, "2026-03-02T08:30:00+07:00");
  EXPECT_EQ(engine->Status().LastErrorAt, "2026-03-02T08:35:00+07:00");
}

// A queued write that keeps failing is kept and tried again after a wait
// that doubles (1, 2, 4 … minutes here), never dropped.
TEST_F(SyncEngineTest, AFailingQueueItemIsKeptAndRetriedWithBackOff) {
  auto engine = MakeEngine(std::nullopt);
  ASSERT_TRUE(store_.EnqueueSync("upsert", "profile", "ignored/path", R"({"display_name":"An"})"));
  ASSERT_TRUE(client_->getAccessToken());
  cloud_.SetStatusOverride(500);
  lumivane::testing::LogCapture logs;
  auto tries = [&] {
    int n = 0;
    for (const auto& l : logs.Lines())
      n += l.find("[sync] queue item 1 (profile) failed") != std::string::npos;
    return n;
  };
  // Minutes after the first failure at which a cycle tries the item again.
  const std::vector<int> tries_at = {1, 3, 7, 15, 31, 63, 123, 183};
  int minute = 0;
  for (int at : tries_at) {
    SCOPED_TRACE(at);
    const int tries_before = tries();
    ASSERT_TRUE(engine->syncCycle());  // item failures do not fail the cycle
    EXPECT_EQ(tries() - tries_before, 1);
    clock_.Advance(minutes(at - minute) - seconds(1));
    minute = at;
    ASSERT_TRUE(engine->syncCycle());  // a second early: still waiting
    EXPECT_EQ(tries() - tries_before, 1);
    clock_.Advance(seconds(1));
  }
  EXPECT_EQ(store_.QueueLength(), 1);
  EXPECT_TRUE(logs.Contains("[sync] queue item 1 (profile) failed (retry 2): http status 500: "));
  EXPECT_TRUE(logs.Contains("[sync] queue item 1 (profile) failed (retry 7): http status 500: "));

  // Once the cloud answers, it goes through, written where the uid says.
  cloud_.SetStatusOverride(0);
  ASSERT_TRUE(engine->syncCycle());
  EXPECT_EQ(store_.QueueLength(), 0);
  EXPECT_EQ(cloud_.Document("users/u1/profile/current"), Json({{"display_name", "An"}}));
  // An item that can never be sent is dropped with a log line.
  ASSERT_TRUE(store_.EnqueueSync("upsert", kSessionsCollection, "users/u1/sessions/x", "{oops"));
  ASSERT_TRUE(engine->syncCycle());
  EXPECT_EQ(store_.QueueLength(), 0);
  EXPECT_TRUE(logs.Contains("[sync] queue item 2 (health/sessions) dropped: decode payload: "));
}

// While the cloud is away, a day's counters are one queued write that keeps
// the newest (largest) counts; after a long outage the queue stays within
// its cap and every day's last counts are still there.
TEST_F(SyncEngineTest, TheQueueKeepsTheNewestWritePerDayWithinItsCap) {
  auto engine = MakeEngine(Today(5));
  cloud_.SetDown(true);
  for (int stands = 5; stands <= 8; ++stands) {
    {
      std::lock_guard lock(snapMu_);
      localStands_ = stands;
    }
    ASSERT_TRUE(engine->syncCycle());
    clock_.Advance(minutes(5));
  }
  auto items = store_.DequeueAll(10);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->front().doc_path, TodayPath());
  EXPECT_EQ(Json::parse(items->front().payload)["stand_count"], 8);

  // A long outage: profile writes pile up, then 30 finished days.
  for (int i = 0; i < kQueueCap; ++i)
    ASSERT_TRUE(store_.EnqueueSync("upsert", "profile", "users/u1/profile/current", "{}"));
  for (int d = 1; d <= 30; ++d) {
    SessionDoc day = Today(d);
    day.date = LocalDateString(clock_.Now() - hours(24 * d));
    ASSERT_TRUE(engine->FinishDay(day));
  }
  EXPECT_EQ(store_.QueueLength(), kQueueCap);
  items = store_.DequeueAll(2 * kQueueCap);
  ASSERT_TRUE(items);
  int days = 0;
  for (const auto& item : *items) days += item.collection == kSessionsCollection;
  EXPECT_EQ(days, 31);

  // They all reach the cloud once it is back.
  cloud_.SetDown(false);
  for (int cycle = 0; cycle < 20 && store_.QueueLength() > 0; ++cycle)
    ASSERT_TRUE(engine->syncCycle());
  EXPECT_EQ(store_.QueueLength(), 0);
  EXPECT_EQ((*cloud_.Document(TodayPath()))["stand_count"], 8);
  EXPECT_EQ((*cloud_.Document("users/u1/sessions/" +
                              LocalDateString(clock_.Now() - hours(24 * 30))))["stand_count"],
            30);
}

TEST_F(SyncEngineTest, RoutingFollowsPhonePresenceAndIdleTime) {
  auto engine = MakeEngine(std::nullopt);
  Router router(engine.get(), clock_);
  EXPECT_EQ(router.Decide(10), RouteDesktopOnly);  // nothing polled yet
  EXPECT_FALSE(engine->MobileActive());

  struct Case {
    int age_sec;
    int idle_sec;
    RouteDecision want;
    bool active;
  };
  const Case cases[] = {
      {29, 10, RouteBoth, true},
      {29, 59, RouteBoth, true},
      {29, 60, RouteMobileOnly, true},
      {0, 120, RouteMobileOnly, true},
      {-5, 10, RouteBoth, true},
      {30, 10, RouteDesktopOnly, false},
      {3600, 120, RouteDesktopOnly, false},
  };
  const int64_t now = UnixSec(clock_.Now());
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "age " << c.age_sec << " idle " << c.idle_sec);
    cloud_.SetPresence("u1", "phone-1", {{"type", "mobile"}, {"last_active_at", now - c.age_sec}});
    // A fresh desktop record never counts as the phone.
    cloud_.SetPresence("u1", "desktop_win_1", {{"type", "desktop"}, {"last_active_at", now}});
    engine->pollPresence();
    EXPECT_EQ(router.Decide(c.idle_sec), c.want);
    EXPECT_EQ(engine->MobileActive(), c.active);
  }
  // A failed poll keeps the last map.
  cloud_.SetDown(true);
  engine->pollPresence();
  EXPECT_EQ(engine->MobileSinceSec(), 3600);

  Engine disabled(Client::NewClient("{}"), &store_, "u1", "d", nullptr);
  EXPECT_EQ(Router(&disabled, clock_).Decide(10), RouteDesktopOnly);
  EXPECT_EQ(disabled.ForceSync().error().message, "sync engine not enabled");
}

// The cloud takes every request and never answers, with the real time
// limits (10 seconds a request): the phone's presence is still polled, and a
// stop ends at once without counting the cut attempts as failures.
TEST_F(SyncEngineTest, ANeverAnsweringCloudHoldsNeitherStopNorPresence) {
  for (int d = 1; d <= 3; ++d) {
    SessionDoc day = Today(d);
    day.date = LocalDateString(clock_.Now() - hours(24 * d));
    ASSERT_TRUE(store_.EnqueueSync("upsert", kSessionsCollection, "users/u1/sessions/" + day.date,
                                   Json(day).dump()));
  }
  SyncTimings real;
  real.presence_poll = milliseconds(20);
  auto engine = MakeEngine(Today(5), real);
  ASSERT_TRUE(client_->getAccessToken());
  cloud_.SetHang("/v1/");  // the document store; presence still answers
  cloud_.SetPresence("u1", "phone-1",
                     {{"type", "mobile"}, {"last_active_at", UnixSec(clock_.Now())}});
  engine->Start();
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return cloud_.HungRequests() >= 1; }));
  EXPECT_TRUE(lumivane::testing::Eventually([&] { return engine->MobileActive(); }, seconds(5)))
      << "the presence poll waits behind the stuck cycle";

  const auto stop_started = SteadyClock::now();
  engine->Stop();
  EXPECT_LT(SteadyClock::now() - stop_started, seconds(3));
  auto items = store_.DequeueAll(10);
  ASSERT_TRUE(items);
  ASSERT_GE(items->size(), 3u);
  for (const auto& item : *items) EXPECT_EQ(item.retry_count, 0) << item.payload;
}

// ForceSync ends at its own limit, well before the requests' 10 seconds,
// and today's counts wait in the queue.
TEST_F(SyncEngineTest, ForceSyncEndsAtItsLimit) {
  SyncTimings real;
  real.force_limit = milliseconds(300);
  auto engine = MakeEngine(Today(5), real);
  ASSERT_TRUE(client_->getAccessToken());
  cloud_.SetHang("/");
  const auto started = SteadyClock::now();
  auto st = engine->ForceSync();
  EXPECT_LT(SteadyClock::now() - started, seconds(3));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "time limit reached");
  EXPECT_EQ(engine->Status().Error, "time limit reached");
  EXPECT_EQ(store_.QueueLength(), 1);
  EXPECT_EQ(engine->Status().LastSync, "");
}

TEST(SyncRouter, SamePushIsSuppressedForFiftyFiveMinutes) {
  lumivane::testing::ScopedTimeZone tz("UTC");
  FakeClock clock(lumivane::testing::LocalTime(2026, 3, 2, 10, 5));
  Router router(nullptr, clock);
  const std::string id = Router::NotifID("sitting", "2026-03-02", 10);
  EXPECT_EQ(id.size(), 12u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(id, Router::NotifID("sitting", "2026-03-02", 11));
  EXPECT_NE(id, Router::NotifID("eye", "2026-03-02", 10));
  EXPECT_FALSE(router.IsDuplicate(id));
  router.MarkSent(id);
  clock.Set(lumivane::testing::LocalTime(2026, 3, 2, 10, 59));  // 54 minutes
  EXPECT_TRUE(router.IsDuplicate(id));
  clock.Set(lumivane::testing::LocalTime(2026, 3, 2, 11, 1));  // 56 minutes
  EXPECT_FALSE(router.IsDuplicate(id));
}

TEST_F(SyncEngineTest, StartRunsACycleAtOnceAndStopWaits) {
  auto engine = MakeEngine(Today(4));
  lumivane::testing::LogCapture logs;
  engine->Start();
  engine->Start();  // already running: nothing more
  lumivane::testing::Eventually([&] { return cloud_.Document(TodayPath()).has_value(); },
                                seconds(20));
  engine->Stop();
  engine->Stop();
  EXPECT_TRUE(cloud_.Document(TodayPath()));
  EXPECT_TRUE(logs.Contains("[sync] engine started (uid=u1 device=desktop_win_1)"));
  EXPECT_TRUE(logs.Contains("[sync] engine stopped"));
  int started = 0;
  for (const auto& l : logs.Lines()) started += l.find("engine started") != std::string::npos;
  EXPECT_EQ(started, 1);
}

TEST_F(SyncEngineTest, FirstSyncUploadsThirtyDaysWithoutLoweringACount) {
  for (int d = 0; d < 32; ++d) {
    DayTotals day;
    day.date = LocalDateString(clock_.Now() - hours(24 * d));
    day.active_minutes = 10 + d;
    store_.AddDay("local-user", day);
  }
  const std::string yesterday = LocalDateString(clock_.Now() - hours(24));
  SessionDoc higher = Today(0);
  higher.date = yesterday;
  higher.total_work_seconds = 99999;
  cloud_.PutDocument("users/u1/sessions/" + yesterday, Json(higher));

  lumivane::testing::LogCapture logs;
  RunFirstSync(nullptr, client_, &store_, "local-user", "u1", "desktop_win_1", Fast());
  EXPECT_TRUE(logs.Contains("[sync] first sync: starting upload for uid=u1"));
  EXPECT_TRUE(logs.Contains("[sync] first sync: uploaded 30/30 sessions"));
  EXPECT_TRUE(logs.Contains("[sync] first sync: complete"));
  auto today = cloud_.Document(TodayPath());
  ASSERT_TRUE(today);
  EXPECT_EQ((*today)["total_work_seconds"], 600);
  EXPECT_EQ((*today)["device_id"], "desktop_win_1");
  EXPECT_EQ((*cloud_.Document("users/u1/sessions/" + yesterday))["total_work_seconds"], 99999);
  int sessions = 0;
  for (const auto& p : cloud_.DocumentPaths()) sessions += p.rfind("users/u1/sessions/", 0) == 0;
  EXPECT_EQ(sessions, 30);
}

}  // namespace
}  // namespace lumivane::cloud
