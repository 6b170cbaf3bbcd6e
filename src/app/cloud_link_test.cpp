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

int64_t UnixSec(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Waits for a condition another thread makes true, up to a generous limit.
bool Eventually(const std::function<bool()>& pred) {
  return lumivane::testing::Eventually(pred, std::chrono::seconds(20));
}

class CloudLinkTest : public storage::testing::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    cloud_.ExportEnvironment();
    status_.StandCount = 4;
    status_.EyeBreakCount = 2;
    status_.WaterCount = 1;
    status_.TotalWorkMinutes = 90;
    status_.IdleSeconds = 5;
  }
  void TearDown() override { FakeCloud::ClearEnvironment(); }

  std::unique_ptr<CloudLink> NewLink(std::string key, storage::DB* db = nullptr,
                                     bool with_db = true) {
    CloudLink::Deps d;
    d.clock = &clock_;
    d.db = with_db ? (db ? db : db_.get()) : nullptr;
    d.user_id = with_db ? first_user_.ID : "";
    d.service_account_json = std::move(key);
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
    d.timings.sync.cycle = std::chrono::milliseconds(50);
    d.timings.sync.presence_poll = std::chrono::milliseconds(20);
    d.timings.sync.item_limit = std::chrono::milliseconds(2000);
    d.timings.sync.first_sync_pause = std::chrono::milliseconds(1);
    d.timings.push_deadline = std::chrono::milliseconds(4000);
    return std::make_unique<CloudLink>(std::move(d));
  }
  std::string IDToken(const std::string& uid) {
    const int64_t now = UnixSec(clock_.Now());
    return cloud_.MintIDToken(uid, now - 5, now + 3600);
  }
  void SetStatus(int idle, int stands) {
    std::lock_guard lock(mu_);
    status_.IdleSeconds = idle;
    status_.StandCount = stands;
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

TEST_F(CloudLinkTest, WithoutAKeyEveryCloudOperationRefuses) {
  auto link = NewLink("");
  EXPECT_EQ(link->LinkFirebaseUID(IDToken("u1")).error().message,
            "firebase not configured on this build");
  EXPECT_EQ(link->StartPairing().error().message,
            "Firebase sync not enabled — link your account first");
  EXPECT_FALSE(link->TrySendBreak(Alert("sitting"), "t", "b"));
  EXPECT_EQ(link->GetSyncStatus(), Json({{"enabled", false},
                                         {"firebaseUID", ""},
                                         {"deviceID", link->deviceID()},
                                         {"queuedItems", 0},
                                         {"lastSync", ""},
                                         {"mobileActive", false},
                                         {"configured", false}}));
  EXPECT_EQ(NewLink("{\"type\":\"service_account\"}")->LinkFirebaseUID("x").error().message,
            "firebase: invalid service account");
  EXPECT_EQ(
      NewLink(cloud_.ServiceAccountJSON(), nullptr, false)->LinkFirebaseUID("x").error().message,
      "app not ready");
  EXPECT_EQ(cloud_.TokenGrants(), 0);
}

TEST_F(CloudLinkTest, ForgedOrExpiredIdentityTokensAreRefused) {
  auto link = NewLink(cloud_.ServiceAccountJSON());
  const int64_t now = UnixSec(clock_.Now());
  EXPECT_EQ(
      link->LinkFirebaseUID(cloud_.MintIDToken("u1", now - 5, now + 3600, true)).error().message,
      "firebase: firebase auth: invalid signature");
  EXPECT_EQ(link->LinkFirebaseUID(cloud_.MintIDToken("u1", now - 7200, now - 60)).error().message,
            "firebase: firebase auth: token expired");
  auto settings = storage::LoadSettings(db(), first_user_.ID);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->FirebaseUID, "");
  EXPECT_FALSE(link->GetSyncStatus()["enabled"].get<bool>());
}

