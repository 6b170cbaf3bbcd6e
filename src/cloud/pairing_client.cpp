#include "cloud/pairing_client.h"

#include <openssl/rand.h>

#include "common/time_util.h"

namespace lumivane::cloud {

std::string NewPairingToken() {
  unsigned char bytes[8] = {};
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

Status PairingClient::CreatePairingToken(const std::string& uid, const std::string& token,
                                         const std::string& desktop_device_id,
                                         std::chrono::seconds lifetime, CallLimit limit) {
  if (!store_.client().Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("pairing token", token); !st) return st;
  const TimePoint now = store_.client().clock().Now();
  PairingToken t;
  t.token = token;
  t.desktop_device_id = desktop_device_id;
  t.status = "pending";
  t.created_at = FormatRFC3339(now);
  t.expires_at = FormatRFC3339(now + lifetime);
  return store_.patch(PairingTokenPath(uid, token), nlohmann::json(t), limit);
}

Result<std::optional<PairingToken>> PairingClient::GetPairingToken(const std::string& uid,
                                                                   const std::string& token,
                                                                   CallLimit limit) {
  if (!store_.client().Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st.error();
  if (auto st = CheckCloudID("pairing token", token); !st) return st.error();
  auto doc = store_.get(PairingTokenPath(uid, token), limit);
  if (!doc) return doc.error();
  if (!*doc) return std::optional<PairingToken>();
  return std::optional<PairingToken>((*doc)->get<PairingToken>());
}

Result<std::optional<PairingToken>> PairingClient::PollPairingToken(const std::string& uid,
                                                                    const std::string& token,
                                                                    CallLimit limit) {
  auto got = GetPairingToken(uid, token, limit);
  if (!got) return got.error();
  if (!*got) return std::optional<PairingToken>();
  const PairingToken& t = **got;
  if (auto exp = ParseRFC3339(t.expires_at); exp && *exp < store_.client().clock().Now())
    return Error{"pairing token expired"};
  if (t.status == "approved" && !t.mobile_device_id.empty()) return got;
  return std::optional<PairingToken>();
}

Status PairingClient::WatchPairingToken(const std::string& uid, const std::string& token,
                                        std::chrono::milliseconds timeout, Signal* cancel,
                                        const OnApproved& on_approved, WatchTimings timings) {
  const auto deadline = SteadyClock::now() + timeout;
  Signal never;
  Signal* stop = cancel ? cancel : &never;
  for (;;) {
    if (stop->IsClosed()) return Error{"pairing cancelled"};
    auto polled =
        PollPairingToken(uid, token, CallLimit(SteadyClock::now() + timings.poll_limit, stop));
    if (!polled && stop->IsClosed()) return Error{"pairing cancelled"};
    if (!polled) return polled.error();
    if (*polled) {
      const PairingToken& t = **polled;
      if (on_approved) on_approved(t.mobile_device_id, t.fcm_token, t.platform);
      return Ok();
    }
    const auto next = std::min(deadline, SteadyClock::now() + timings.poll_interval);
    if (stop->WaitUntil(next)) return Error{"pairing cancelled"};
    if (SteadyClock::now() >= deadline)
      return Error{"pairing timeout: token not approved within " + DurationText(timeout)};
  }
}

Status PairingClient::DeletePairingToken(const std::string& uid, const std::string& token,
                                         CallLimit limit) {
  if (!store_.client().Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("pairing token", token); !st) return st;
  return store_.remove(PairingTokenPath(uid, token), limit);
}

Status PairingClient::SaveDeviceToFirestore(const std::string& uid,
                                            const std::string& mobile_device_id,
                                            const std::string& platform,
                                            const std::string& fcm_token, CallLimit limit) {
  if (!store_.client().Enabled()) return Error{kNotConfigured};
  if (auto st = CheckCloudID("uid", uid); !st) return st;
  if (auto st = CheckCloudID("device id", mobile_device_id); !st) return st;
  const std::string now = FormatRFC3339(store_.client().clock().Now());
  nlohmann::json record = {
      {"device_id", mobile_device_id}, {"type", "mobile"}, {"platform", platform},
      {"fcm_token", fcm_token},        {"paired_at", now}, {"last_seen", now}};
  return store_.patch(DevicePath(uid, mobile_device_id), record, limit);
}

std::string PairingClient::DurationText(std::chrono::milliseconds d) {
  using namespace std::chrono;
  if (d < seconds(1)) return std::to_string(d.count()) + "ms";
  std::string out;
  auto h = duration_cast<hours>(d);
  d -= h;
  auto m = duration_cast<minutes>(d);
  d -= m;
  const double s = static_cast<double>(d.count()) / 1000.0;
  if (h.count() > 0) out += std::to_string(h.count()) + "h";
  if (h.count() > 0 || m.count() > 0) out += std::to_string(m.count()) + "m";
  char buf[32];
  if (d.count() % 1000 == 0)
    std::snprintf(buf, sizeof buf, "%llds", static_cast<long long>(d.count() / 1000));
  else
    std::snprintf(buf, sizeof buf, "%gs", s);
  return out + buf;
}

}  // namespace lumivane::cloud
