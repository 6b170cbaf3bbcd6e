/*
 * Turns the idled and resumed events of one armed Wayland idle notification into an idle time that
 * callers read without touching the connection. Open connects, binds the seat and one notifier,
 * adds the listener, does a roundtrip and only then starts the dispatch thread. From then on the
 * event handlers update a flag and a time mark under a mutex; lv_idleSeconds computes from these,
 * and lv_waitForInput sleeps on a condition variable until the computed value is low enough, the
 * connection breaks or someone interrupts.
 */
#include "platform/tracker/wayland_idle_probe.h"

#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/concurrency.h"
#include "common/log.h"
#include "ext-idle-notify-v1-client-protocol.h"
#include "idle-client-protocol.h"
#include "platform/tracker/wayland_client.h"

namespace lumivane::platform {

// The listeners and the lost callback hold a raw pointer to this object, so it must keep its
// address until the dispatch thread has ended.
struct WaylandIdleProbe::Impl {
  WaylandIdleOptions options;
  WaylandIdleProtocol protocol = WaylandIdleProtocol::kExtIdleNotify;
  std::unique_ptr<WaylandClient> client;
  wl_seat* seat = nullptr;
  ext_idle_notifier_v1* notifier = nullptr;
  ext_idle_notification_v1* notification = nullptr;
  org_kde_kwin_idle* kde_idle = nullptr;
  org_kde_kwin_idle_timeout* kde_timeout = nullptr;

  mutable std::mutex mu;  // guards the state below
  std::condition_variable changed;
  bool idled = false;
  // Idled: when the last input was. Active: when the activity began (the
  // resume, or the arming).
  SteadyClock::time_point mark{};
  bool lost = false;
  bool interrupt = false;
  std::atomic<uint64_t> resumes{0};

  // Stop comes first, so that no handler runs while the proxies, the mutex and the condition
  // variable go away. The null checks cover an Open that failed halfway. The client, as a member,
  // outlives this body and so the proxies; the flush sends their queued destroy requests.
  ~Impl() {
    if (client) client->Stop();
    if (notification) ext_idle_notification_v1_destroy(notification);
    if (notifier) ext_idle_notifier_v1_destroy(notifier);
    if (kde_timeout) org_kde_kwin_idle_timeout_release(kde_timeout);
    if (kde_idle) org_kde_kwin_idle_destroy(kde_idle);
    if (seat) wl_seat_destroy(seat);
    if (client) wl_display_flush(client->display());
  }

  void OnIdled() {
    std::lock_guard lock(mu);
    idled = true;
    // With a timeout of 100 ms, an event at 5.000 s puts the mark at 4.900 s, so the reading
    // starts at 0.1 and grows.
    mark = SteadyClock::now() - options.timeout;
  }
  void OnResumed() {
    {
      std::lock_guard lock(mu);
      idled = false;
      mark = SteadyClock::now();
    }
    // Counted after the state changed, so whoever sees the new count also reads the new mark.
    ++resumes;
    changed.notify_all();
  }
  void OnLost(const std::string& cause) {
    Logf("[tracker] wayland idle time: %s", cause.c_str());
    {
      std::lock_guard lock(mu);
      // Never cleared: each later wait returns -1 at once.
      lost = true;
    }
    changed.notify_all();
  }

  // Caller holds mu.
  double SecondsLocked(SteadyClock::time_point now) const {
    double since = std::chrono::duration<double>(now - mark).count();
    // lv_idleSeconds takes its time before the lock, so a resume in between can put the mark later
    // than now.
    if (since < 0) since = 0;
    if (idled) return since;
    // With a timeout of 100 ms, 40 ms after a resume reads 0.04 and 3 s after it reads 0.1, since
    // no idled event means input came within the timeout.
    return std::min(since, std::chrono::duration<double>(options.timeout).count());
  }

