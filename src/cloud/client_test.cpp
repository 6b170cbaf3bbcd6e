#include "cloud/client.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "cloud/auth_service.h"
#include "cloud/device_id.h"
#include "cloud/fcm_client.h"
#include "cloud/firestore_client.h"
#include "cloud/firestore_value.h"
#include "cloud/jwt.h"
#include "cloud/pairing_client.h"
#include "cloud/qr_code.h"
#include "cloud/rtdb_client.h"
#include "cloud/testing/fake_cloud.h"
#include "common/test_support.h"
#include "common/time_util.h"

namespace lumivane::cloud {
namespace {

using testing::FakeCloud;
using Json = nlohmann::json;

int64_t UnixSec(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

class CloudClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cloud_.ExportEnvironment();
    client_ = Client::NewClient(cloud_.ServiceAccountJSON(), clock_);
    ASSERT_TRUE(client_->Enabled());
  }
  void TearDown() override { FakeCloud::ClearEnvironment(); }

  FakeCloud cloud_;
  FakeClock clock_;
  std::shared_ptr<Client> client_;
};

TEST(CloudClient, WithoutAUsableKeyEveryOperationRefuses) {
  for (const std::string json : {"", "not json", "{}", R"({"project_id":""})", "[1,2]"}) {
    SCOPED_TRACE(json);
    auto c = Client::NewClient(json);
    EXPECT_FALSE(c->Enabled());
    FirestoreClient store(c);
    PairingClient pairing(c);
    RTDBClient rtdb(c);
    FCMClient fcm(c);
    AuthService auth(c);
    const std::vector<std::string> errors = {
        c->getAccessToken().error().message,
        store.UpsertSession("u1", "2026-03-02", {}).error().message,
        store.GetSession("u1", "2026-03-02").error().message,
        store.UpsertProfile("u1", Json::object()).error().message,
        pairing.CreatePairingToken("u1", "abcd", "d", seconds(300)).error().message,
        pairing.DeletePairingToken("u1", "abcd").error().message,
        rtdb.UpdatePresence("u1", "d1", {}).error().message,
        rtdb.GetAllPresence("u1").error().message,
        fcm.SendBreakNotification("tok", {}, "t", "b").error().message,
        auth.VerifyIDToken("a.b.c").error().message,
    };
    for (const auto& e : errors) EXPECT_EQ(e, kNotConfigured);
  }
}

TEST(CloudValues, EncodeAndDecodeTypedValues) {
  struct Case {
    Json plain;
    Json typed;
  };
  const Case cases[] = {
      {3, {{"integerValue", "3"}}},        {3.0, {{"integerValue", "3"}}},
      {-42, {{"integerValue", "-42"}}},    {2.5, {{"doubleValue", 2.5}}},
      {true, {{"booleanValue", true}}},    {nullptr, {{"nullValue", nullptr}}},
      {"desk", {{"stringValue", "desk"}}}, {Json{{"a", 1}}, {{"stringValue", R"({"a":1})"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain.dump());
    EXPECT_EQ(toFirestoreValue(c.plain), c.typed);
  }
  // Decoding: integers arrive as decimal text; unknown kinds become null.
  auto plain = unmarshalFirestore(Json::parse(R"({"fields":{
      "n":{"integerValue":"7"},"d":{"doubleValue":1.5},"b":{"booleanValue":false},
      "s":{"stringValue":"x"},"z":{"nullValue":null},"m":{"mapValue":{}}}})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, Json::parse(R"({"n":7,"d":1.5,"b":false,"s":"x","z":null,"m":null})"));

  SessionDoc doc{"2026-03-02", 5, 4, 3, 3600, 2, "2026-03-02T01:30:00Z", "desktop_win_00aa11bb"};
  auto body = marshalFirestore(Json(doc));
  ASSERT_TRUE(body);
  EXPECT_EQ((*body)["fields"]["stand_count"], Json({{"integerValue", "5"}}));
  EXPECT_EQ(unmarshalFirestore(*body)->get<SessionDoc>(), doc);
}

TEST_F(CloudClientTest, AccessTokenIsRefreshedWithinItsLastMinute) {
  cloud_.SetTokenLifetime(3600);
  ASSERT_TRUE(client_->getAccessToken());
  EXPECT_EQ(cloud_.TokenGrants(), 1);
  clock_.Advance(seconds(3600 - 61));  // 61 s left: reused
  ASSERT_TRUE(client_->getAccessToken());
  EXPECT_EQ(cloud_.TokenGrants(), 1);
  clock_.Advance(seconds(2));  // 59 s left: refreshed
  auto fresh = client_->getAccessToken();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(cloud_.TokenGrants(), 2);
  EXPECT_EQ(*fresh, "ya29.fake-2");
}

// A token the service stops accepting is dropped at the first 401 and one
// fresh token is tried, for every service; a second 401 is the answer.
TEST_F(CloudClientTest, ARejectedTokenIsDroppedAndReplacedOnce) {
  FirestoreClient store(client_);
  RTDBClient rtdb(client_);
  FCMClient fcm(client_);
  ASSERT_TRUE(store.UpsertSession("u1", "2026-03-02", {}));
  EXPECT_EQ(cloud_.TokenGrants(), 1);
  struct Case {
    const char* name;
    std::function<bool()> call;
  };
  const Case cases[] = {
      {"document read", [&] { return store.GetSession("u1", "2026-03-02").has_value(); }},
      {"document write",
       [&] {
         return bool(store.UpsertProfile("u1", Json{{"a", 1}}));
       }},
      {"presence", [&] { return rtdb.GetAllPresence("u1").has_value(); }},
      {"push", [&] { return bool(fcm.SendBreakNotification("fcm-1", {}, "t", "b")); }},
  };
  int grants = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud_.RevokeTokens();
    EXPECT_TRUE(c.call());
    EXPECT_EQ(cloud_.TokenGrants(), ++grants);
    EXPECT_TRUE(c.call());  // the fresh token is kept
    EXPECT_EQ(cloud_.TokenGrants(), grants);
  }
  // Refused again with the fresh token: the 401 is the answer, no third try.
  cloud_.SetStatusOverride(401);
  auto r = store.GetSession("u1", "2026-03-02");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("firestore get status 401: ", 0), 0u) << r.error().message;
  EXPECT_EQ(cloud_.TokenGrants(), grants + 1);
}

