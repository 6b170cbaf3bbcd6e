/*
 * Drives a real CloudLink, with real test storage, against an in-process fake cloud and a clock
 * the tests set by hand. A test builds a link with NewLink, links an account with a minted token,
 * then changes the fake's state or the status and checks documents, pushes, events and log lines.
 * Much of the work happens on other threads, so results are awaited with Eventually, while fake
 * time moves only when a test moves it. Where a test needs a final state it calls Shutdown first,
 * so that no task can still change it.
 */
#include "app/cloud_link.h"

#include <gtest/gtest.h>

#include "cloud/testing/fake_cloud.h"
#include "common/test_support.h"
#include "common/time_util.h"
#include "storage/cloud_repo.h"
#include "storage/test_db.h"

namespace lumivane::app {
namespace {

using cloud::testing::FakeCloud;
using Json = nlohmann::json;
using lumivane::testing::Eventually;

// Whole seconds, as the token times and the phone's last_active_at are given.
int64_t UnixSec(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// How long a condition another thread makes true may take.
constexpr auto kWait = std::chrono::seconds(20);

// The link calls the status and emit callbacks from its own threads, so mu_ guards status_ and
// events_. Tests hold their link in a local variable, which is destroyed before the fixture
// members those callbacks use.
class CloudLinkTest : public storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // NewLink passes no cloud address, so the environment is what leads the client to the fake; it
    // has to be set before a link is used.
    cloud_.ExportEnvironment();
    status_.StandCount = 4;
    status_.EyeBreakCount = 2;
    status_.WaterCount = 1;
    status_.TotalWorkMinutes = 90;
    status_.IdleSeconds = 5;
    status_.Date = LocalDateString(clock_.Now());
  }
  // The environment belongs to the whole process and would otherwise carry over into the next
  // test.
  void TearDown() override { FakeCloud::ClearEnvironment(); }

  // Without storage the user id is left empty too, which is how "app not ready" is reached. The
  // adjust function runs after the short test timings are set, so it can replace them.
  std::unique_ptr<CloudLink> NewLink(std::string key, storage::DB* db = nullptr,
                                     bool with_db = true,
                                     const std::function<void(CloudLinkTimings&)>& adjust = {}) {
    CloudLink::Deps d;
    d.clock = &clock_;
    d.db = with_db ? (db ? db : db_.get()) : nullptr;
    d.user_id = with_db ? first_user_.ID : "";
    d.service_account_json = std::move(key);
    // Read anew on each call, so SetStatus and Tick also affect an engine that is already running.
    d.status = [this]() -> std::optional<engine::HealthStatus> {
      std::lock_guard lock(mu_);
      return status_;
    };
    d.emit = [this](const std::string& name, const std::string& json) {
      std::lock_guard lock(mu_);
      events_.emplace_back(name, json);
    };
    d.timings.watch = {std::chrono::milliseconds(10), std::chrono::milliseconds(2000)};
    d.timings.watch_limit = std::chrono::milliseconds(5000);
    // Cycles and polls of a few milliseconds let the tests see several rounds in a short real
    // time.
    d.timings.sync.cycle = std::chrono::milliseconds(50);
    d.timings.sync.presence_poll = std::chrono::milliseconds(20);
    d.timings.sync.item_limit = std::chrono::milliseconds(2000);
    d.timings.sync.first_sync_pause = std::chrono::milliseconds(1);
    d.timings.push_deadline = std::chrono::milliseconds(4000);
    if (adjust) adjust(d.timings);
    return std::make_unique<CloudLink>(std::move(d));
  }
  // Issue and expiry are taken from the test clock, so a test that sets another date still gets a
  // valid token.
  std::string IDToken(const std::string& uid) {
    const int64_t now = UnixSec(clock_.Now());
    return cloud_.MintIDToken(uid, now - 5, now + 3600);
  }
  void SetStatus(int idle, int stands) {
    std::lock_guard lock(mu_);
    status_.IdleSeconds = idle;
    status_.StandCount = stands;
  }
  // A tick's status: its date and day counters.
  engine::HealthStatus Tick(const std::string& date, int stands, int eyes) {
    // The status is changed and copied under one lock. The engine's callback and the status passed
    // to updatePresence therefore agree, as they would after a real tick.
    std::lock_guard lock(mu_);
    status_.Date = date;
    status_.StandCount = stands;
    status_.EyeBreakCount = eyes;
    return status_;
  }
  std::vector<std::pair<std::string, std::string>> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  engine::BreakAlert Alert(const std::string& type) {
    engine::BreakAlert a;
    a.Type = type;
    a.RiskLevel = "high";
    a.Action = "stand_up";
    a.DurationSec = 120;
    a.VariantID = "v2";
    return a;
  }
  std::string TodayPath(const std::string& uid) {
    return "users/" + uid + "/sessions/" + LocalDateString(clock_.Now());
  }

