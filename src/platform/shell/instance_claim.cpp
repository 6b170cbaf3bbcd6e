#include "platform/shell/instance_claim.h"

#include <gio/gio.h>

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

}  // namespace lumivane::platform
