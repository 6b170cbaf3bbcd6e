#include "cloud/sync_engine.h"

#include <openssl/sha.h>

#include <algorithm>
#include <functional>

#include "common/log.h"
#include "common/time_util.h"

namespace lumivane::cloud {
namespace {

// Items tried per cycle, and how much of the queue is read at once.
constexpr int kQueueBatch = 50;
constexpr int kQueueScan = 2 * kQueueCap;

Duration Backoff(const SyncTimings& t, int failures) {
  Duration wait = t.retry_base;
  for (int i = 1; i < failures && wait < t.retry_max; ++i) wait *= 2;
  return std::min(wait, t.retry_max);
}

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
  std::shared_ptr<Signal> stop;
  {
    std::unique_lock lock(mu_);
    if (stopCh_) return;
    stopCh_ = std::make_shared<Signal>();
    stop = stopCh_;
  }
  runTask_ = std::thread([this, stop] { RunCycles(stop.get()); });
  presenceTask_ = std::thread([this, stop] { RunPresence(stop.get()); });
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
  if (presenceTask_.joinable()) presenceTask_.join();
  {
    std::unique_lock lock(mu_);
    stopCh_.reset();
  }
  Log("[sync] engine stopped");
}

void Engine::RunCycles(Signal* stop) {
  const CallLimit forever(SteadyClock::time_point::max(), stop);
  (void)syncCycle(forever);
  while (!stop->IsClosed()) {
    if (stop->WaitFor(timings_.cycle)) break;
    (void)syncCycle(forever);
  }
}

void Engine::RunPresence(Signal* stop) {
  while (!stop->WaitFor(timings_.presence_poll)) pollPresence(stop);
}

void Engine::pollPresence(const Signal* cancel) {
  auto got = rtdbClient_.GetAllPresence(
      firebaseUID_, CallLimit(SteadyClock::now() + timings_.presence_limit, cancel));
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
    if (!IsZero(lastErrorAt_)) s.LastErrorAt = LocalRFC3339(lastErrorAt_);
  }
  s.QueuedItems = store_ ? store_->QueueLength() : 0;
  s.MobileActive = MobileActive();
  return s;
}

::lumivane::Status Engine::ForceSync() {
  if (!enabled_) return Error{"sync engine not enabled"};
  std::shared_ptr<Signal> stop;
  {
    std::shared_lock lock(mu_);
    stop = stopCh_;
  }
  return syncCycle(CallLimit(SteadyClock::now() + timings_.force_limit, stop.get()));
}

namespace {

// Why a cycle ended early: the engine stops, or the cycle's time is up.
Error CutShort(const CallLimit& limit) {
  return Error{limit.Cancelled() ? "sync stopped" : "time limit reached"};
}

}  // namespace

::lumivane::Status Engine::syncCycle(const CallLimit& limit) {
  auto fail = [this](const char* step, const Error& e) -> ::lumivane::Status {
    Logf("[sync] %s: %s", step, e.message.c_str());
    const TimePoint now = fbClient_->clock().Now();
    std::unique_lock lock(mu_);
    lastError_ = e.message;
    lastErrorAt_ = now;
    return e;
  };
  if (auto st = processQueue(limit); !st) return fail("processQueue", st.error());
  if (auto st = syncTodaySession(limit); !st) return fail("syncTodaySession", st.error());
  std::unique_lock lock(mu_);
  lastSync_ = fbClient_->clock().Now();
  lastError_.clear();
  return Ok();
}

::lumivane::Status Engine::FinishDay(const SessionDoc& last) {
  if (!enabled_ || !store_) return Ok();
  return QueueSession(last);
}

::lumivane::Status Engine::QueueSession(const SessionDoc& doc) {
  std::lock_guard queue(queueMu_);
  const std::string path = SessionPath(firebaseUID_, doc.date);
  SessionDoc newest = doc;
  std::vector<int64_t> superseded;
  if (auto items = store_->DequeueAll(kQueueScan)) {
    for (const auto& item : *items) {
      if (item.collection != kSessionsCollection || item.doc_path != path) continue;
      auto payload = nlohmann::json::parse(item.payload, nullptr, false);
      if (payload.is_object()) newest = MaxMerge(newest, payload.get<SessionDoc>());
      superseded.push_back(item.id);
    }
  }
  if (auto st =
          store_->EnqueueSync("upsert", kSessionsCollection, path, nlohmann::json(newest).dump());
      !st)
    return st;
  // Only once the newest is stored do the older ones go.
  for (int64_t id : superseded) {
    if (auto del = store_->DeleteQueueItem(id); !del)
      Logf("[sync] delete superseded queue item %lld: %s", static_cast<long long>(id),
           del.error().message.c_str());
    std::unique_lock lock(mu_);
    retryAt_.erase(id);
  }
  TrimQueue();
  return Ok();
}

