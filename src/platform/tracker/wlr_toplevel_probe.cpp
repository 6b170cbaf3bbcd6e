#include "platform/tracker/wlr_toplevel_probe.h"

#include <wayland-client.h>

#include <atomic>
#include <list>
#include <mutex>

#include "common/log.h"
#include "common/utf8.h"
#include "platform/tracker/desktop_entries.h"
#include "platform/tracker/wayland_client.h"
#include "platform/tracker/x11_probes.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace lumivane::platform {
namespace {

constexpr size_t kMaxAppId = 255;  // bytes kept of an app id

std::string AppIdField(const char* text) {
  std::string s = SanitizeUtf8(text ? text : "");
  if (s.size() > kMaxAppId) s.resize(kMaxAppId);
  return SanitizeUtf8(s);  // a cut may have split a character
}

struct ToplevelState {
  std::string app_id;
  bool activated = false;
  bool fullscreen = false;
};

}  // namespace

struct WlrToplevelProbe::Impl {
  struct Toplevel {
    Impl* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    ToplevelState pending, current;
    uint64_t activated_at = 0;  // order of activation, to break ties
  };

  std::unique_ptr<WaylandClient> client;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;

  // Event thread only (the opening thread before it starts).
  std::list<Toplevel> toplevels;
  uint64_t activations = 0;
  DesktopEntryIndex desktop_entries;

  mutable std::mutex mu;  // guards the front application
  std::string name, app_id;
  bool fullscreen = false;
  std::atomic<uint64_t> updates{0};

  // Tracker side: the buffers the lv_ probes return.
  char name_buffer[512] = {};
  char bundle_buffer[256] = {};

  ~Impl() {
    if (client) client->Stop();
    for (Toplevel& t : toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    if (manager) zwlr_foreign_toplevel_manager_v1_destroy(manager);
    if (client) wl_display_flush(client->display());
  }

  // Publishes the activated toplevel (the most recently activated one if the
  // compositor reports several), or none.
  void Publish() {
    const Toplevel* front = nullptr;
    for (const Toplevel& t : toplevels)
      if (t.current.activated && (!front || t.activated_at > front->activated_at)) front = &t;
    std::string front_name, front_id;
    bool front_fullscreen = false;
    if (front) {
      front_id = front->current.app_id;
      front_name = front_id.empty() ? "" : desktop_entries.NameFor(front_id, front_id);
      if (front_name.empty()) front_name = front_id;
      front_fullscreen = front->current.fullscreen;
    }
    std::lock_guard lock(mu);
    name = std::move(front_name);
    app_id = std::move(front_id);
    fullscreen = front_fullscreen;
  }

  static Toplevel& Of(void* data) { return *static_cast<Toplevel*>(data); }

  static void OnTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void OnAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
    Of(data).pending.app_id = AppIdField(app_id);
  }
  static void OnOutputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void OnOutputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void OnState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    Toplevel& t = Of(data);
    t.pending.activated = false;
    t.pending.fullscreen = false;
    const auto* begin = static_cast<const uint32_t*>(states->data);
    const size_t count = states->size / sizeof(uint32_t);
    for (size_t i = 0; i < count; ++i) {
      if (begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t.pending.activated = true;
      if (begin[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN) t.pending.fullscreen = true;
    }
  }
  static void OnDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
    Toplevel& t = Of(data);
    if (t.pending.activated && !t.current.activated) t.activated_at = ++t.owner->activations;
    t.current = t.pending;
    t.owner->Publish();
    ++t.owner->updates;
  }
  static void OnClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
    Impl* self = Of(data).owner;
    zwlr_foreign_toplevel_handle_v1_destroy(handle);
    self->toplevels.remove_if([handle](const Toplevel& t) { return t.handle == handle; });
    self->Publish();
    ++self->updates;
  }
  static void OnParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

  static void OnToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                         zwlr_foreign_toplevel_handle_v1* handle) {
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        OnTitle, OnAppId, OnOutputEnter, OnOutputLeave, OnState, OnDone, OnClosed, OnParent};
    auto* self = static_cast<Impl*>(data);
    Toplevel& t = self->toplevels.emplace_back();
    t.owner = self;
    t.handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, &t);
  }
  static void OnFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<Impl*>(data);
    // The compositor destroyed the manager: no more news, so no application.
    zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->manager = nullptr;
    for (Toplevel& t : self->toplevels) zwlr_foreign_toplevel_handle_v1_destroy(t.handle);
    self->toplevels.clear();
    self->Publish();
    Log("[tracker] wayland toplevels: the compositor stopped reporting windows");
  }

  void OnLost(const std::string& cause) {
    Logf("[tracker] wayland toplevels: %s", cause.c_str());
    std::lock_guard lock(mu);
    name.clear();
    app_id.clear();
    fullscreen = false;
  }
};

WlrToplevelProbe::WlrToplevelProbe(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WlrToplevelProbe::~WlrToplevelProbe() = default;

Result<std::unique_ptr<WlrToplevelProbe>> WlrToplevelProbe::Open(
    const WlrToplevelOptions& options) {
  auto fail = [](const std::string& cause) { return Error{"wayland toplevels: " + cause}; };
  auto connected = WaylandClient::Connect(options.display);
  if (!connected) return fail(connected.error().message);
  auto impl = std::make_unique<Impl>();
  Impl& d = *impl;
  d.client = std::move(connected).value();
  const WaylandClient::Global* global =
      d.client->Find(zwlr_foreign_toplevel_manager_v1_interface.name);
  if (!global) return fail("the compositor does not offer wlr-foreign-toplevel-management");
  static const zwlr_foreign_toplevel_manager_v1_listener listener = {Impl::OnToplevel,
                                                                     Impl::OnFinished};
  // Version 2 adds the fullscreen state; version 3's parent event is unused.
  d.manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
      d.client->Bind(*global, &zwlr_foreign_toplevel_manager_v1_interface, 3));
  zwlr_foreign_toplevel_manager_v1_add_listener(d.manager, &listener, &d);
  // The first roundtrip brings the toplevels, the second their details.
  if (!d.client->Roundtrip() || !d.client->Roundtrip())
    return fail("the connection broke while listing windows");
  Impl* raw = impl.get();
  d.client->StartDispatching([raw](const std::string& cause) { raw->OnLost(cause); });
  return std::unique_ptr<WlrToplevelProbe>(new WlrToplevelProbe(std::move(impl)));
}

const char* WlrToplevelProbe::lv_activeAppName() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->name, impl_->name_buffer, sizeof impl_->name_buffer);
  return impl_->name_buffer;
}

const char* WlrToplevelProbe::lv_activeAppBundle() {
  std::lock_guard lock(impl_->mu);
  CopyToBuffer(impl_->app_id, impl_->bundle_buffer, sizeof impl_->bundle_buffer);
  return impl_->bundle_buffer;
}

int WlrToplevelProbe::lv_isFullscreen() {
  std::lock_guard lock(impl_->mu);
  return impl_->fullscreen ? 1 : 0;
}

uint64_t WlrToplevelProbe::Updates() const { return impl_->updates.load(); }

}  // namespace lumivane::platform