  FakeCloud cloud_;
  std::mutex mu_;
  engine::HealthStatus status_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Covers the refusals that come before any network use: no key, no linked account, an unusable key
// and no storage.
TEST_F(CloudLinkTest, WithoutAKeyEveryCloudOperationRefuses) {
  auto link = NewLink("");
  EXPECT_EQ(link->LinkFirebaseUID(IDToken("u1")).error().message,
            "firebase not configured on this build");
  EXPECT_EQ(link->StartPairing().error().message,
            "Firebase sync not enabled — link your account first");
  EXPECT_FALSE(link->TrySendBreak(Alert("sitting"), "t", "b"));
  // The whole object is compared, which also shows that lastError and lastErrorAt are absent while
  // no engine runs.
  EXPECT_EQ(link->GetSyncStatus(), Json({{"enabled", false},
                                         {"firebaseUID", ""},
                                         {"deviceID", link->deviceID()},
                                         {"queuedItems", 0},
                                         {"lastSync", ""},
                                         {"mobileActive", false},
                                         {"configured", false}}));
  // This key is valid JSON and not empty, so it passes the first check and is refused because its
  // client is not enabled.
  EXPECT_EQ(NewLink("{\"type\":\"service_account\"}")->LinkFirebaseUID("x").error().message,
            "firebase: invalid service account");
  // Storage is checked first: the key is good and "x" is no token, yet the answer is about the
  // application.
  EXPECT_EQ(
      NewLink(cloud_.ServiceAccountJSON(), nullptr, false)->LinkFirebaseUID("x").error().message,
      "app not ready");
  // None of the refusals above asked the cloud for an access token.
  EXPECT_EQ(cloud_.TokenGrants(), 0);
}

TEST_F(CloudLinkTest, ForgedOrExpiredIdentityTokensAreRefused) {
  auto link = NewLink(cloud_.ServiceAccountJSON());
  const int64_t now = UnixSec(clock_.Now());
  // The last argument makes the fake sign wrongly, while the times are valid, so the signature
  // alone is the reason for the refusal.
  EXPECT_EQ(
      link->LinkFirebaseUID(cloud_.MintIDToken("u1", now - 5, now + 3600, true)).error().message,
      "firebase: firebase auth: invalid signature");
  // Issued two hours ago and expired one minute ago, with a good signature.
  EXPECT_EQ(link->LinkFirebaseUID(cloud_.MintIDToken("u1", now - 7200, now - 60)).error().message,
            "firebase: firebase auth: token expired");
  // The refused tokens left no trace in storage either, so a restart would not turn sync on.
  auto settings = storage::LoadSettings(db(), first_user_.ID);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->FirebaseUID, "");
  EXPECT_FALSE(link->GetSyncStatus()["enabled"].get<bool>());
}

// One story whose stages build on each other: the phone paired here receives the pushes, and the
// outage starts with its presence already known. Changing an early stage can break the checks of a
// later one.
TEST_F(CloudLinkTest, LinkPairPushAndSurviveAnOutage) {
  const std::string key = cloud_.ServiceAccountJSON();
  lumivane::testing::LogCapture logs;
  // Must be in place before linking, because the first sync reads the past days then. The 300
  // active minutes return below as 300 * 60 = 18000 seconds.
  storage::testing::Exec(
      db(), "INSERT INTO daily_stats (stat_date, user_id, active_minutes) VALUES ('" +
                LocalDateString(clock_.Now() - hours(48)) + "', '" + first_user_.ID + "', 300)");
  auto link = NewLink(key);

  // Link: the account is stored and the first sync uploads the past days.
  auto linked = link->LinkFirebaseUID(IDToken("user_42"));
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked, Json({{"uid", "user_42"}, {"deviceID", link->deviceID()}}));
  const std::string past = "users/user_42/sessions/" + LocalDateString(clock_.Now() - hours(48));
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(past).has_value(); }, kWait));
  EXPECT_EQ((*cloud_.Document(past))["total_work_seconds"], 18000);
  // Today has no stored row, so this document comes from the status callback, with its 4 stands.
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(TodayPath("user_42")).has_value(); }, kWait));
  EXPECT_EQ((*cloud_.Document(TodayPath("user_42")))["stand_count"], 4);
  EXPECT_TRUE(logs.Contains("[firebase] linked uid=user_42 device=" + link->deviceID()));
  auto status = link->GetSyncStatus();
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["firebaseUID"], "user_42");
  EXPECT_EQ(status["configured"], true);

  // Pairing: the QR code carries the token; the phone approves it.
  auto pairing = link->StartPairing();
  ASSERT_TRUE(pairing) << pairing.error().message;
  // The test clock stands still, so the full 300 seconds are left.
  EXPECT_EQ((*pairing)["expiresIn"], 300);
  EXPECT_EQ((*pairing)["token"].get<std::string>().size(), 16u);
  const std::string token = (*pairing)["token"];
  // The picture is decoded only where the reader is installed; the other pairing checks do not
  // depend on it.
  if (cloud::testing::ZbarAvailable()) {
    const Json qr = Json::parse(cloud::testing::DecodeQRPng((*pairing)["qrBase64"]));
    EXPECT_EQ(qr, Json({{"token", token}, {"uid", "user_42"}, {"project_id", cloud_.project()}}));
  }
  ASSERT_TRUE(cloud_.Document("users/user_42/pairing_tokens/" + token));
  cloud_.ApprovePairing("user_42", token, "phone-1", "fcm-1", "android");
  // The event is sent after the local save, so once it has arrived the device list can be checked
  // without waiting.
  ASSERT_TRUE(Eventually([&] { return !Events().empty(); }, kWait));
  EXPECT_EQ(Events()[0].first, "sync:device_paired");
  EXPECT_EQ(Json::parse(Events()[0].second),
            Json({{"deviceId", "phone-1"}, {"platform", "android"}}));
  auto devices = link->GetPairedDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["deviceId"], "phone-1");
  EXPECT_EQ(devices[0]["hasFcm"], true);
  // The cloud part runs as a separate task after the event. Both changes are awaited together,
  // because the device is written first and the token deleted after it.
  ASSERT_TRUE(Eventually(
      [&] {
        return cloud_.Document("users/user_42/devices/phone-1").has_value() &&
               !cloud_.Document("users/user_42/pairing_tokens/" + token).has_value();
      },
      kWait));
  EXPECT_TRUE(logs.Contains("[pairing] device paired: phone-1 (android)"));

  // Presence: the desktop publishes itself as a Linux desktop.
  link->updatePresence(status_);
  ASSERT_TRUE(
      Eventually([&] { return cloud_.Presence("user_42").contains(link->deviceID()); }, kWait));
  EXPECT_EQ(cloud_.Presence("user_42")[link->deviceID()]["platform"], "linux");
  EXPECT_EQ(cloud_.Presence("user_42")[link->deviceID()]["type"], "desktop");

  // Routing: phone active 10 s ago, user idle 120 s → the phone alone.
  cloud_.SetPresence("user_42", "phone-1",
                     {{"type", "mobile"}, {"last_active_at", UnixSec(clock_.Now()) - 10}});
  // The engine learns of the phone by polling, so a push attempted sooner could still be routed as
  // if no phone were active.
  ASSERT_TRUE(Eventually([&] { return link->GetSyncStatus()["mobileActive"] == true; }, kWait));
  SetStatus(120, 4);
  EXPECT_TRUE(link->TrySendBreak(Alert("sitting"), "Stand up", "Two minutes"));
  ASSERT_EQ(cloud_.Pushes().size(), 1u);
  EXPECT_EQ(cloud_.Pushes()[0]["data"]["alert_type"], "sitting");
  EXPECT_EQ(cloud_.Pushes()[0]["data"]["variant_id"], "v2");
  // The same type within the hour is not pushed again (still the phone's).
  EXPECT_TRUE(link->TrySendBreak(Alert("sitting"), "Stand up", "Two minutes"));
  // The repeated call returned true because the id was already marked, but it sent nothing: the
  // count stays at 1.
  EXPECT_EQ(cloud_.Pushes().size(), 1u);
  // User at the desk: pushed and shown on the desktop as well.
  SetStatus(20, 4);
  // A different type has an id of its own, so this is not a duplicate. The push goes out, yet
  // false is returned because the desktop must show the alert too.
  EXPECT_FALSE(link->TrySendBreak(Alert("eye"), "Look away", "20 seconds"));
  EXPECT_EQ(cloud_.Pushes().size(), 2u);

  // Outage: a push that cannot go out leaves the alert to the desktop, and
  // the day's counts queue up and drain when the cloud returns.
  SetStatus(120, 6);
  cloud_.SetDown(true);
  // The idle time would again give the alert to the phone alone; false comes from the failed send.
  // A type not used before keeps the duplicate check from answering true.
  EXPECT_FALSE(link->TrySendBreak(Alert("water"), "Drink", "A glass"));
  EXPECT_TRUE(logs.Contains("[fcm] send break (water): "));
  ASSERT_TRUE(
      Eventually([&] { return link->GetSyncStatus()["queuedItems"].get<int>() > 0; }, kWait));
  // Changed while the cloud is still down, so counts of 6 may be waiting in the queue. The final 8
  // shows that draining them does not replace the newer count.
  SetStatus(120, 8);
  cloud_.SetDown(false);
  ASSERT_TRUE(Eventually(
      [&] {
        auto doc = cloud_.Document(TodayPath("user_42"));
        return link->GetSyncStatus()["queuedItems"] == 0 && doc && (*doc)["stand_count"] == 8;
      },
      kWait));

  // Unpairing removes the phone here and tells the cloud.
  EXPECT_EQ(link->UnpairDevice("../x").error().message, "invalid device id \"../x\"");
  // The local list is empty as soon as the call returns, while the cloud update is a background
  // task and has to be awaited.
  ASSERT_TRUE(link->UnpairDevice("phone-1"));
  EXPECT_TRUE(link->GetPairedDevices().empty());
  ASSERT_TRUE(Eventually(
      [&] {
        auto profile = cloud_.Document("users/user_42/profile/current");
        return profile && (*profile)["_deleted_device"] == "phone-1";
      },
      kWait));

  // Ends the background work, so that the rejected requests and log lines examined below are
  // complete.
  link->Shutdown();
  EXPECT_TRUE(cloud_.RejectedRequests().empty());
  // The key never reaches the log.
  auto account = Json::parse(key);
  // A slice from inside the key finds a leak even in a line that does not show the key's heading;
  // the second check in the loop looks for the heading.
  const std::string secret = account["private_key"].get<std::string>().substr(40, 40);
  for (const auto& line : logs.Lines()) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find("PRIVATE KEY"), std::string::npos) << line;
  }
}

