/*
 * Turns three D-Bus signals into one onAway call: the screen saver turning on, logind locking the
 * session, and the session ceasing to be active. The constructor connects to both buses and
 * subscribes, and the static handlers get the Impl as their user data. Each bus is optional, and
 * the logind signals also need a session path. onAway can run more than once for one absence, for
 * example on a lock followed by the screen saver.
 */
#include "notify/session_watch.h"

#include <gio/gio.h>
#include <unistd.h>

#include <string>

namespace lumivane::notify {

struct SessionWatch::Impl {
  std::function<void()> onAway;
  GDBusConnection* session = nullptr;
  GDBusConnection* system = nullptr;
  guint screensaver_sub = 0;
  guint lock_sub = 0;
  guint active_sub = 0;

  static void OnScreenSaver(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar*, GVariant* params, gpointer self) {
    gboolean active = FALSE;
    // The type is checked first because g_variant_get requires a matching format. On any other
    // payload active stays FALSE and the signal is ignored, as it is when the saver turns off.
    if (g_variant_is_of_type(params, G_VARIANT_TYPE("(b)"))) g_variant_get(params, "(b)", &active);
    if (active) static_cast<Impl*>(self)->onAway();
  }

  static void OnLock(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant*, gpointer self) {
    static_cast<Impl*>(self)->onAway();
  }

  static void OnProperties(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* params, gpointer self) {
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)"))) return;
    const gchar* iface = nullptr;
    GVariant* changed = nullptr;
    // "&s" borrows the text from params, while "@a{sv}" hands out a new reference that must be
    // released below. The null skips the list of invalidated names.
    g_variant_get(params, "(&s@a{sv}@as)", &iface, &changed, nullptr);
    gboolean active = TRUE;
    // A change to some other property leaves Active out of the dictionary; the lookup then fails
    // and nothing is reported.
    if (g_strcmp0(iface, "org.freedesktop.login1.Session") == 0 &&
        g_variant_lookup(changed, "Active", "b", &active) && !active) {
      static_cast<Impl*>(self)->onAway();
    }
    g_variant_unref(changed);
  }

  // Our logind session's object path, or empty when we have none.
  std::string SessionPath() {
    GError* err = nullptr;
    // Blocks the constructing thread for up to 2000 ms. A failure, such as this process belonging
    // to no session, yields an empty path.
    GVariant* reply = g_dbus_connection_call_sync(
        system, "org.freedesktop.login1", "/org/freedesktop/login1",
        "org.freedesktop.login1.Manager", "GetSessionByPID",
        g_variant_new("(u)", static_cast<guint32>(getpid())), G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (!reply) {
      g_clear_error(&err);
      return {};
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // Copied before the unref, since path points into the reply.
    std::string out = path ? path : "";
    g_variant_unref(reply);
    return out;
  }
};

SessionWatch::SessionWatch(std::function<void()> onAway) : impl_(std::make_unique<Impl>()) {
  impl_->onAway = std::move(onAway);
  // Anyone on the session bus may claim the screen saver turned on; the
  // worst it can do is close the cards early, each reporting code 2.
  impl_->session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (impl_->session) {
    impl_->screensaver_sub = g_dbus_connection_signal_subscribe(
        impl_->session, nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnScreenSaver, impl_.get(), nullptr);
  }
  impl_->system = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (impl_->system) {
    std::string path = impl_->SessionPath();
    // The path limits both subscriptions to our own session. A null path would match every
    // session's signals, so without one nothing is subscribed.
    if (!path.empty()) {
      impl_->lock_sub = g_dbus_connection_signal_subscribe(
          impl_->system, "org.freedesktop.login1", "org.freedesktop.login1.Session", "Lock",
          path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnLock, impl_.get(), nullptr);
      impl_->active_sub = g_dbus_connection_signal_subscribe(
          impl_->system, "org.freedesktop.login1", "org.freedesktop.DBus.Properties",
          "PropertiesChanged", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &Impl::OnProperties,
          impl_.get(), nullptr);
    }
  }
}

// The handlers hold a raw pointer to the Impl, so they are unsubscribed before it is freed. An id
// of 0 means that subscription was never made.
SessionWatch::~SessionWatch() {
  if (impl_->session) {
    if (impl_->screensaver_sub) {
      g_dbus_connection_signal_unsubscribe(impl_->session, impl_->screensaver_sub);
    }
    g_object_unref(impl_->session);
  }
  if (impl_->system) {
    if (impl_->lock_sub) g_dbus_connection_signal_unsubscribe(impl_->system, impl_->lock_sub);
    if (impl_->active_sub) g_dbus_connection_signal_unsubscribe(impl_->system, impl_->active_sub);
    g_object_unref(impl_->system);
  }
}

}  // namespace lumivane::notify
