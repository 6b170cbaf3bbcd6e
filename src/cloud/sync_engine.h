#pragma once

// The sync engine: keeps today's counters mirrored in the cloud (never
// lowering a cloud count), drains the local queue of writes that failed
// earlier, and polls the paired phone's presence. One run task does a cycle
// every 5 minutes and a presence poll every 30 seconds; everything else
// reads under the engine's lock from any thread.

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
};

struct SyncStatus {
  bool Enabled = false;
  std::string LastSync;  // RFC 3339 local time with offset; "" when never
  int QueuedItems = 0;
  std::string Error;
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
  // Stops and waits for the run task (no-op when not running).
  void Stop();
  SyncStatus Status() const;
  // One cycle on the caller's thread. Error: "sync engine not enabled", or
  // the cycle's error text.
  ::lumivane::Status ForceSync();
  // The newest phone presence is less than 30 seconds old.
  bool MobileActive() const;
  // Seconds since the newest phone activity; -1 when there is none.
  int64_t MobileSinceSec() const;

  // One cycle: queue, then today's session. Sets lastSync or lastError.
  ::lumivane::Status syncCycle();
  // Reads every presence record of the uid; keeps the old map on failure.
  void pollPresence();

 private:
  void Run(Signal* stop);
  ::lumivane::Status processQueue();
  ::lumivane::Status syncTodaySession();
  ::lumivane::Status WriteMerged(const SessionDoc& local, milliseconds limit);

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
  std::map<std::string, PresenceData> lastMobilePresence_;
  std::unique_ptr<Signal> stopCh_;
  std::thread runTask_;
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
