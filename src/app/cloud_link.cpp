/*
 * Keeps one set of cloud objects for the linked account and runs the program's cloud work on it.
 * Start-up or linking builds the set and publishes it under mu_; pairing, presence, pushes and
 * status then work on a copy, so no network call holds that lock and a disable cannot free objects
 * in use. Until a set is published, those operations refuse or do nothing. Pairing state and day
 * counters have locks of their own. Slow follow-ups run on tasks_, and the limits made by Limit
 * are tied to stopping_, which Shutdown closes first.
 */
#include "app/cloud_link.h"

#include "cloud/auth_service.h"
#include "cloud/client.h"
#include "cloud/device_id.h"
#include "cloud/fcm_client.h"
#include "cloud/qr_code.h"
#include "cloud/records.h"
#include "common/log.h"
#include "common/strings.h"
#include "common/time_util.h"
#include "storage/cloud_repo.h"
#include "storage/settings_repo.h"

namespace lumivane::app {
namespace {

using Json = nlohmann::json;

constexpr const char kNotEnabled[] = "Firebase sync not enabled — link your account first";

}  // namespace

// Members are initialised in the order the class declares them, so db_ is set before syncStore_
// tests it. Construction starts no sync; that takes initFirebaseIfEnabled or LinkFirebaseUID.
CloudLink::CloudLink(Deps deps)
    : clock_(deps.clock ? *deps.clock : SystemClock::Instance()),
      db_(deps.db),
      syncStore_(db_ ? std::make_unique<StorageSyncStore>(*db_) : nullptr),
      userID_(std::move(deps.user_id)),
      serviceAccount_(std::move(deps.service_account_json)),
      status_(std::move(deps.status)),
      emit_(std::move(deps.emit)),
      timings_(deps.timings),
      fbDeviceID_(cloud::ThisDesktopDeviceID()) {}

// The background tasks and the engine's callback capture this and read its members, so they are
// stopped while those members still exist.
CloudLink::~CloudLink() { Shutdown(); }

// Builds a client just to learn whether the key can be used; an empty key is answered without
// building one.
bool CloudLink::Configured() const {
  return !serviceAccount_.empty() && cloud::Client::NewClient(serviceAccount_, clock_)->Enabled();
}

// The deadline is an absolute point on the steady clock, so a change of the wall clock does not
// move it. Calls inside a task build their limit there, so time spent waiting for the task to
// start is not charged to the request.
cloud::CallLimit CloudLink::Limit(milliseconds timeout) const {
  return cloud::CallLimit(SteadyClock::now() + timeout, &stopping_);
}

// Copying the shared pointers keeps the objects alive for the caller even if DisableFirebaseSync
// replaces active_ in the meantime.
CloudLink::Active CloudLink::Snapshot() const {
  std::lock_guard lock(mu_);
  return active_;
}

// The sync engine calls this through the lambda given in StartEngine. It yields nothing when there
// is no status source, no status yet, or no tick has set a date.
std::optional<cloud::SessionDoc> CloudLink::SessionSnapshot() const {
  if (!status_) return std::nullopt;
  auto s = status_();
  if (!s) return std::nullopt;
  return DayDoc(*s);
}

std::optional<cloud::SessionDoc> CloudLink::DayDoc(const engine::HealthStatus& s) const {
  // The date is the one the tick gave its counters: just after midnight,
  // before the first tick of the new day, they are still yesterday's.
  if (s.Date.empty()) return std::nullopt;
  cloud::SessionDoc d;
  d.date = s.Date;
  d.stand_count = s.StandCount;
  d.eye_break_count = s.EyeBreakCount;
  d.water_count = s.WaterCount;
  // Widened to 64 bits before multiplying; 90 minutes become 5400 seconds.
  d.total_work_seconds = static_cast<int64_t>(s.TotalWorkMinutes) * 60;
  d.water_streak_days = s.WaterStreak;
  d.device_id = fbDeviceID_;
  return d;
}

// The router takes a bare pointer to the engine, so both must stay in the same Active, whose
// shared pointer keeps the engine alive. The caller publishes the set afterwards.
void CloudLink::StartEngine(Active& a) {
  a.syncEngine = std::make_shared<cloud::Engine>(
      a.fbClient, syncStore_.get(), a.firebaseUID, fbDeviceID_,
      [this] { return SessionSnapshot(); }, timings_.sync);
  a.syncEngine->Start();
  a.fcmClient = std::make_shared<cloud::FCMClient>(a.fbClient);
  a.notifRouter = std::make_shared<cloud::Router>(a.syncEngine.get(), clock_);
}

void CloudLink::initFirebaseIfEnabled() {
  if (!db_ || userID_.empty()) return;
  auto settings = storage::LoadSettings(*db_, userID_);
  if (!settings) return;
  // Both conditions are needed: turning sync off leaves the uid stored, so a uid alone does not
  // mean that sync is wanted.
  if (!settings->FirebaseSyncEnabled || settings->FirebaseUID.empty()) return;
  if (serviceAccount_.empty()) return;
  auto client = cloud::Client::NewClient(serviceAccount_, clock_);
  if (!client->Enabled()) {
    Log("[firebase] client init failed — invalid service account JSON");
    return;
  }
  // The uid becomes part of document paths such as users/user_42/sessions/2026-03-01, so a stored
  // value is checked before it is used.
  if (!cloud::IsValidCloudID(settings->FirebaseUID)) {
    Log("[firebase] stored uid is not a valid account id — sync stays off");
    return;
  }
  Active a;
  a.fbClient = client;
  a.fbAuth = std::make_shared<cloud::AuthService>(client);
  a.firebaseUID = settings->FirebaseUID;
  StartEngine(a);
  {
    std::lock_guard lock(mu_);
    active_ = a;
  }
  Logf("[firebase] sync enabled (uid=%s device=%s)", a.firebaseUID.c_str(), fbDeviceID_.c_str());
}

// The token is verified before anything is stored, and the uid is stored before active_ changes. A
// refused token or a failed save therefore leaves both the settings and the running link as they
// were.
Result<Json> CloudLink::LinkFirebaseUID(const std::string& id_token) {
  if (!db_ || userID_.empty()) return Error{"app not ready"};
  if (serviceAccount_.empty()) return Error{"firebase not configured on this build"};
  Active a = Snapshot();
  if (!a.fbClient) a.fbClient = cloud::Client::NewClient(serviceAccount_, clock_);
  if (!a.fbClient->Enabled()) return Error{"firebase: invalid service account"};
  if (!a.fbAuth) a.fbAuth = std::make_shared<cloud::AuthService>(a.fbClient);
  auto uid = a.fbAuth->VerifyIDToken(id_token);
  if (!uid) return Wrap("firebase", uid.error());
  if (auto st = storage::SaveFirebaseUID(*db_, userID_, *uid); !st)
    return Wrap("save firebase uid", st.error());
  a.firebaseUID = *uid;
  bool started = false;
  {
    // The snapshot was taken before the token check, so the engine is looked up again: another
    // call may have started one since.
    std::lock_guard lock(mu_);
    // A running engine keeps serving the account it started with.
    if (active_.syncEngine) {
      a.syncEngine = active_.syncEngine;
      a.fcmClient = active_.fcmClient;
      a.notifRouter = active_.notifRouter;
    }
  }
  if (!a.syncEngine) {
    StartEngine(a);
    started = true;
  }
  {
    std::lock_guard lock(mu_);
    active_ = a;
  }
  // The upload of past days belongs to a newly started engine; linking again while one runs does
  // not repeat it. The task holds its own copies of client and uid and so does not depend on
  // active_.
  if (started) {
    tasks_.Run("first_sync", [this, client = a.fbClient, uid = *uid] {
      cloud::RunFirstSync(&stopping_, client, syncStore_.get(), userID_, uid, fbDeviceID_,
                          timings_.sync);
    });
  }
  Logf("[firebase] linked uid=%s device=%s", uid->c_str(), fbDeviceID_.c_str());
  return Json{{"uid", *uid}, {"deviceID", fbDeviceID_}};
}

Json CloudLink::GetSyncStatus() const {
  Active a = Snapshot();
  Json j = {{"enabled", false},          {"firebaseUID", ""}, {"deviceID", fbDeviceID_},
            {"queuedItems", 0},          {"lastSync", ""},    {"mobileActive", false},
            {"configured", Configured()}};
  // Reports the link held in memory, not the stored setting. The error fields below are added only
  // with an engine, so a reader must expect them to be absent.
  if (!a.firebaseUID.empty()) {
    j["enabled"] = true;
    j["firebaseUID"] = a.firebaseUID;
  }
  if (a.syncEngine) {
    const cloud::SyncStatus s = a.syncEngine->Status();
    j["queuedItems"] = s.QueuedItems;
    j["lastSync"] = s.LastSync;
    j["mobileActive"] = s.MobileActive;
    // The last failure apart from the last success: "" while the last
    // cycle went through.
    j["lastError"] = s.Error;
    j["lastErrorAt"] = s.LastErrorAt;
  }
  return j;
}

Status CloudLink::DisableFirebaseSync() {
  if (!db_ || userID_.empty()) return Ok();
  Active old;
  {
    // The set is taken out under the lock but stopped after it is released, so other operations do
    // not wait for Stop and already find sync off.
    std::lock_guard lock(mu_);
    old = std::move(active_);
    // A moved-from string has no guaranteed content, so the set is reset explicitly to make
    // firebaseUID empty.
    active_ = Active{};
  }
  if (old.syncEngine) old.syncEngine->Stop();
  return storage::DisableFirebaseSync(*db_, userID_);
}

// Pairing is either free, being set up (busy without an answer), or waiting for the phone (busy
// with an answer). This method takes it through the first two steps; WatchPairing makes it free
// again.
Result<Json> CloudLink::StartPairing() {
  Active a = Snapshot();
  if (!db_ || a.firebaseUID.empty() || !a.fbClient) return Error{kNotEnabled};
  // One pairing at a time: while a code waits for the phone, asking again
  // shows the same code.
  {
    std::lock_guard lock(pairingMu_);
    if (pairingBusy_) {
      if (!pairingAnswer_) return Error{"pairing is being set up — try again in a moment"};
      Json again = *pairingAnswer_;
      const auto left =
          std::chrono::duration_cast<std::chrono::seconds>(pairingExpires_ - clock_.Now());
      // Only the seconds left are recomputed: a 300 s code asked for again after 40 s reports 260.
      // The floor of 0 covers a code that has expired before its watch has ended.
      again["expiresIn"] = std::max<int64_t>(0, left.count());
      return again;
    }
    pairingBusy_ = true;
  }
  // Frees the pairing on every early return below; keep is set once the watch task has taken over
  // that duty. The destructor locks pairingMu_, so a return must not still hold that lock when it
  // runs; the block-scoped locks below are released first.
  struct Unless {
    CloudLink* link;
    bool keep = false;
    ~Unless() {
      if (keep) return;
      std::lock_guard lock(link->pairingMu_);
      link->pairingBusy_ = false;
    }
  } release{this};
  const std::string token = cloud::NewPairingToken();
  if (token.empty()) return Error{"pairing token: no secure random source"};
  cloud::PairingQRContent content{token, a.firebaseUID, a.fbClient->ProjectID()};
  auto qr = cloud::GenerateQRCodeBase64(Json(content).dump(), 256);
  if (!qr) return qr.error();
  cloud::PairingClient pairing(a.fbClient);
  // The token document has to exist in the cloud before the code is shown, or a phone that scans
  // at once would find nothing to approve.
  if (auto st = pairing.CreatePairingToken(a.firebaseUID, token, fbDeviceID_,
                                           timings_.pairing_lifetime, Limit(milliseconds(8000)));
      !st)
    return Wrap("create pairing token", st.error());
  const TimePoint expires = clock_.Now() + timings_.pairing_lifetime;
  Json answer = {{"token", token},
                 {"qrBase64", *qr},
                 {"expiresAt", LocalRFC3339(expires)},
                 {"expiresIn", timings_.pairing_lifetime.count()}};
  {
    // Stored before the watch starts, because the watch clears it. In the other order a quickly
    // ended watch could be followed by the stale answer of a finished pairing.
    std::lock_guard lock(pairingMu_);
    pairingAnswer_ = answer;
    pairingExpires_ = expires;
  }
  const bool started = tasks_.Run("pairing_watch", [this, client = a.fbClient, uid = a.firebaseUID,
                                                    token] { WatchPairing(client, uid, token); });
  // Without a watch nothing would ever clear the answer, so it is dropped here; release then
  // clears the busy flag because keep is still false.
  if (!started) {
    std::lock_guard lock(pairingMu_);
    pairingAnswer_.reset();
    return Error{"pairing: the program is shutting down"};
  }
  release.keep = true;
  return answer;
}

// Runs as a task for the whole life of one code. The pairing is made free before the result is
// examined, so a refused or failed pairing does not block the next one.
void CloudLink::WatchPairing(std::shared_ptr<cloud::Client> client, std::string uid,
                             std::string token) {
  cloud::PairingClient pairing(client);
  std::string mobile, fcm, platform;
  bool approved = false;
  auto st = pairing.WatchPairingToken(
      uid, token, timings_.watch_limit, &stopping_,
      [&](const std::string& id, const std::string& push, const std::string& plat) {
        // The callback writes to locals of this method, so it may run only until WatchPairingToken
        // returns. The platform text comes from the phone and is cut to 32 characters.
        mobile = id, fcm = push, platform = plat.substr(0, 32);
        approved = true;
      },
      timings_.watch);
  {
    // The code is used up or gone: the next StartPairing makes a new one.
    std::lock_guard lock(pairingMu_);
    pairingBusy_ = false;
    pairingAnswer_.reset();
  }
  // The id arrives from outside, and a value such as ../../evil must not become part of a path.
  // Turning it into an error sends it through the same clean-up as an expired code.
  if (st && approved && !cloud::IsValidCloudID(mobile))
    st = Error{"refused device id from the phone (not a plain id)"};
  if (!st || !approved) {
    Logf("[pairing] watch ended: %s", st ? "not approved" : st.error().message.c_str());
    (void)pairing.DeletePairingToken(uid, token, Limit(milliseconds(5000)));
    return;
  }
  model::PairedDevice d;
  d.DeviceID = mobile;
  d.Type = "mobile";
  d.Platform = platform;
  d.FCMToken = fcm;
  d.PairedAt = clock_.Now();
  if (auto saved = storage::SavePairedDevice(*db_, d); !saved)
    Logf("[pairing] save device: %s", saved.error().message.c_str());
  // The device document is written before the token is deleted, and each call gets a fresh limit,
  // so a slow first call does not use up the second one's time.
  tasks_.Run("pairing_follow_up", [this, client, uid, token, mobile, platform, fcm] {
    cloud::PairingClient p(client);
    if (auto w =
            p.SaveDeviceToFirestore(uid, mobile, platform, fcm, Limit(timings_.follow_up_limit));
        !w)
      Logf("[pairing] save device to cloud: %s", w.error().message.c_str());
    (void)p.DeletePairingToken(uid, token, Limit(timings_.follow_up_limit));
  });
  // Sent after the local save, so a dashboard that reloads its list on this event can find the new
  // phone.
  if (emit_) emit_("sync:device_paired", Json{{"deviceId", mobile}, {"platform", platform}}.dump());
  Logf("[pairing] device paired: %s (%s)", mobile.c_str(), platform.c_str());
}

Json CloudLink::GetPairedDevices() const {
  Json list = Json::array();
  if (!db_) return list;
  auto devices = storage::LoadPairedDevices(*db_);
  if (!devices) {
    Logf("[pairing] LoadPairedDevices: %s", devices.error().message.c_str());
    return list;
  }
  for (const auto& d : *devices) {
    // A time that was not set is given as "". The push token itself stays here; the list tells
    // only whether there is one.
    list.push_back({{"deviceId", d.DeviceID},
                    {"platform", d.Platform},
                    {"displayName", d.DisplayName},
                    {"pairedAt", IsZero(d.PairedAt) ? "" : FormatRFC3339(d.PairedAt)},
                    {"lastSeen", IsZero(d.LastSeen) ? "" : FormatRFC3339(d.LastSeen)},
                    {"hasFcm", !d.FCMToken.empty()}});
  }
  return list;
}

// The id is checked before it reaches storage or the cloud. Ok means that the phone was removed
// locally; a failure of the cloud update is only logged.
Status CloudLink::UnpairDevice(const std::string& device_id) {
  if (auto st = cloud::CheckCloudID("device id", device_id); !st) return st;
  if (!db_) return Error{"app not ready"};
  if (auto st = storage::DeletePairedDevice(*db_, device_id); !st) return st;
  Active a = Snapshot();
  if (!a.firebaseUID.empty() && a.fbClient) {
    tasks_.Run("unpair_follow_up", [this, client = a.fbClient, uid = a.firebaseUID, device_id] {
      cloud::FirestoreClient store(client);
      if (auto st = store.UpsertProfile(uid, Json{{"_deleted_device", device_id}},
                                        Limit(milliseconds(5000)));
          !st)
        Logf("[pairing] unpair cloud update: %s", st.error().message.c_str());
    });
  }
  return Ok();
}

void CloudLink::FollowDay(const engine::HealthStatus& status, cloud::Engine& engine) {
  auto doc = DayDoc(status);
  if (!doc) return;
  std::optional<cloud::SessionDoc> finished;
  {
    std::lock_guard lock(dayMu_);
    if (!lastOfDay_ || doc->date == lastOfDay_->date) {
      // Statuses may arrive out of order; a day's counters only grow.
      lastOfDay_ = lastOfDay_ ? cloud::MaxMerge(*doc, *lastOfDay_) : *doc;
      return;
    }
    // Dates are written year first, so comparing the text compares the days: 2026-03-01 sorts
    // before 2026-03-02.
    if (doc->date < lastOfDay_->date) return;  // an older day's status, late
    finished = lastOfDay_;
    lastOfDay_ = doc;
  }
  // The finished day's last counters go to its own document before today's
  // (the next cycle drains the queue first); they may be minutes newer than
  // what its last cycle wrote.
  if (auto st = engine.FinishDay(*finished); !st)
    Logf("[sync] finish day %s: %s", finished->date.c_str(), st.error().message.c_str());
}

void CloudLink::updatePresence(const engine::HealthStatus& status) {
  Active a = Snapshot();
  if (!a.syncEngine || a.firebaseUID.empty() || !a.fbClient) return;
  // Comes before the in-flight test, so a tick whose presence update is skipped still counts
  // towards its day.
  FollowDay(status, *a.syncEngine);
  // One update at a time: a slow network never piles up tasks.
  if (presenceInFlight_.exchange(true)) return;
  cloud::PresenceData p;
  p.type = "desktop";
  p.platform = "linux";
  p.online = true;
  p.activity_score = status.ActivityScore;
  p.idle_sec = status.IdleSeconds;
  tasks_.Run("presence_update", [this, a, p] {
    cloud::RTDBClient rtdb(a.fbClient);
    if (auto st = rtdb.UpdatePresence(a.firebaseUID, fbDeviceID_, p, Limit(milliseconds(5000)));
        !st)
      Logf("[presence] update failed: %s", st.error().message.c_str());
    // Cleared after success and failure alike, otherwise one failed update would stop all later
    // ones.
    presenceInFlight_ = false;
  });
}

bool CloudLink::TrySendBreak(const engine::BreakAlert& alert, const std::string& title,
                             const std::string& body) {
  Active a = Snapshot();
  if (!a.notifRouter || !a.fcmClient || !db_) return false;
  // A push without words is no reminder: the desktop card takes it.
  if (TrimSpace(title).empty() || TrimSpace(body).empty()) {
    Logf("[fcm] break (%s) not pushed: no title or text", alert.Type.c_str());
    return false;
  }
  // Without a status the idle time is taken as 0, as if the user were at the desk.
  const auto status = status_ ? status_() : std::nullopt;
  const int idle = status ? status->IdleSeconds : 0;
  const cloud::RouteDecision decision = a.notifRouter->Decide(idle);
  if (decision == cloud::RouteDesktopOnly) return false;
  auto tokens = storage::GetFCMTokens(*db_);
  if (!tokens || tokens->empty()) return false;
  const TimePoint now = clock_.Now();
  // The id is built from type, date and hour, so the same kind of break gets a new id when the
  // hour changes.
  const std::string id = cloud::Router::NotifID(alert.Type, LocalDateString(now), LocalHour(now));
  bool handled = a.notifRouter->IsDuplicate(id);
  if (!handled) {
    cloud::BreakNotificationPayload p{alert.Type, alert.RiskLevel, alert.Action, alert.DurationSec,
                                      id,         alert.VariantID};
    // One deadline is shared by all phones: with 8000 ms, a first send that takes 3000 leaves the
    // next at most 5000.
    const auto deadline = SteadyClock::now() + timings_.push_deadline;
    int sent = 0;
    for (const auto& token : *tokens) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - SteadyClock::now());
      if (left <= milliseconds(0)) {
        Logf("[fcm] send break (%s): %s", alert.Type.c_str(), "deadline exceeded");
        break;
      }
      if (auto st = a.fcmClient->SendBreakNotification(token, p, title, body, Limit(left)); !st) {
        Logf("[fcm] send break (%s): %s", alert.Type.c_str(), st.error().message.c_str());
        continue;
      }
      ++sent;
    }
    // Marked after at least one phone was reached. If all sends fail, the id stays unmarked and a
    // later alert in the same hour can try again.
    if (sent > 0) {
      a.notifRouter->MarkSent(id);
      Logf("[fcm] break (%s) sent to %d mobile device(s)", alert.Type.c_str(), sent);
      handled = true;
    }
  }
  // The phone alone takes the alert only when a push really went out.
  return decision == cloud::RouteMobileOnly && handled;
}

void CloudLink::Shutdown() {
  // Closed first, so that calls under a Limit are cut short before the engine is stopped and the
  // tasks are waited for. The ten seconds are an upper bound on that wait.
  stopping_.Close();
  Active old;
  {
    std::lock_guard lock(mu_);
    old = active_;
  }
  if (old.syncEngine) old.syncEngine->Stop();
  tasks_.WaitIdle(std::chrono::seconds(10));
}

}  // namespace lumivane::app