TEST_F(CloudLinkTest, UnapprovedOrLatePairingIsNotStoredAndItsTokenDeleted) {
  auto link = NewLink(cloud_.ServiceAccountJSON());
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  lumivane::testing::LogCapture logs;

  // Approved only after the token expired.
  auto late = link->StartPairing();
  ASSERT_TRUE(late);
  const std::string late_token = (*late)["token"];
  // One second past the 300 s lifetime, and moved before the approval, so the approval comes too
  // late although the watch is still running.
  clock_.Advance(std::chrono::seconds(301));
  cloud_.ApprovePairing("user_42", late_token, "phone-2", "fcm-2", "ios");
  ASSERT_TRUE(Eventually(
      [&] { return logs.Contains("[pairing] watch ended: pairing token expired"); }, kWait));
  // The token is deleted after the log line is written, so its removal needs a wait of its own.
  ASSERT_TRUE(Eventually(
      [&] { return !cloud_.Document("users/user_42/pairing_tokens/" + late_token).has_value(); },
      kWait));
  EXPECT_TRUE(link->GetPairedDevices().empty());

  // A phone whose device id is not a plain id is refused.
  auto odd = link->StartPairing();
  // A new code can be expected here, because the watch frees the pairing before it writes the line
  // awaited above.
  ASSERT_TRUE(odd);
  cloud_.ApprovePairing("user_42", (*odd)["token"], "../../evil", "fcm-3", "ios");
  ASSERT_TRUE(
      Eventually([&] { return logs.Contains("[pairing] watch ended: refused device id"); }, kWait));
  // The phone did approve within the time, so its id is what kept it out; no event was sent for
  // either attempt.
  EXPECT_TRUE(link->GetPairedDevices().empty());
  EXPECT_TRUE(Events().empty());
}

