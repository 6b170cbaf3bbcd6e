#pragma once

// The application's cloud operations: link the desktop to the user's cloud
// account, turn sync on at start-up and off on request, pair a phone by QR
// code, list and remove paired phones, publish the desktop's presence after
// every tick, and push break alerts to the paired phones.
//
// Nothing here talks to the cloud unless a service-account key was given;
// without one every operation refuses and the rest of the program runs as
// before. The key stays in this process: it is never logged and never
// handed to a child.
//
// Operations may be called from any thread. Cloud writes that follow a local
// change run on this object's own tasks and never undo the local change.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/cloud_sync_store.h"
#include "app/flow_seams.h"
#include "cloud/pairing_client.h"
#include "cloud/sync_engine.h"
#include "common/concurrency.h"
#include "common/tasks.h"
#include "engine/records.h"

namespace lumivane::cloud {
class AuthService;
class Client;
class FCMClient;
}  // namespace lumivane::cloud

namespace lumivane::storage {
class DB;
}

namespace lumivane::app {

struct CloudLinkTimings {
  std::chrono::seconds pairing_lifetime{300};
  std::chrono::milliseconds watch_limit{300000};
  cloud::PairingClient::WatchTimings watch;
  cloud::SyncTimings sync;
  std::chrono::milliseconds push_deadline{8000};
  std::chrono::milliseconds follow_up_limit{8000};
};

class CloudLink final : public PhonePush {
 public:
  struct Deps {
    const Clock* clock = nullptr;
    storage::DB* db = nullptr;  // null: running without storage
    std::string user_id;
    std::string service_account_json;  // "" = the cloud is not configured
    // The engine's current status (nullopt without an engine).
    std::function<std::optional<engine::HealthStatus>()> status;
    // Sends an event with a JSON payload to the dashboard.
    std::function<void(const std::string& name, const std::string& json)> emit;
    CloudLinkTimings timings;
  };

  explicit CloudLink(Deps deps);
  ~CloudLink() override;
  CloudLink(const CloudLink&) = delete;
  CloudLink& operator=(const CloudLink&) = delete;

  // Start-up: turns sync on when it was enabled and a uid is stored.
  void initFirebaseIfEnabled();
  // {uid, deviceID}; errors "app not ready", "firebase not configured on
  // this build", "firebase: invalid service account", "firebase: <check>",
  // "save firebase uid: ...".
  Result<nlohmann::json> LinkFirebaseUID(const std::string& id_token);
  // {enabled, firebaseUID, deviceID, queuedItems, lastSync, mobileActive,
  // configured}, and with a running engine lastError (of the last cycle,
  // "" when it went through) and lastErrorAt (when a cycle last failed).
  nlohmann::json GetSyncStatus() const;
  Status DisableFirebaseSync();
  // {token, qrBase64, expiresAt, expiresIn}. One pairing at a time: while a
  // code waits for the phone, the same answer (with the seconds left).
  Result<nlohmann::json> StartPairing();
  nlohmann::json GetPairedDevices() const;
  Status UnpairDevice(const std::string& device_id);
  // After every tick: the desktop's presence, on a background task. The
  // tick's counters are followed too: when the date moves on, the finished
  // day's last counters are queued for its own document.
  void updatePresence(const engine::HealthStatus& status);
  // The break push: true only when the phone alone takes the alert and a
  // push went out (now or earlier this hour).
  bool TrySendBreak(const engine::BreakAlert& alert, const std::string& title,
                    const std::string& body) override;

  // Stops the sync engine, ends pairing watches, aborts the cloud requests
  // in flight and waits for the tasks: it never waits for the network.
  void Shutdown();

  const std::string& deviceID() const { return fbDeviceID_; }
  bool Configured() const;

 private:
  // The cloud objects of one linked account, replaced as a whole.
  struct Active {
    std::shared_ptr<cloud::Client> fbClient;
    std::shared_ptr<cloud::AuthService> fbAuth;
    std::string firebaseUID;
    std::shared_ptr<cloud::Engine> syncEngine;
    std::shared_ptr<cloud::FCMClient> fcmClient;
    std::shared_ptr<cloud::Router> notifRouter;
  };
  Active Snapshot() const;
  // A call limit of timeout from now that Shutdown cuts short.
  cloud::CallLimit Limit(std::chrono::milliseconds timeout) const;
  void StartEngine(Active& a);
  std::optional<cloud::SessionDoc> SessionSnapshot() const;
  // The status's counters as the document of its date (none before the
  // first tick).
  std::optional<cloud::SessionDoc> DayDoc(const engine::HealthStatus& s) const;
  void FollowDay(const engine::HealthStatus& status, cloud::Engine& engine);
  void WatchPairing(std::shared_ptr<cloud::Client> client, std::string uid, std::string token);

  const Clock& clock_;
  storage::DB* const db_;
  // The sync engine's view of db_ (null without storage).
  const std::unique_ptr<StorageSyncStore> syncStore_;
  const std::string userID_;
  const std::string serviceAccount_;
  const std::function<std::optional<engine::HealthStatus>()> status_;
  const std::function<void(const std::string&, const std::string&)> emit_;
  const CloudLinkTimings timings_;
  const std::string fbDeviceID_;

  mutable std::mutex mu_;
  Active active_;
  std::atomic<bool> presenceInFlight_{false};
  std::mutex pairingMu_;
  bool pairingBusy_ = false;                     // a pairing is set up or waits
  std::optional<nlohmann::json> pairingAnswer_;  // its answer, once made
  TimePoint pairingExpires_{};
  std::mutex dayMu_;
  // The newest counters seen of the day the ticks are on.
  std::optional<cloud::SessionDoc> lastOfDay_;
  Signal stopping_;
  TaskGroup tasks_;
};

}  // namespace lumivane::app