  static void ExtIdled(void* data, ext_idle_notification_v1*) {
    static_cast<Impl*>(data)->OnIdled();
  }
  static void ExtResumed(void* data, ext_idle_notification_v1*) {
    static_cast<Impl*>(data)->OnResumed();
  }
  static void KdeIdle(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<Impl*>(data)->OnIdled();
  }
  static void KdeResumed(void* data, org_kde_kwin_idle_timeout*) {
    static_cast<Impl*>(data)->OnResumed();
  }
};

WaylandIdleProbe::WaylandIdleProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandIdleProbe::~WaylandIdleProbe() = default;

Result<std::unique_ptr<WaylandIdleProbe>> WaylandIdleProbe::Open(
    const WaylandIdleOptions& options) {
  auto fail = [](const std::string& cause) { return Error{"wayland idle time: " + cause}; };
  auto connected = WaylandClient::Connect(options.display);
  if (!connected) return fail(connected.error().message);
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.options = options;
  // Zero or less must not reach the unsigned cast below, where -1 would become 4294967295 ms.
  if (d.options.timeout < std::chrono::milliseconds(1))
    d.options.timeout = std::chrono::milliseconds(1);
  d.client = std::move(connected).value();

  const WaylandClient::Global* seat = d.client->Find(wl_seat_interface.name);
  const WaylandClient::Global* ext = d.client->Find(ext_idle_notifier_v1_interface.name);
  const WaylandClient::Global* kde = d.client->Find(org_kde_kwin_idle_interface.name);
  if (!ext && !kde)
    return fail("the compositor offers neither ext-idle-notify-v1 nor org_kde_kwin_idle");
  if (!seat) return fail("the compositor has no seat");
  d.seat = static_cast<wl_seat*>(d.client->Bind(*seat, &wl_seat_interface, 1));

  const auto timeout_ms = static_cast<uint32_t>(d.options.timeout.count());
  {
    std::lock_guard lock(d.mu);
    d.mark = SteadyClock::now();  // active since the arming
  }
  // The newer protocol first: compositors may drop the old one.
  if (ext) {
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const ext_idle_notification_v1_listener listener = {Impl::ExtIdled, Impl::ExtResumed};
    d.protocol = WaylandIdleProtocol::kExtIdleNotify;
    d.notifier = static_cast<ext_idle_notifier_v1*>(
        d.client->Bind(*ext, &ext_idle_notifier_v1_interface, 1));
    d.notification = ext_idle_notifier_v1_get_idle_notification(d.notifier, timeout_ms, d.seat);
    ext_idle_notification_v1_add_listener(d.notification, &listener, &d);
  } else {
    static const org_kde_kwin_idle_timeout_listener listener = {Impl::KdeIdle, Impl::KdeResumed};
    d.protocol = WaylandIdleProtocol::kKdeIdle;
    d.kde_idle =
        static_cast<org_kde_kwin_idle*>(d.client->Bind(*kde, &org_kde_kwin_idle_interface, 1));
    d.kde_timeout = org_kde_kwin_idle_get_idle_timeout(d.kde_idle, d.seat, timeout_ms);
    org_kde_kwin_idle_timeout_add_listener(d.kde_timeout, &listener, &d);
  }
  // The listener is already in place, so an event that arrives during this roundtrip is handled,
  // on the opening thread.
  if (!d.client->Roundtrip()) return fail("the compositor refused the idle notification");
  Impl* raw = impl.get();
  d.client->StartDispatching([raw](const std::string& cause) { raw->OnLost(cause); });
  return std::unique_ptr<WaylandIdleProbe>(new WaylandIdleProbe(std::move(impl)));
}

WaylandIdleProtocol WaylandIdleProbe::protocol() const { return impl_->protocol; }

double WaylandIdleProbe::lv_idleSeconds() {
  const auto now = SteadyClock::now();
  std::lock_guard lock(impl_->mu);
  return impl_->SecondsLocked(now);
}

int WaylandIdleProbe::lv_waitForInput(int64_t idle_ms,
                                      std::chrono::steady_clock::time_point deadline) {
  Impl& d = *impl_;
  std::unique_lock lock(d.mu);
  bool input = false;
  // The condition is tested before sleeping: with idle_ms 250 and a timeout of 100 ms, an active
  // user reads at most 100 and the call returns 1 at once. While idled the reading only grows,
  // until a resume resets it to about 0.
  d.changed.wait_until(lock, deadline, [&] {
    input = d.SecondsLocked(SteadyClock::now()) * 1000 < static_cast<double>(idle_ms);
    return input || d.interrupt || d.lost;
  });
  if (d.lost) return -1;
  // Taking the flag clears it, so one interrupt ends one wait, even one that starts later. It wins
  // over input seen at the same time; a passed deadline also gives 0.
  if (std::exchange(d.interrupt, false)) return 0;
  return input ? 1 : 0;
}

void WaylandIdleProbe::lv_interruptWait() {
  {
    // Set under the mutex, so a waiter between its test and its sleep cannot miss the wakeup.
    std::lock_guard lock(impl_->mu);
    impl_->interrupt = true;
  }
  impl_->changed.notify_all();
}

uint64_t WaylandIdleProbe::Resumes() const { return impl_->resumes.load(); }

}  // namespace lumivane::platform