TEST_F(CloudClientTest, TokenExchangeNeedsTheAccountsOwnKey) {
  auto foreign = Client::NewClient(cloud_.ForeignKeyServiceAccountJSON(), clock_);
  auto token = foreign->getAccessToken();
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().message.rfind("firebase admin: token error: status 400", 0), 0u)
      << token.error().message;
  auto broken = Json::parse(cloud_.ServiceAccountJSON());
  broken["private_key"] = "-----BEGIN PRIVATE KEY-----\nnope\n-----END PRIVATE KEY-----\n";
  auto bad = Client::NewClient(broken.dump(), clock_)->getAccessToken();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("firebase admin: credentials error: ", 0), 0u);
  // Nothing reaches the document store without a token the server issued.
  FirestoreClient store(foreign);
  EXPECT_FALSE(store.UpsertSession("u1", "2026-03-02", {}));
  EXPECT_EQ(cloud_.DataRequests(), 0);
}

TEST_F(CloudClientTest, SessionsRoundTripAndErrors) {
  FirestoreClient store(client_);
  auto none = store.GetSession("u1", "2026-03-02");
  ASSERT_TRUE(none) << none.error().message;
  EXPECT_FALSE(*none);

  SessionDoc doc{"2026-03-02", 5, 4, 3, 3600, 2, "caller's time", "desktop_win_00aa11bb"};
  ASSERT_TRUE(store.UpsertSession("u1", "2026-03-02", doc));
  auto got = store.GetSession("u1", "2026-03-02");
  ASSERT_TRUE(got && *got);
  doc.updated_at = FormatRFC3339(clock_.Now());  // always the write time
  EXPECT_EQ(**got, doc);

  ASSERT_TRUE(store.UpsertProfile("u1", {{"_deleted_device", "phone-1"}}));
  EXPECT_EQ(cloud_.Document("users/u1/profile/current"), Json({{"_deleted_device", "phone-1"}}));

  cloud_.SetStatusOverride(500);
  auto failed = store.GetSession("u1", "2026-03-02");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, R"(firestore get status 500: {"error":"injected failure"})");
  auto write = store.UpsertSession("u1", "2026-03-02", doc);
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().message, R"(http status 500: {"error":"injected failure"})");
  cloud_.SetStatusOverride(0);

  // Ids from outside never shape a path.
  const int before = cloud_.DataRequests();
  for (const std::string& uid :
       std::vector<std::string>{"a/b", "..", "", "u1?x=1", std::string(129, 'a')}) {
    SCOPED_TRACE(uid);
    EXPECT_FALSE(store.UpsertSession(uid, "2026-03-02", doc));
    EXPECT_FALSE(store.GetSession(uid, "2026-03-02"));
  }
  EXPECT_EQ(cloud_.DataRequests(), before);
  EXPECT_TRUE(cloud_.RejectedRequests().empty());
}