// The document store takes every request and never answers, with the real
// time limits: turning sync off and shutting down still end at once.
TEST_F(CloudLinkTest, ANeverAnsweringCloudHoldsNeitherDisableNorShutdown) {
  // Gives the first sync a past day to upload; without one it might have no request that could
  // hang.
  storage::testing::Exec(
      db(), "INSERT INTO daily_stats (stat_date, user_id, active_minutes) VALUES ('" +
                LocalDateString(clock_.Now() - hours(48)) + "', '" + first_user_.ID + "', 300)");
  // Three queued days give the sync cycle something to send, and their retry counts are examined
  // at the end.
  for (int d = 1; d <= 3; ++d) {
    const std::string date = "2026-01-0" + std::to_string(d);
    ASSERT_TRUE(storage::EnqueueSync(db(), "upsert", cloud::kSessionsCollection,
                                     "users/user_42/sessions/" + date,
                                     Json{{"date", date}, {"stand_count", d}}.dump()));
  }
  // Puts the default sync timings back in place of the shortened ones, so that a quick end cannot
  // be due to short test limits.
  auto link = NewLink(cloud_.ServiceAccountJSON(), nullptr, true,
                      [](CloudLinkTimings& t) { t.sync = cloud::SyncTimings{}; });
  // Set before linking, so the very first document request already hangs.
  cloud_.SetHang("/v1/");
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  ASSERT_TRUE(link->UnpairDevice("phone-1"));  // its cloud follow-up hangs as well
  // The sync cycle, the first sync and the follow-up are all waiting.
  ASSERT_TRUE(Eventually([&] { return cloud_.HungRequests() >= 3; }, kWait));

  // Measured with the steady clock, since the test clock stands still. Three seconds is the limit
  // for each of the two calls, taken separately.
  auto started = SteadyClock::now();
  ASSERT_TRUE(link->DisableFirebaseSync());
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(3));
  started = SteadyClock::now();
  link->Shutdown();
  EXPECT_LT(SteadyClock::now() - started, std::chrono::seconds(3));
  // The cut attempts were not counted against the queued days.
  auto queued = storage::DequeueAll(db(), 10);
  ASSERT_TRUE(queued);
  // The three days put in above must still be there; other entries may have joined them. A retry
  // count of 0 shows that an interrupted attempt is not taken for a failed one.
  EXPECT_GE(queued->size(), 3u);
  for (const auto& item : *queued) EXPECT_EQ(item.RetryCount, 0) << item.Payload;
}