TEST_F(CloudLinkTest, LinkPairPushAndSurviveAnOutage) {
  const std::string key = cloud_.ServiceAccountJSON();
  lumivane::testing::LogCapture logs;
  storage::testing::Exec(
      db(), "INSERT INTO daily_stats (stat_date, user_id, active_minutes) VALUES ('" +
                LocalDateString(clock_.Now() - hours(48)) + "', '" + first_user_.ID + "', 300)");
  auto link = NewLink(key);

  // Link: the account is stored and the first sync uploads the past days.
  auto linked = link->LinkFirebaseUID(IDToken("user_42"));
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(*linked, Json({{"uid", "user_42"}, {"deviceID", link->deviceID()}}));
  const std::string past = "users/user_42/sessions/" + LocalDateString(clock_.Now() - hours(48));
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(past).has_value(); }));
  EXPECT_EQ((*cloud_.Document(past))["total_work_seconds"], 18000);
  ASSERT_TRUE(Eventually([&] { return cloud_.Document(TodayPath("user_42")).has_value(); }));
  EXPECT_EQ((*cloud_.Document(TodayPath("user_42")))["stand_count"], 4);
  EXPECT_TRUE(logs.Contains("[firebase] linked uid=user_42 device=" + link->deviceID()));
  auto status = link->GetSyncStatus();
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["firebaseUID"], "user_42");
  EXPECT_EQ(status["configured"], true);

  // Pairing: the QR code carries the token; the phone approves it.
  auto pairing = link->StartPairing();
  ASSERT_TRUE(pairing) << pairing.error().message;
  EXPECT_EQ((*pairing)["expiresIn"], 300);
  EXPECT_EQ((*pairing)["token"].get<std::string>().size(), 16u);
  const std::string token = (*pairing)["token"];
  if (cloud::testing::ZbarAvailable()) {
    const Json qr = Json::parse(cloud::testing::DecodeQRPng((*pairing)["qrBase64"]));
    EXPECT_EQ(qr, Json({{"token", token}, {"uid", "user_42"}, {"project_id", cloud_.project()}}));
  }
  ASSERT_TRUE(cloud_.Document("users/user_42/pairing_tokens/" + token));
  cloud_.ApprovePairing("user_42", token, "phone-1", "fcm-1", "android");
  ASSERT_TRUE(Eventually([&] { return !Events().empty(); }));
  EXPECT_EQ(Events()[0].first, "sync:device_paired");
  EXPECT_EQ(Json::parse(Events()[0].second),
            Json({{"deviceId", "phone-1"}, {"platform", "android"}}));
  auto devices = link->GetPairedDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["deviceId"], "phone-1");
  EXPECT_EQ(devices[0]["hasFcm"], true);
  ASSERT_TRUE(Eventually([&] {
    return cloud_.Document("users/user_42/devices/phone-1").has_value() &&
           !cloud_.Document("users/user_42/pairing_tokens/" + token).has_value();
  }));
  EXPECT_TRUE(logs.Contains("[pairing] device paired: phone-1 (android)"));

  // Presence: the desktop publishes itself as a Linux desktop.
  link->updatePresence(status_);
  ASSERT_TRUE(Eventually([&] { return cloud_.Presence("user_42").contains(link->deviceID()); }));
  EXPECT_EQ(cloud_.Presence("user_42")[link->deviceID()]["platform"], "linux");
  EXPECT_EQ(cloud_.Presence("user_42")[link->deviceID()]["type"], "desktop");

  // Routing: phone active 10 s ago, user idle 120 s → the phone alone.
  cloud_.SetPresence("user_42", "phone-1",
                     {{"type", "mobile"}, {"last_active_at", UnixSec(clock_.Now()) - 10}});
  ASSERT_TRUE(Eventually([&] { return link->GetSyncStatus()["mobileActive"] == true; }));
  SetStatus(120, 4);
  EXPECT_TRUE(link->TrySendBreak(Alert("sitting"), "Stand up", "Two minutes"));
  ASSERT_EQ(cloud_.Pushes().size(), 1u);
  EXPECT_EQ(cloud_.Pushes()[0]["data"]["alert_type"], "sitting");
  EXPECT_EQ(cloud_.Pushes()[0]["data"]["variant_id"], "v2");
  // The same type within the hour is not pushed again (still the phone's).
  EXPECT_TRUE(link->TrySendBreak(Alert("sitting"), "Stand up", "Two minutes"));
  EXPECT_EQ(cloud_.Pushes().size(), 1u);
  // User at the desk: pushed and shown on the desktop as well.
  SetStatus(20, 4);
  EXPECT_FALSE(link->TrySendBreak(Alert("eye"), "Look away", "20 seconds"));
  EXPECT_EQ(cloud_.Pushes().size(), 2u);

  // Outage: a push that cannot go out leaves the alert to the desktop, and
  // the day's counts queue up and drain when the cloud returns.
  SetStatus(120, 6);
  cloud_.SetDown(true);
  EXPECT_FALSE(link->TrySendBreak(Alert("water"), "Drink", "A glass"));
  EXPECT_TRUE(logs.Contains("[fcm] send break (water): "));
  ASSERT_TRUE(Eventually([&] { return link->GetSyncStatus()["queuedItems"].get<int>() > 0; }));
  SetStatus(120, 8);
  cloud_.SetDown(false);
  ASSERT_TRUE(Eventually([&] {
    auto doc = cloud_.Document(TodayPath("user_42"));
    return link->GetSyncStatus()["queuedItems"] == 0 && doc && (*doc)["stand_count"] == 8;
  }));

  // Unpairing removes the phone here and tells the cloud.
  EXPECT_EQ(link->UnpairDevice("../x").error().message, "invalid device id \"../x\"");
  ASSERT_TRUE(link->UnpairDevice("phone-1"));
  EXPECT_TRUE(link->GetPairedDevices().empty());
  ASSERT_TRUE(Eventually([&] {
    auto profile = cloud_.Document("users/user_42/profile/current");
    return profile && (*profile)["_deleted_device"] == "phone-1";
  }));

  link->Shutdown();
  EXPECT_TRUE(cloud_.RejectedRequests().empty());
  // The key never reaches the log.
  auto account = Json::parse(key);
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
  clock_.Advance(std::chrono::seconds(301));
  cloud_.ApprovePairing("user_42", late_token, "phone-2", "fcm-2", "ios");
  ASSERT_TRUE(
      Eventually([&] { return logs.Contains("[pairing] watch ended: pairing token expired"); }));
  ASSERT_TRUE(Eventually(
      [&] { return !cloud_.Document("users/user_42/pairing_tokens/" + late_token).has_value(); }));
  EXPECT_TRUE(link->GetPairedDevices().empty());

  // A phone whose device id is not a plain id is refused.
  auto odd = link->StartPairing();
  ASSERT_TRUE(odd);
  cloud_.ApprovePairing("user_42", (*odd)["token"], "../../evil", "fcm-3", "ios");
  ASSERT_TRUE(
      Eventually([&] { return logs.Contains("[pairing] watch ended: refused device id"); }));
  EXPECT_TRUE(link->GetPairedDevices().empty());
  EXPECT_TRUE(Events().empty());
}