TEST_F(CloudClientTest, PairingTokenLifecycle) {
  PairingClient pairing(client_);
  ASSERT_TRUE(pairing.CreatePairingToken("u1", "0123456789abcdef", "desktop_win_1", seconds(300)));
  auto stored = cloud_.Document("users/u1/pairing_tokens/0123456789abcdef");
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["status"], "pending");
  EXPECT_EQ((*stored)["created_at"], FormatRFC3339(clock_.Now()));
  EXPECT_EQ((*stored)["expires_at"], FormatRFC3339(clock_.Now() + seconds(300)));
  EXPECT_FALSE(stored->contains("mobile_device_id"));

  auto pending = pairing.PollPairingToken("u1", "0123456789abcdef");
  ASSERT_TRUE(pending);
  EXPECT_FALSE(*pending);
  auto missing = pairing.PollPairingToken("u1", "ffffffffffffffff");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  cloud_.ApprovePairing("u1", "0123456789abcdef", "phone-1", "fcm-1", "android");
  std::string got_id, got_fcm, got_platform;
  ASSERT_TRUE(pairing.WatchPairingToken(
      "u1", "0123456789abcdef", milliseconds(2000), nullptr,
      [&](const std::string& id, const std::string& fcm, const std::string& platform) {
        got_id = id, got_fcm = fcm, got_platform = platform;
      },
      {milliseconds(10), milliseconds(2000)}));
  EXPECT_EQ(got_id, "phone-1");
  EXPECT_EQ(got_fcm, "fcm-1");
  EXPECT_EQ(got_platform, "android");

  // Approved too late: expiry wins.
  clock_.Advance(seconds(301));
  auto expired = pairing.PollPairingToken("u1", "0123456789abcdef");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message, "pairing token expired");

  ASSERT_TRUE(pairing.DeletePairingToken("u1", "0123456789abcdef"));
  EXPECT_FALSE(cloud_.Document("users/u1/pairing_tokens/0123456789abcdef"));

  ASSERT_TRUE(pairing.SaveDeviceToFirestore("u1", "phone-1", "ios", "fcm-1"));
  EXPECT_EQ(cloud_.Document("users/u1/devices/phone-1"),
            Json({{"device_id", "phone-1"},
                  {"type", "mobile"},
                  {"platform", "ios"},
                  {"fcm_token", "fcm-1"},
                  {"paired_at", FormatRFC3339(clock_.Now())},
                  {"last_seen", FormatRFC3339(clock_.Now())}}));
  EXPECT_FALSE(pairing.SaveDeviceToFirestore("u1", "../../x", "ios", "fcm-1"));
}

