#include "platform/shell/instance_claim.h"

#include <gio/gio.h>

#include <cstdlib>

#include "common/log.h"

namespace lumivane::platform {

bool ClaimFirstInstance(GApplication* app, const std::string& id,
                        std::optional<SingleInstanceLock>& lock) {
  if (g_application_get_dbus_connection(app) == nullptr) {
    // No session bus: the name cannot guard the instance; a lock file does.
    auto taken = SingleInstanceLock::TryAcquire(id);
    if (!taken) {
      Logf("[window] %s; running without a single-instance guard", taken.error().message.c_str());
      return true;
    }
    if (!taken->has_value()) {
      Log("[window] another instance is already running");
      return false;
    }
    lock = std::move(**taken);
    return true;
  }
  if (g_application_get_is_remote(app)) {
    // Running a remote instance activates the first one (which shows its
    // window) and returns.
    g_application_run(app, 0, nullptr);
    Log("[window] another instance is running; asked it to show its window");
    return false;
  }
  return true;
}

bool AskRunningInstanceToShow(const std::string& id) {
  // Without a named bus, GIO would start one of its own (autolaunch): the
  // usual start decides what to do then.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0' || !g_application_id_is_valid(id.c_str()))
    return false;
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return false;
  // GApplication's object path: the name with '.' as '/' and '-' as '_'.
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  // What GTK passes along so the window may take the focus the launch was
  // given.
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
  if (const char* startup = std::getenv("DESKTOP_STARTUP_ID");
      startup != nullptr && *startup != '\0') {
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id",
                          g_variant_new_string(startup));
  }
  if (const char* token = std::getenv("XDG_ACTIVATION_TOKEN"); token != nullptr && *token != '\0') {
    g_variant_builder_add(&platform_data, "{sv}", "activation-token", g_variant_new_string(token));
  }
  g_autoptr(GVariant) reply =
      g_dbus_connection_call_sync(bus, id.c_str(), path.c_str(), "org.freedesktop.Application",
                                  "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
  if (reply == nullptr) return false;
  Log("[window] another instance is running; asked it to show its window");
  return true;
}

}  // namespace lumivane::platform
