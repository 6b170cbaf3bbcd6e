#pragma once

// The sync engine: keeps today's counters mirrored in the cloud (never
// lowering a cloud count), drains the local queue of writes that failed
// earlier, and polls the paired phone's presence. One run task does a cycle
// every 5 minutes, another a presence poll every 30 seconds, so a cycle stuck
// on a slow network never holds back the phone's presence; everything else
// reads under the engine's lock from any thread. Stop aborts the requests in
// flight: it never waits for the network.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <thread>

#include "cloud/firestore_client.h"
#include "cloud/records.h"
#include "cloud/rtdb_client.h"
#include "cloud/sync_store.h"
#include "common/concurrency.h"

namespace lumivane::cloud {

struct SyncTimings {
  Duration cycle = minutes(5);
  Duration presence_poll = seconds(30);
  milliseconds item_limit{10000};  // each queue item and each session call
  milliseconds presence_limit{5000};
  milliseconds force_limit{15000};
  milliseconds first_sync_limit{8000};
  milliseconds first_sync_pause{100};
  // A queued write that failed waits retry_base before its next try,
  // doubling with each failure up to retry_max (on the client's clock).
  Duration retry_base = minutes(1);
  Duration retry_max = hours(1);
};

// The queue holds at most this many writes; beyond it, writes superseded by
// a newer one for the same document go first, then other than day counters.
// A day's newest counters are never dropped.
inline constexpr int kQueueCap = 500;

struct SyncStatus {
  bool Enabled = false;
  std::string LastSync;  // RFC 3339 local time with offset; "" when never
  int QueuedItems = 0;
  std::string Error;
  // When the last cycle that failed ended (RFC 3339 local); "" when none.
  // Kept after a later success, so the two times can be told apart.
  std::string LastErrorAt;
  bool MobileActive = false;
};
nlohmann::json ToJson(const SyncStatus& s);

// The queue collection of day counters; any other means a profile update.
inline constexpr const char kSessionsCollection[] = "health/sessions";

// Each counter the larger of local and cloud.
SessionDoc MaxMerge(const SessionDoc& local, const SessionDoc& cloud);

class Engine {
 public:
  using SnapshotFn = std::function<std::optional<SessionDoc>()>;

  // Enabled only when the client is enabled and uid is set. `store` (null:
  // no queue, no session sync) must outlive the engine.
  Engine(std::shared_ptr<Client> client, SyncStore* store, std::string uid, std::string device_id,
         SnapshotFn snapshot, SyncTimings timings = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  bool enabled() const { return enabled_; }
  const std::string& uid() const { return firebaseUID_; }

  // Starts the run task (no-op when disabled or running).
  void Start();
  // Stops and waits for the run tasks (no-op when not running). Requests in
  // flight, a running ForceSync's included, are aborted.
  void Stop();
  SyncStatus Status() const;
  // One cycle on the caller's thread, within the 15-second force limit.
  // Error: "sync engine not enabled", or the cycle's error text ("time limit
  // reached" when the limit cut it short, "sync stopped" after Stop).
  ::lumivane::Status ForceSync();
  // The newest phone presence is less than 30 seconds old.
  bool MobileActive() const;
  // Seconds since the newest phone activity; -1 when there is none.
  int64_t MobileSinceSec() const;

  // A finished day's last counters: queued for that day's document, which
  // the next cycle writes (max-merged) before today's. Error: the queue's.
  ::lumivane::Status FinishDay(const SessionDoc& last);

  // One cycle: queue, then today's session. Sets lastSync or lastError.
  // Each request has the item limit; `limit` bounds the whole cycle and its
  // cancel signal aborts it.
  ::lumivane::Status syncCycle(const CallLimit& limit = CallLimit(SteadyClock::time_point::max(),
                                                                  nullptr));
  // Reads every presence record of the uid; keeps the old map on failure.
  void pollPresence(const Signal* cancel = nullptr);

 private:
  void RunCycles(Signal* stop);
  void RunPresence(Signal* stop);
  ::lumivane::Status processQueue(const CallLimit& limit);
  // Queues a day's counters as the one write for its document: merged with
  // (and replacing) what is queued for it already.
  ::lumivane::Status QueueSession(const SessionDoc& doc);
  void TrimQueue();
  ::lumivane::Status syncTodaySession(const CallLimit& limit);
  ::lumivane::Status WriteMerged(const SessionDoc& local, const CallLimit& limit);

  const bool enabled_;
  const std::string firebaseUID_;
  const std::string deviceID_;
  SyncStore* const store_;
  std::shared_ptr<Client> fbClient_;
  FirestoreClient firestoreClient_;
  RTDBClient rtdbClient_;
  const SnapshotFn snapshotFn_;
  const SyncTimings timings_;

  mutable std::shared_mutex mu_;
  TimePoint lastSync_{};
  std::string lastError_;
  TimePoint lastErrorAt_{};
  std::map<std::string, PresenceData> lastMobilePresence_;
  // Serialises changes to the queue's set of items.
  std::mutex queueMu_;
  // Failed queue items and when each may be tried again (under mu_).
  std::map<int64_t, TimePoint> retryAt_;
  // Shared with a running ForceSync, which may outlast Stop by a moment.
  std::shared_ptr<Signal> stopCh_;
  std::thread runTask_;
  std::thread presenceTask_;
  std::mutex startMu_;
};

// Uploads the last 30 days of local statistics (max-merged with what the
// cloud holds). Runs on the caller's thread; `cancel` stops it early.
void RunFirstSync(Signal* cancel, std::shared_ptr<Client> client, SyncStore* store,
                  const std::string& user_id, const std::string& uid, const std::string& device_id,
                  SyncTimings timings = {});

// Where each break alert goes, and which pushes were already sent this hour.
enum RouteDecision { RouteDesktopOnly = 0, RouteMobileOnly = 1, RouteBoth = 2 };

class Router {
 public:
  Router(const Engine* engine, const Clock& clock) : engine_(engine), clock_(clock) {}

  RouteDecision Decide(int idle_seconds) const;
  // 12 hex characters of SHA-256 over "type:date:hour".
  static std::string NotifID(const std::string& break_type, const std::string& date, int hour);
  bool IsDuplicate(const std::string& id);
  void MarkSent(const std::string& id);

 private:
  const Engine* engine_;
  const Clock& clock_;
  std::mutex mu_;
  std::map<std::string, TimePoint> recent_;
};

}  // namespace lumivane::cloud