TEST_F(CloudClientTest, WatchEndsOnTimeoutAndCancellation) {
  PairingClient pairing(client_);
  ASSERT_TRUE(pairing.CreatePairingToken("u1", "aaaaaaaaaaaaaaaa", "d", seconds(300)));
  bool called = false;
  auto cb = [&](const std::string&, const std::string&, const std::string&) { called = true; };
  auto timeout = pairing.WatchPairingToken("u1", "aaaaaaaaaaaaaaaa", milliseconds(150), nullptr, cb,
                                           {milliseconds(20), milliseconds(2000)});
  ASSERT_FALSE(timeout);
  EXPECT_EQ(timeout.error().message, "pairing timeout: token not approved within 150ms");
  Signal cancel;
  cancel.Close();
  auto cancelled = pairing.WatchPairingToken("u1", "aaaaaaaaaaaaaaaa", milliseconds(5000), &cancel,
                                             cb, {milliseconds(20), milliseconds(2000)});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message, "pairing cancelled");
  cloud_.SetStatusOverride(500);
  EXPECT_FALSE(pairing.WatchPairingToken("u1", "aaaaaaaaaaaaaaaa", milliseconds(5000), nullptr, cb,
                                         {milliseconds(20), milliseconds(2000)}));
  EXPECT_FALSE(called);
  EXPECT_EQ(PairingClient::DurationText(seconds(300)), "5m0s");
  EXPECT_EQ(PairingClient::DurationText(seconds(3723)), "1h2m3s");
}

// Numbers in a reply that no count can hold read as 0, never as a wrapped
// or undefined value.
TEST(CloudRecords, NumbersBeyondACountReadAsZero) {
  const struct {
    const char* idle_sec;
    int64_t want;
  } cases[] = {
      {"12", 12},
      {"-5", -5},
      {"12.9", 12},
      {"9223372036854775807", 9223372036854775807},
      {"18446744073709551615", 0},
      {"6.6e119", 0},
      {"-6.6e119", 0},
      {"9.3e18", 0},
      {"\"12\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle_sec);
    const auto j =
        nlohmann::json::parse(std::string(R"({"type":"desktop","idle_sec":)") + c.idle_sec + "}");
    EXPECT_EQ(j.get<PresenceData>().idle_sec, c.want);
  }
}

TEST_F(CloudClientTest, PresenceIsWrittenWithNowAndReadBack) {
  RTDBClient rtdb(client_);
  PresenceData p{"desktop", "linux", false, 1, 0.75, 12};
  ASSERT_TRUE(rtdb.UpdatePresence("u1", "desktop_win_1", p));
  EXPECT_EQ(cloud_.Presence("u1")["desktop_win_1"], Json({{"type", "desktop"},
                                                          {"platform", "linux"},
                                                          {"online", true},
                                                          {"last_active_at", UnixSec(clock_.Now())},
                                                          {"activity_score", 0.75},
                                                          {"idle_sec", 12}}));
  cloud_.SetPresence("u1", "phone-1", {{"type", "mobile"}, {"last_active_at", 99}});
  auto all = rtdb.GetAllPresence("u1");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at("phone-1").type, "mobile");
  EXPECT_EQ(all->at("phone-1").last_active_at, 99);
  auto none = rtdb.GetAllPresence("nobody");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(CloudClientTest, BreakPushCarriesTheDataMapAndPlatformOptions) {
  FCMClient fcm(client_);
  EXPECT_EQ(fcm.SendBreakNotification("", {}, "t", "b").error().message, "fcm: empty FCM token");
  BreakNotificationPayload p{"sitting", "high", "stand_up", 120, "0123456789ab", "v1"};
  ASSERT_TRUE(fcm.SendBreakNotification("fcm-1", p, "Stand up", "Two minutes"));
  auto pushes = cloud_.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0]["token"], "fcm-1");
  EXPECT_EQ(pushes[0]["notification"], Json({{"title", "Stand up"}, {"body", "Two minutes"}}));
  EXPECT_EQ(pushes[0]["data"], Json({{"alert_type", "sitting"},
                                     {"risk_level", "high"},
                                     {"action", "stand_up"},
                                     {"duration_sec", "120"},
                                     {"notification_id", "0123456789ab"},
                                     {"variant_id", "v1"}}));
  EXPECT_EQ(pushes[0]["android"]["priority"], "high");
  EXPECT_EQ(pushes[0]["android"]["notification"]["channel_id"], "lumivane_breaks");
  EXPECT_EQ(pushes[0]["apns"]["payload"]["aps"]["sound"], "default");
  cloud_.RejectPushToken("gone");
  EXPECT_FALSE(fcm.SendBreakNotification("gone", p, "t", "b"));
}