// Just after midnight, before the first tick of the new day, the counters
// are still yesterday's: they go to yesterday's document, never today's.
TEST_F(CloudLinkTest, CountersGoToTheDateOfTheirTick) {
  // Two seconds into 2 March while the last tick still carries 1 March: the clock and the status
  // disagree on purpose.
  clock_.Set(lumivane::testing::LocalTime(2026, 3, 2, 0, 0, 2));
  Tick("2026-03-01", 3, 3);
  auto link = NewLink(cloud_.ServiceAccountJSON());
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  ASSERT_TRUE(Eventually(
      [&] { return cloud_.Document("users/user_42/sessions/2026-03-01").has_value(); }, kWait));
  // With the engine stopped, the missing document for 2 March is final and not merely late.
  link->Shutdown();
  EXPECT_EQ((*cloud_.Document("users/user_42/sessions/2026-03-01"))["stand_count"], 3);
  EXPECT_EQ((*cloud_.Document("users/user_42/sessions/2026-03-01"))["eye_break_count"], 3);
  EXPECT_FALSE(cloud_.Document("users/user_42/sessions/2026-03-02"));
}

// The last minutes of a day reach its document: at the day change its last
// counters are queued and written before the new day's.
TEST_F(CloudLinkTest, TheDayChangeWritesTheFinishedDaysLastCounters) {
  // After the cycle that follows linking, the next is an hour away, so later counts can reach the
  // cloud only through the queue.
  const auto hourly = [](CloudLinkTimings& t) { t.sync.cycle = std::chrono::hours(1); };
  clock_.Set(lumivane::testing::LocalTime(2026, 3, 1, 23, 50));
  Tick("2026-03-01", 3, 3);
  auto link = NewLink(cloud_.ServiceAccountJSON(), nullptr, true, hourly);
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  const std::string yesterday = "users/user_42/sessions/2026-03-01";
  // Waits for the first cycle, which writes 3 stands; the ticks below must come after it.
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(yesterday).has_value(); }, kWait));
  // The day's last ticks; the next cycle is an hour away.
  link->updatePresence(Tick("2026-03-01", 4, 3));
  clock_.Set(lumivane::testing::LocalTime(2026, 3, 1, 23, 59, 50));
  // The last tick of the day raises the counters to 5 and 4, the values expected after the
  // restart.
  link->updatePresence(Tick("2026-03-01", 5, 4));
  clock_.Set(lumivane::testing::LocalTime(2026, 3, 2, 0, 0, 20));
  link->updatePresence(Tick("2026-03-02", 0, 0));
  // One entry, for the finished day; ticks within the same day queue nothing.
  EXPECT_EQ(link->GetSyncStatus()["queuedItems"], 1);
  link->Shutdown();
  // The document still holds the first cycle's 3, so the 5 seen later must have come from the
  // stored queue.
  EXPECT_EQ((*cloud_.Document(yesterday))["stand_count"], 3);

  // The next cycle (here: the next start) writes the finished day first.
  auto next = NewLink(cloud_.ServiceAccountJSON(), nullptr, true, hourly);
  // A second link on the same storage plays the restart: it finds the stored uid and the queued
  // day, and no new token is needed.
  next->initFirebaseIfEnabled();
  const std::string today = "users/user_42/sessions/2026-03-02";
  // Today's document is written after the queue is drained, so once it is there yesterday's can be
  // checked without waiting.
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(today).has_value(); }, kWait));
  EXPECT_EQ((*cloud_.Document(yesterday))["stand_count"], 5);
  EXPECT_EQ((*cloud_.Document(yesterday))["eye_break_count"], 4);
  EXPECT_EQ((*cloud_.Document(today))["stand_count"], 0);
  EXPECT_EQ(next->GetSyncStatus()["queuedItems"], 0);
}

