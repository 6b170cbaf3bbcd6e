#include "cloud/sync_engine.h"

#include <openssl/sha.h>

#include <algorithm>

#include "common/log.h"
#include "common/time_util.h"

namespace lumivane::cloud {
namespace {

constexpr int kMaxRetries = 3;
constexpr int kQueueBatch = 50;

int64_t UnixSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

nlohmann::json ToJson(const SyncStatus& s) {
  nlohmann::json j = {{"enabled", s.Enabled}};
  if (!s.LastSync.empty()) j["lastSync"] = s.LastSync;
  j["queuedItems"] = s.QueuedItems;
  if (!s.Error.empty()) j["error"] = s.Error;
  j["mobileActive"] = s.MobileActive;
  return j;
}

SessionDoc MaxMerge(const SessionDoc& local, const SessionDoc& cloud) {
  SessionDoc out = local;
  out.stand_count = std::max(local.stand_count, cloud.stand_count);
  out.eye_break_count = std::max(local.eye_break_count, cloud.eye_break_count);
  out.water_count = std::max(local.water_count, cloud.water_count);
  out.total_work_seconds = std::max(local.total_work_seconds, cloud.total_work_seconds);
  out.water_streak_days = std::max(local.water_streak_days, cloud.water_streak_days);
  return out;
}

Engine::Engine(std::shared_ptr<Client> client, SyncStore* store, std::string uid,
               std::string device_id, SnapshotFn snapshot, SyncTimings timings)
    : enabled_(client && client->Enabled() && !uid.empty()),
      firebaseUID_(std::move(uid)),
      deviceID_(std::move(device_id)),
      store_(store),
      fbClient_(client),
      firestoreClient_(client),
      rtdbClient_(client),
      snapshotFn_(std::move(snapshot)),
      timings_(timings) {}

Engine::~Engine() { Stop(); }

void Engine::Start() {
  if (!enabled_) return;
  std::lock_guard start(startMu_);
  {
    std::unique_lock lock(mu_);
    if (stopCh_) return;
    stopCh_ = std::make_unique<Signal>();
  }
  Signal* stop = stopCh_.get();
  runTask_ = std::thread([this, stop] { Run(stop); });
  Logf("[sync] engine started (uid=%s device=%s)", firebaseUID_.c_str(), deviceID_.c_str());
}

void Engine::Stop() {
  std::lock_guard start(startMu_);
  {
    std::shared_lock lock(mu_);
    if (!stopCh_) return;
    stopCh_->Close();
  }
  if (runTask_.joinable()) runTask_.join();
  {
    std::unique_lock lock(mu_);
    stopCh_.reset();
  }
  Log("[sync] engine stopped");
}

void Engine::Run(Signal* stop) {
  (void)syncCycle();
  auto next_cycle = SteadyClock::now() + timings_.cycle;
  auto next_poll = SteadyClock::now() + timings_.presence_poll;
  while (!stop->IsClosed()) {
    if (stop->WaitUntil(std::min(next_cycle, next_poll))) break;
    const auto now = SteadyClock::now();
    if (now >= next_poll) {
      pollPresence();
      next_poll = SteadyClock::now() + timings_.presence_poll;
    }
    if (now >= next_cycle) {
      (void)syncCycle();
      next_cycle = SteadyClock::now() + timings_.cycle;
    }
  }
}

void Engine::pollPresence() {
  auto got = rtdbClient_.GetAllPresence(firebaseUID_, timings_.presence_limit);
  if (!got) return;
  std::unique_lock lock(mu_);
  lastMobilePresence_ = std::move(*got);
}

int64_t Engine::MobileSinceSec() const {
  const int64_t now = UnixSeconds(fbClient_ ? fbClient_->clock().Now() : WallClock::now());
  std::shared_lock lock(mu_);
  int64_t best = -1;
  for (const auto& [id, p] : lastMobilePresence_) {
    if (p.type != "mobile" || p.last_active_at <= 0) continue;
    const int64_t age = std::max<int64_t>(0, now - p.last_active_at);
    if (best < 0 || age < best) best = age;
  }
  return best;
}

bool Engine::MobileActive() const {
  const int64_t age = MobileSinceSec();
  return age >= 0 && age < 30;
}

SyncStatus Engine::Status() const {
  SyncStatus s;
  s.Enabled = enabled_;
  {
    std::shared_lock lock(mu_);
    if (!IsZero(lastSync_)) s.LastSync = LocalRFC3339(lastSync_);
    s.Error = lastError_;
  }
  s.QueuedItems = store_ ? store_->QueueLength() : 0;
  s.MobileActive = MobileActive();
  return s;
}

::lumivane::Status Engine::ForceSync() {
  if (!enabled_) return Error{"sync engine not enabled"};
  return syncCycle();
}

::lumivane::Status Engine::syncCycle() {
  auto fail = [this](const char* step, const Error& e) -> ::lumivane::Status {
    Logf("[sync] %s: %s", step, e.message.c_str());
    std::unique_lock lock(mu_);
    lastError_ = e.message;
    return e;
  };
  if (auto st = processQueue(); !st) return fail("processQueue", st.error());
  if (auto st = syncTodaySession(); !st) return fail("syncTodaySession", st.error());
  std::unique_lock lock(mu_);
  lastSync_ = fbClient_->clock().Now();
  lastError_.clear();
  return Ok();
}

::lumivane::Status Engine::WriteMerged(const SessionDoc& local, milliseconds limit) {
  auto cloud = firestoreClient_.GetSession(firebaseUID_, local.date, limit);
  if (!cloud) return Wrap("GetSession", cloud.error());
  const SessionDoc merged = *cloud ? MaxMerge(local, **cloud) : local;
  if (auto st = firestoreClient_.UpsertSession(firebaseUID_, local.date, merged, limit); !st)
    return Wrap("UpsertSession", st.error());
  return Ok();
}

::lumivane::Status Engine::processQueue() {
  if (!store_) return Ok();
  if (auto st = store_->PruneFailedItems(kMaxRetries); !st)
    Logf("[sync] prune failed items: %s", st.error().message.c_str());
  auto items = store_->DequeueAll(kQueueBatch);
  if (!items) return items.error();
  for (const auto& item : *items) {
    ::lumivane::Status st = Ok();
    auto payload = nlohmann::json::parse(item.payload, nullptr, false);
    if (!payload.is_object()) {
      st = Error{"decode payload: invalid JSON object"};
    } else if (item.collection == kSessionsCollection) {
      // A replayed day never lowers what the cloud already holds.
      st = WriteMerged(payload.get<SessionDoc>(), timings_.item_limit);
    } else {
      st = firestoreClient_.UpsertProfile(firebaseUID_, payload, timings_.item_limit);
    }
    if (st) {
      if (auto del = store_->DeleteQueueItem(item.id); !del)
        Logf("[sync] delete queue item %lld: %s", static_cast<long long>(item.id),
             del.error().message.c_str());
      continue;
    }
    Logf("[sync] queue item %lld (%s) failed (retry %d): %s", static_cast<long long>(item.id),
         item.collection.c_str(), item.retry_count, st.error().message.c_str());
    if (auto inc = store_->IncrementRetry(item.id, st.error().message); !inc)
      Logf("[sync] increment retry %lld: %s", static_cast<long long>(item.id),
           inc.error().message.c_str());
  }
  return Ok();
}

::lumivane::Status Engine::syncTodaySession() {
  if (!snapshotFn_ || !store_) return Ok();
  std::optional<SessionDoc> snap = snapshotFn_();
  if (!snap) return Ok();
  auto enqueue = [&]() -> ::lumivane::Status {
    return store_->EnqueueSync("upsert", kSessionsCollection, SessionPath(firebaseUID_, snap->date),
                               nlohmann::json(*snap).dump());
  };
  auto cloud = firestoreClient_.GetSession(firebaseUID_, snap->date, timings_.item_limit);
  if (!cloud) {
    Logf("[sync] GetSession failed (will queue): %s", cloud.error().message.c_str());
    if (auto q = enqueue(); !q)
      return Error{"GetSession: " + cloud.error().message +
                   "; queue fallback: " + q.error().message};
    return Ok();
  }
  const SessionDoc merged = *cloud ? MaxMerge(*snap, **cloud) : *snap;
  if (auto st =
          firestoreClient_.UpsertSession(firebaseUID_, snap->date, merged, timings_.item_limit);
      !st) {
    Logf("[sync] UpsertSession failed (will queue): %s", st.error().message.c_str());
    if (auto q = enqueue(); !q)
      return Error{"UpsertSession: " + st.error().message +
                   "; queue fallback: " + q.error().message};
  }
  return Ok();
}

void RunFirstSync(Signal* cancel, std::shared_ptr<Client> client, SyncStore* store,
                  const std::string& user_id, const std::string& uid, const std::string& device_id,
                  SyncTimings timings) {
  if (!client || !client->Enabled() || uid.empty() || !store) return;
  Logf("[sync] first sync: starting upload for uid=%s", uid.c_str());
  auto days = store->LoadRecentDays(user_id, 30);
  if (!days) {
    Logf("[sync] first sync sessions: %s", days.error().message.c_str());
    Log("[sync] first sync: complete");
    return;
  }
  FirestoreClient firestore(client);
  int uploaded = 0;
  int position = 0;
  for (const auto& day : *days) {
    if (cancel && cancel->IsClosed()) break;
    ++position;
    SessionDoc doc;
    doc.date = day.date;
    doc.stand_count = day.movement_breaks;
    doc.eye_break_count = day.eye_breaks;
    doc.water_count = day.water;
    doc.total_work_seconds = static_cast<int64_t>(day.active_minutes) * 60;
    doc.water_streak_days = 0;
    doc.device_id = device_id;
    // The same max-merge as the regular sync: an upload never lowers a day
    // another device or an earlier run already counted higher.
    ::lumivane::Status st = Ok();
    auto cloud = firestore.GetSession(uid, doc.date, timings.first_sync_limit);
    if (!cloud)
      st = Wrap("GetSession", cloud.error());
    else
      st = firestore.UpsertSession(uid, doc.date, *cloud ? MaxMerge(doc, **cloud) : doc,
                                   timings.first_sync_limit);
    if (!st) {
      Logf("[sync] first sync: skip %s: %s", doc.date.c_str(), st.error().message.c_str());
      continue;
    }
    ++uploaded;
    if (position % 10 == 0) {
      if (cancel ? cancel->WaitFor(timings.first_sync_pause)
                 : (std::this_thread::sleep_for(timings.first_sync_pause), false))
        break;
    }
  }
  Logf("[sync] first sync: uploaded %d/%zu sessions", uploaded, days->size());
  Log("[sync] first sync: complete");
}

RouteDecision Router::Decide(int idle_seconds) const {
  if (!engine_ || !engine_->enabled()) return RouteDesktopOnly;
  const int64_t age = engine_->MobileSinceSec();
  if (age >= 0 && age <= 29) return idle_seconds < 60 ? RouteBoth : RouteMobileOnly;
  return RouteDesktopOnly;
}

std::string Router::NotifID(const std::string& break_type, const std::string& date, int hour) {
  const std::string text = break_type + ":" + date + ":" + std::to_string(hour);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 6; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

bool Router::IsDuplicate(const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = recent_.find(id);
  return it != recent_.end() && clock_.Now() - it->second < minutes(55);
}

void Router::MarkSent(const std::string& id) {
  std::lock_guard lock(mu_);
  const TimePoint now = clock_.Now();
  recent_[id] = now;
  for (auto it = recent_.begin(); it != recent_.end();) {
    if (now - it->second > minutes(55))
      it = recent_.erase(it);
    else
      ++it;
  }
}

}  // namespace lumivane::cloud
