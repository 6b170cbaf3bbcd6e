#pragma once

// Pairing tokens and device records in the document store.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/firestore_client.h"
#include "common/concurrency.h"

namespace lumivane::cloud {

// A new pairing token: 16 lower-case hex characters from the system's secure
// random source.
std::string NewPairingToken();

class PairingClient {
 public:
  struct WatchTimings {
    milliseconds poll_interval{2000};
    milliseconds poll_limit{5000};
  };
  using OnApproved = std::function<void(const std::string& mobile_device_id,
                                        const std::string& fcm_token, const std::string& platform)>;

  explicit PairingClient(std::shared_ptr<Client> client) : store_(std::move(client)) {}

  // Writes the token "pending" with created_at now and expires_at now +
  // lifetime.
  Status CreatePairingToken(const std::string& uid, const std::string& token,
                            const std::string& desktop_device_id, std::chrono::seconds lifetime,
                            CallLimit limit = kDefaultCallLimit);
  Result<std::optional<PairingToken>> GetPairingToken(const std::string& uid,
                                                      const std::string& token,
                                                      CallLimit limit = kDefaultCallLimit);
  // The approved token; nullopt while nothing has happened yet; the error
  // "pairing token expired" once it has expired. An expired token is never
  // taken as approved, whatever the phone wrote after its expiry.
  Result<std::optional<PairingToken>> PollPairingToken(const std::string& uid,
                                                       const std::string& token,
                                                       CallLimit limit = kDefaultCallLimit);
  // Polls until approval (calls on_approved and succeeds), cancellation
  // ("pairing cancelled"), a polling error (returned), or the timeout
  // ("pairing timeout: token not approved within 5m0s").
  Status WatchPairingToken(const std::string& uid, const std::string& token,
                           std::chrono::milliseconds timeout, Signal* cancel,
                           const OnApproved& on_approved, WatchTimings timings);
  Status DeletePairingToken(const std::string& uid, const std::string& token,
                            CallLimit limit = kDefaultCallLimit);
  // Writes users/{uid}/devices/{id}: type "mobile", platform, push token,
  // paired_at and last_seen now.
  Status SaveDeviceToFirestore(const std::string& uid, const std::string& mobile_device_id,
                               const std::string& platform, const std::string& fcm_token,
                               CallLimit limit = kDefaultCallLimit);

  // "5m0s", "310ms", "1h2m3s" — durations as the watcher reports them.
  static std::string DurationText(std::chrono::milliseconds d);

 private:
  FirestoreClient store_;
};

}  // namespace lumivane::cloud