TEST_F(CloudLinkTest, SyncStaysOffAfterDisableUntilLinkedAgain) {
  const std::string key = cloud_.ServiceAccountJSON();
  {
    auto link = NewLink(key);
    ASSERT_TRUE(link->LinkFirebaseUID(IDToken("user_42")));
  }
  {
    lumivane::testing::LogCapture logs;
    auto restarted = NewLink(key);
    restarted->initFirebaseIfEnabled();
    EXPECT_TRUE(logs.Contains(
        "[firebase] sync enabled (uid=user_42 device=" + restarted->deviceID() + ")"));
    EXPECT_EQ(restarted->GetSyncStatus()["enabled"], true);
    ASSERT_TRUE(restarted->DisableFirebaseSync());
    EXPECT_EQ(restarted->GetSyncStatus()["enabled"], false);
  }
  auto again = NewLink(key);
  again->initFirebaseIfEnabled();
  EXPECT_EQ(again->GetSyncStatus()["enabled"], false);
  auto settings = storage::LoadSettings(db(), first_user_.ID);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->FirebaseUID, "user_42");  // the uid stays stored
  ASSERT_TRUE(again->LinkFirebaseUID(IDToken("user_42")));
  EXPECT_EQ(again->GetSyncStatus()["enabled"], true);
  // A key that does not name a project leaves sync off at start-up.
  lumivane::testing::LogCapture logs;
  NewLink("{}")->initFirebaseIfEnabled();
  EXPECT_TRUE(logs.Contains("[firebase] client init failed — invalid service account JSON"));
}

}  // namespace
}  // namespace lumivane::app