TEST_F(CloudClientTest, IdentityTokensAreCheckedInFull) {
  AuthService auth(client_);
  const int64_t now = UnixSec(clock_.Now());
  auto ok = auth.VerifyIDToken(cloud_.MintIDToken("user_42", now - 10, now + 3600));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, "user_42");

  const std::string good = cloud_.MintIDToken("user_42", now - 10, now + 3600);
  auto parts = good.substr(0, good.rfind('.'));
  struct Case {
    std::string token;
    std::string want;
  };
  const Case cases[] = {
      {"", "firebase auth: empty ID token"},
      {"a.b", "firebase auth: malformed JWT (expected 3 parts)"},
      {"a.b.c.d", "firebase auth: malformed JWT (expected 3 parts)"},
      {"e30.***.e30", "firebase auth: base64 decode: illegal base64 data"},
      {cloud_.MintIDToken("user_42", now - 10, now + 3600, /*forged=*/true),
       "firebase auth: invalid signature"},
      {parts + ".AAAA", "firebase auth: invalid signature"},
      {cloud_.MintIDToken("user_42", now - 7200, now - 3600), "firebase auth: token expired"},
      {cloud_.MintIDToken("user_42", now + 600, now + 3600),
       "firebase auth: token issued in the future"},
      {cloud_.MintIDToken("user_42", now - 10, now + 3600, false, "other-project"),
       "firebase auth: unexpected audience"},
      {cloud_.MintIDToken("", now - 10, now + 3600), "firebase auth: missing sub claim"},
      {cloud_.MintIDToken("a/b", now - 10, now + 3600), "firebase auth: invalid sub claim"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto r = auth.VerifyIDToken(c.token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.want);
  }
  // An unsigned token is refused even with valid claims.
  auto header = Base64UrlEncode(R"({"alg":"none","kid":"issuer-key-1"})");
  auto payload = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  EXPECT_EQ(auth.VerifyIDToken(header + "." + payload + ".").error().message,
            "firebase auth: unexpected signing algorithm");
  // Header members of the wrong type are refused as such, not thrown on.
  const std::string signature = good.substr(good.rfind('.'));
  EXPECT_EQ(auth.VerifyIDToken(Base64UrlEncode(R"({"alg":5,"kid":"issuer-key-1"})") + "." +
                               payload + signature)
                .error()
                .message,
            "firebase auth: unexpected signing algorithm");
  EXPECT_EQ(auth.VerifyIDToken(Base64UrlEncode(R"({"alg":"RS256","kid":["issuer-key-1"]})") + "." +
                               payload + signature)
                .error()
                .message,
            "firebase auth: missing kid header");
  // So is an issuer that is not text (the emulator's unsigned tokens reach
  // the claims).
  Endpoints emulated = client_->endpoints();
  emulated.auth_emulator = true;
  AuthService unsigned_auth(Client::NewClient(cloud_.ServiceAccountJSON(), clock_, emulated));
  auto claims = Json::parse(*Base64UrlDecode(payload));
  claims["iss"] = 42;
  EXPECT_EQ(unsigned_auth
                .VerifyIDToken(Base64UrlEncode(R"({"alg":"none"})") + "." +
                               Base64UrlEncode(claims.dump()) + ".")
                .error()
                .message,
            "firebase auth: unexpected issuer \"\"");
  // Times beyond any clock are refused, not converted.
  claims["iss"] = "https://securetoken.google.com/" + client_->ProjectID();
  for (const char* exp : {"1e300", "-1e300", "18446744073709551615"}) {
    SCOPED_TRACE(exp);
    claims["exp"] = Json::parse(exp);
    EXPECT_EQ(unsigned_auth
                  .VerifyIDToken(Base64UrlEncode(R"({"alg":"none"})") + "." +
                                 Base64UrlEncode(claims.dump()) + ".")
                  .error()
                  .message,
              "firebase auth: token expired");
  }
  // The certificates are fetched once and kept for their max-age.
  EXPECT_EQ(cloud_.KeyFetches(), 1);
  clock_.Advance(seconds(3601));
  const int64_t later = UnixSec(clock_.Now());
  EXPECT_TRUE(auth.VerifyIDToken(cloud_.MintIDToken("user_42", later - 5, later + 3600)));
  EXPECT_EQ(cloud_.KeyFetches(), 2);
}