void Engine::TrimQueue() {
  int excess = store_->QueueLength() - kQueueCap;
  if (excess <= 0) return;
  auto items = store_->DequeueAll(kQueueScan);
  if (!items) return;
  std::map<std::string, int64_t> newest;  // per session document
  for (const auto& item : *items)
    if (item.collection == kSessionsCollection) newest[item.doc_path] = item.id;
  auto superseded = [&](const QueuedWrite& item) {
    return item.collection == kSessionsCollection && newest[item.doc_path] != item.id;
  };
  auto other = [](const QueuedWrite& item) { return item.collection != kSessionsCollection; };
  for (const auto& droppable : {std::function<bool(const QueuedWrite&)>(superseded),
                                std::function<bool(const QueuedWrite&)>(other)}) {
    for (const auto& item : *items) {
      if (excess <= 0) return;
      if (!droppable(item)) continue;
      if (auto del = store_->DeleteQueueItem(item.id); !del) continue;
      Logf("[sync] queue full: dropped item %lld (%s)", static_cast<long long>(item.id),
           item.collection.c_str());
      --excess;
    }
  }
  Logf("[sync] queue holds %d writes above its cap of %d, all days' last counts: kept", excess,
       kQueueCap);
}

::lumivane::Status Engine::WriteMerged(const SessionDoc& local, const CallLimit& limit) {
  auto cloud = firestoreClient_.GetSession(firebaseUID_, local.date, limit);
  if (!cloud) return Wrap("GetSession", cloud.error());
  const SessionDoc merged = *cloud ? MaxMerge(local, **cloud) : local;
  if (auto st = firestoreClient_.UpsertSession(firebaseUID_, local.date, merged, limit); !st)
    return Wrap("UpsertSession", st.error());
  return Ok();
}

::lumivane::Status Engine::processQueue(const CallLimit& limit) {
  if (!store_) return Ok();
  auto items = store_->DequeueAll(kQueueScan);
  if (!items) return items.error();
  const TimePoint now = fbClient_->clock().Now();
  int tried = 0;
  for (const auto& item : *items) {
    if (limit.Over()) return CutShort(limit);
    {
      std::shared_lock lock(mu_);
      auto due = retryAt_.find(item.id);
      if (due != retryAt_.end() && now < due->second) continue;  // backing off
    }
    if (tried++ >= kQueueBatch) break;
    ::lumivane::Status st = Ok();
    auto payload = nlohmann::json::parse(item.payload, nullptr, false);
    const CallLimit item_limit = limit.Within(timings_.item_limit);
    if (!payload.is_object()) {
      // It can never be sent; kept, it would be tried forever.
      Logf("[sync] queue item %lld (%s) dropped: decode payload: invalid JSON object",
           static_cast<long long>(item.id), item.collection.c_str());
      (void)store_->DeleteQueueItem(item.id);
      continue;
    }
    if (item.collection == kSessionsCollection) {
      // A replayed day never lowers what the cloud already holds.
      st = WriteMerged(payload.get<SessionDoc>(), item_limit);
    } else {
      st = firestoreClient_.UpsertProfile(firebaseUID_, payload, item_limit);
    }
    if (st) {
      if (auto del = store_->DeleteQueueItem(item.id); !del)
        Logf("[sync] delete queue item %lld: %s", static_cast<long long>(item.id),
             del.error().message.c_str());
      std::unique_lock lock(mu_);
      retryAt_.erase(item.id);
      continue;
    }
    // An attempt cut short by a stop or the cycle's limit says nothing about
    // the item: it is not counted.
    if (limit.Over()) return CutShort(limit);
    Logf("[sync] queue item %lld (%s) failed (retry %d): %s", static_cast<long long>(item.id),
         item.collection.c_str(), item.retry_count, st.error().message.c_str());
    if (auto inc = store_->IncrementRetry(item.id, st.error().message); !inc)
      Logf("[sync] increment retry %lld: %s", static_cast<long long>(item.id),
           inc.error().message.c_str());
    // Kept however often it fails: a day's last counts are never dropped.
    std::unique_lock lock(mu_);
    retryAt_[item.id] = now + Backoff(timings_, item.retry_count + 1);
  }
  return Ok();
}

::lumivane::Status Engine::syncTodaySession(const CallLimit& limit) {
  if (!snapshotFn_ || !store_) return Ok();
  std::optional<SessionDoc> snap = snapshotFn_();
  if (!snap) return Ok();
  auto enqueue = [&]() -> ::lumivane::Status { return QueueSession(*snap); };
  // Cut short, the snapshot still goes to the queue: nothing is lost.
  auto queue_cut_short = [&]() -> ::lumivane::Status {
    if (auto q = enqueue(); !q)
      Logf("[sync] queue after %s: %s", CutShort(limit).message.c_str(), q.error().message.c_str());
    return CutShort(limit);
  };
  const CallLimit item_limit = limit.Within(timings_.item_limit);
  auto cloud = firestoreClient_.GetSession(firebaseUID_, snap->date, item_limit);
  if (!cloud) {
    if (limit.Over()) return queue_cut_short();
    Logf("[sync] GetSession failed (will queue): %s", cloud.error().message.c_str());
    if (auto q = enqueue(); !q)
      return Error{"GetSession: " + cloud.error().message +
                   "; queue fallback: " + q.error().message};
    return Ok();
  }
  const SessionDoc merged = *cloud ? MaxMerge(*snap, **cloud) : *snap;
  if (auto st = firestoreClient_.UpsertSession(firebaseUID_, snap->date, merged, item_limit); !st) {
    if (limit.Over()) return queue_cut_short();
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
    const CallLimit limit(SteadyClock::now() + timings.first_sync_limit, cancel);
    auto cloud = firestore.GetSession(uid, doc.date, limit);
    if (!cloud)
      st = Wrap("GetSession", cloud.error());
    else
      st = firestore.UpsertSession(uid, doc.date, *cloud ? MaxMerge(doc, **cloud) : doc, limit);
    if (!st && cancel && cancel->IsClosed()) break;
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
