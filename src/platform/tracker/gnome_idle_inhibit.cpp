/*
 * Follows the session manager's InhibitedActions property and turns its idle flag into a
 * fullscreen answer. Opening subscribes to three signals on a bus thread and then takes one
 * blocking reading. Later signals start an asynchronous Get whose reply updates an atomic value,
 * so queries from other threads read memory and do not wait for the bus. The wrapper at the end
 * combines that value with an optional application probe. Callbacks hold a raw pointer to the
 * shared state, which is why teardown follows a fixed order.
 */
#include "platform/tracker/gnome_idle_inhibit.h"

#include <gio/gio.h>

#include <atomic>
#include <utility>

#include "common/log.h"
#include "platform/tracker/bus_thread.h"

namespace lumivane::platform {
namespace {

// Serves both as the bus name that calls are sent to and as the interface name that owns the
// property and the inhibitor signals.
constexpr char kManagerName[] = "org.gnome.SessionManager";
constexpr char kManagerPath[] = "/org/gnome/SessionManager";
constexpr char kPropertiesInterface[] = "org.freedesktop.DBus.Properties";

}  // namespace

struct GnomeIdleInhibit::Impl {
  GnomeIdleInhibitOptions options;
  std::unique_ptr<BusThread> bus;
  // Zero means not subscribed, which lets the destructor run after an Open that failed halfway.
  guint subscriptions[3] = {};
  std::atomic<uint32_t> inhibited{0};
  std::atomic<uint64_t> readings{0};
  bool failing = false;  // bus thread only: a failure is logged once per run

  // The thread is stopped first so that no callback runs during the unsubscribing, which in turn
  // still needs the connection. A null bus means Open failed before there was anything to undo.
  ~Impl() {
    if (!bus) return;
    bus->Stop();
    for (guint id : subscriptions)
      if (id) g_dbus_connection_signal_unsubscribe(bus->connection(), id);
    // Closes while every member is alive: a reading still pending
    // completes (with an error) as the connection closes.
    bus.reset();
  }

  // Returns a floating reference that the D-Bus call consumes, so each call needs a new one.
  static GVariant* GetArgs() { return g_variant_new("(ss)", kManagerName, "InhibitedActions"); }

  // Stores a Get reply; false when it carries no number.
  bool Store(GVariant* reply) {
    // A rejected reply leaves the previous value and the count untouched: after a failed reading
    // the last good answer stands.
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return false;
    g_autoptr(GVariant) value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The variant can box any type, and g_variant_get_uint32 is valid for this one alone.
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return false;
    // Stored before the count goes up, so a thread that sees the higher count also sees this value
    // or a newer one.
    inhibited = g_variant_get_uint32(value);
    ++readings;
    return true;
  }

  static void OnReply(GObject* source, GAsyncResult* result, gpointer user_data) {
    auto* self = static_cast<Impl*>(user_data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    // Returns before self is used. Other errors leave reply null, which Store turns into false.
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CLOSED)) return;  // shutting down
    if (self->Store(reply)) {
      if (self->failing) Log("[tracker] GNOME session inhibitors answer again");
      self->failing = false;
    } else if (!self->failing) {
      self->failing = true;
      Logf("[tracker] GNOME session inhibitors: %s", error ? error->message : "not a number");
    }
  }

  // On the bus thread: any announcement leads to a fresh reading from the
  // session manager itself. The reply arrives on the bus thread too; the
  // connection is closed only after that thread ended, so none outlives us.
  static void OnSignal(GDBusConnection* connection, const gchar*, const gchar*, const gchar*,
                       const gchar*, GVariant*, gpointer user_data) {
    auto* self = static_cast<Impl*>(user_data);
    // Asynchronous, so the bus thread stays free for further signals. The no-auto-start flag keeps
    // a mere query from launching a session manager.
    g_dbus_connection_call(connection, kManagerName, kManagerPath, kPropertiesInterface, "Get",
                           GetArgs(), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           static_cast<int>(self->options.call_timeout.count()), nullptr, OnReply,
                           self);
  }
};