// One pairing at a time: asking again while the code waits for the phone
// shows the same code; once it is used, a new one is made.
TEST_F(CloudLinkTest, OnePairingAtATime) {
  auto link = NewLink(cloud_.ServiceAccountJSON());
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  auto first = link->StartPairing();
  ASSERT_TRUE(first) << first.error().message;
  // 40 of the 300 seconds pass, which leaves the 260 expected of every repeated call.
  clock_.Advance(std::chrono::seconds(40));
  for (int i = 0; i < 10; ++i) {
    auto again = link->StartPairing();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ((*again)["token"], (*first)["token"]);
    EXPECT_EQ((*again)["qrBase64"], (*first)["qrBase64"]);
    EXPECT_EQ((*again)["expiresIn"], 260);
  }
  auto pairing_tokens = [&] {
    int n = 0;
    // The comparison is true for paths that begin with the prefix, and each true adds 1.
    for (const auto& p : cloud_.DocumentPaths())
      n += p.rfind("users/user_42/pairing_tokens/", 0) == 0;
    return n;
  };
  // Ten repeated calls left a single token document, so the code was reused in the cloud as well
  // as in the answer.
  EXPECT_EQ(pairing_tokens(), 1);

  cloud_.ApprovePairing("user_42", (*first)["token"], "phone-1", "fcm-1", "android");
  ASSERT_TRUE(Eventually([&] { return !Events().empty(); }, kWait));
  std::optional<Json> next;
  ASSERT_TRUE(Eventually(
      [&] {
        auto r = link->StartPairing();
        // A refusal or the old code lets the wait go on; the first answer with another token is
        // kept for the check below.
        if (r && (*r)["token"] != (*first)["token"]) next = *r;
        return next.has_value();
      },
      kWait));
  EXPECT_EQ((*next)["expiresIn"], 300);
}