TEST(CloudDeviceID, SameMachineSameIDWhateverTheCaseAndBlanks) {
  const std::string a = DesktopDeviceID("Work-Laptop");
  EXPECT_EQ(a, DesktopDeviceID("  work-laptop \n"));
  EXPECT_EQ(a.size(), 20u);
  EXPECT_EQ(a.rfind("desktop_win_", 0), 0u);
  EXPECT_NE(a, DesktopDeviceID("other"));
  EXPECT_EQ(DesktopDeviceID(""), DesktopDeviceID("unknown"));
  EXPECT_TRUE(IsValidCloudID(ThisDesktopDeviceID()));
}

TEST(CloudQR, EncodesTheTextAsAScannablePng) {
  if (!testing::ZbarAvailable())
    GTEST_SKIP() << "zbarimg not installed (scripts/install-deps.sh --test)";
  const std::string text =
      R"({"project_id":"lumivane-test","token":"0123456789abcdef","uid":"user_42"})";
  auto b64 = GenerateQRCodeBase64(text, 0);
  ASSERT_TRUE(b64) << b64.error().message;
  EXPECT_EQ(b64->rfind("iVBORw0KGgo", 0), 0u);  // the PNG signature
  EXPECT_EQ(testing::DecodeQRPng(*b64), text);
  auto tiny = GenerateQRCodeBase64(text, 10);
  ASSERT_FALSE(tiny);
  EXPECT_EQ(tiny.error().message.rfind("qr encode: ", 0), 0u);
}

TEST(CloudEndpoints, EmulatorVariablesAndOverridesMoveTheServices) {
  FakeCloud::ClearEnvironment();
  setenv("FIRESTORE_EMULATOR_HOST", "127.0.0.1:8080", 1);
  setenv("FIREBASE_DATABASE_EMULATOR_HOST", "127.0.0.1:9000", 1);
  setenv("FIREBASE_AUTH_EMULATOR_HOST", "127.0.0.1:9099", 1);
  setenv("LUMIVANE_FCM_URL", "http://127.0.0.1:7000/", 1);
  Endpoints e = EndpointsFromEnvironment("proj", "");
  EXPECT_EQ(e.firestore_base, "http://127.0.0.1:8080");
  EXPECT_TRUE(e.firestore_emulator);
  EXPECT_EQ(e.database_base, "http://127.0.0.1:9000");
  EXPECT_EQ(e.database_query, "?ns=proj-default-rtdb");
  EXPECT_TRUE(e.auth_emulator);
  EXPECT_EQ(e.fcm_base, "http://127.0.0.1:7000");
  EXPECT_EQ(e.token_url, "https://oauth2.googleapis.com/token");
  for (const char* v : {"FIRESTORE_EMULATOR_HOST", "FIREBASE_DATABASE_EMULATOR_HOST",
                        "FIREBASE_AUTH_EMULATOR_HOST", "LUMIVANE_FCM_URL"})
    unsetenv(v);
  Endpoints d = EndpointsFromEnvironment("proj", "");
  EXPECT_EQ(d.firestore_base, "https://firestore.googleapis.com");
  EXPECT_EQ(d.database_base, "https://proj-default-rtdb.firebaseio.com");
  EXPECT_FALSE(d.auth_emulator);
}

}  // namespace
}  // namespace lumivane::cloud