GnomeIdleInhibit::GnomeIdleInhibit(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GnomeIdleInhibit::~GnomeIdleInhibit() = default;

Result<std::unique_ptr<GnomeIdleInhibit>> GnomeIdleInhibit::Open(
    const GnomeIdleInhibitOptions& options) {
  auto fail = [](const std::string& cause) { return Error{"gnome session inhibitors: " + cause}; };
  auto impl = std::make_unique<Impl>();
  // Stays valid when the pointer is moved into the result below, since the object itself does not
  // move. The callbacks rely on that address.
  Impl& d = *impl;
  // Copied because later readings still need the timeout after the caller's options are gone.
  d.options = options;
  auto bus = BusThread::Open(options.bus_address);
  if (!bus) return fail(bus.error().message);
  d.bus = std::move(bus).value();

  // Subscribed before the first reading: a change in between is not lost.
  d.bus->OnBusContext([&d] {
    // GDBus delivers a signal in the context that was the thread default when subscribing, so
    // these calls have to be made on the bus context.
    GDBusConnection* c = d.bus->connection();
    // The last string filters on the first signal argument, the interface whose properties
    // changed, so changes to other interfaces cause no reading.
    d.subscriptions[0] = g_dbus_connection_signal_subscribe(
        c, nullptr, kPropertiesInterface, "PropertiesChanged", kManagerPath, kManagerName,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::OnSignal, &d, nullptr);
    d.subscriptions[1] = g_dbus_connection_signal_subscribe(
        c, nullptr, kManagerName, "InhibitorAdded", kManagerPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        Impl::OnSignal, &d, nullptr);
    d.subscriptions[2] = g_dbus_connection_signal_subscribe(
        c, nullptr, kManagerName, "InhibitorRemoved", kManagerPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, Impl::OnSignal, &d, nullptr);
  });

  g_autoptr(GError) error = nullptr;
  // Runs on the caller's thread and blocks for at most the call timeout, two seconds by default.
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      d.bus->connection(), kManagerName, kManagerPath, kPropertiesInterface, "Get", Impl::GetArgs(),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      static_cast<int>(options.call_timeout.count()), nullptr, &error);
  // Returning here destroys impl, which stops the thread and removes the subscriptions already
  // made.
  if (!reply) return fail(error ? error->message : "no reply");
  if (!d.Store(reply)) return fail("InhibitedActions is not a number");
  // The constructor is private, so std::make_unique cannot be used.
  return std::unique_ptr<GnomeIdleInhibit>(new GnomeIdleInhibit(std::move(impl)));
}

// Tests one bit: 12 (suspend and idle) & 8 gives 8, inhibited; 5 (logout and suspend) & 8 gives 0,
// not inhibited.
bool GnomeIdleInhibit::IdleInhibited() const { return (impl_->inhibited.load() & kIdle) != 0; }

uint64_t GnomeIdleInhibit::Readings() const { return impl_->readings.load(); }

IdleInhibitHoldsLikeFullscreen::IdleInhibitHoldsLikeFullscreen(
    std::shared_ptr<AppProbe> app, std::shared_ptr<GnomeIdleInhibit> inhibit)
    : app_(std::move(app)), inhibit_(std::move(inhibit)) {}

const char* IdleInhibitHoldsLikeFullscreen::lv_activeAppName() {
  return app_ ? app_->lv_activeAppName() : "";
}

const char* IdleInhibitHoldsLikeFullscreen::lv_activeAppBundle() {
  return app_ ? app_->lv_activeAppBundle() : "";
}

// A fullscreen window settles the answer without asking about inhibitors. Either part may be null
// and then counts as no, and a nonzero probe result becomes 1.
int IdleInhibitHoldsLikeFullscreen::lv_isFullscreen() {
  if (app_ && app_->lv_isFullscreen()) return 1;
  return inhibit_ && inhibit_->IdleInhibited() ? 1 : 0;
}

}  // namespace lumivane::platform