// A push is never sent without a title and a text: the desktop takes it.
TEST_F(CloudLinkTest, APushWithoutWordsIsLeftToTheDesktop) {
  auto link = NewLink(cloud_.ServiceAccountJSON());
  ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  // The phone is stored directly, without pairing, so that a push token exists and the missing
  // words are the one thing left to stop the push.
  model::PairedDevice d;
  d.DeviceID = "phone-1";
  d.Type = "mobile";
  d.FCMToken = "fcm-1";
  d.PairedAt = clock_.Now();
  ASSERT_TRUE(storage::SavePairedDevice(db(), d));
  cloud_.SetPresence("user_42", "phone-1",
                     {{"type", "mobile"}, {"last_active_at", UnixSec(clock_.Now()) - 5}});
  ASSERT_TRUE(Eventually([&] { return link->GetSyncStatus()["mobileActive"] == true; }, kWait));
  SetStatus(120, 4);
  EXPECT_FALSE(link->TrySendBreak(Alert("sitting"), "", "Two minutes"));
  // Two spaces count as empty, since the text is trimmed before it is tested.
  EXPECT_FALSE(link->TrySendBreak(Alert("sitting"), "Stand up", "  "));
  EXPECT_TRUE(cloud_.Pushes().empty());
  // The same alert with both texts goes through. The conditions were right all along, and the two
  // refused calls had not marked it as sent.
  EXPECT_TRUE(link->TrySendBreak(Alert("sitting"), "Stand up", "Two minutes"));
  EXPECT_EQ(cloud_.Pushes().size(), 1u);
}

TEST_F(CloudLinkTest, SyncStaysOffAfterDisableUntilLinkedAgain) {
  const std::string key = cloud_.ServiceAccountJSON();
  {
    // The link is destroyed at the end of the block, so the next one starts from storage alone, as
    // after a restart.
    auto link = NewLink(key);
    ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  }
  {
    lumivane::testing::LogCapture logs;
    auto restarted = NewLink(key);
    // Sync comes on from the stored setting, without a token.
    restarted->initFirebaseIfEnabled();
    EXPECT_TRUE(logs.Contains(
        "[firebase] sync enabled (uid=user_42 device=" + restarted->deviceID() + ")"));
    EXPECT_EQ(restarted->GetSyncStatus()["enabled"], true);
    ASSERT_TRUE(restarted->DisableFirebaseSync());
    EXPECT_EQ(restarted->GetSyncStatus()["enabled"], false);
  }
  auto again = NewLink(key);
  // The same call that turned sync on above does nothing now, because the setting was switched off
  // in storage and not just in memory.
  again->initFirebaseIfEnabled();
  EXPECT_EQ(again->GetSyncStatus()["enabled"], false);
  auto settings = storage::LoadSettings(db(), first_user_.ID);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->FirebaseUID, "user_42");  // the uid stays stored
  ASSERT_TRUE(again->LinkFirebaseUID(IDToken("user_42")));
  // Linking turns the stored setting on again, so a disable is not final.
  EXPECT_EQ(again->GetSyncStatus()["enabled"], true);
  // A key that does not name a project leaves sync off at start-up.
  lumivane::testing::LogCapture logs;
  NewLink("{}")->initFirebaseIfEnabled();
  EXPECT_TRUE(logs.Contains("[firebase] client init failed — invalid service account JSON"));
}

}  // namespace
}  // namespace lumivane::app
