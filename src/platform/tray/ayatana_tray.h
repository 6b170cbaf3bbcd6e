#pragma once

// The status-bar item on Linux desktops: a StatusNotifierItem through
// libayatana-appindicator3, with its menu exported over com.canonical.dbusmenu.
// Work runs on the default GLib main context, which the program's main loop
// must run; every call may come from any thread.

#include <memory>
#include <string>

#include "platform/tray/tray_indicator.h"

namespace lumivane::platform {

struct AyatanaTrayConfig {
  // The item's id on the bus ("lumivane", "lumivane-dev").
  std::string id = "lumivane";
  // Where the icon file is written for the host to read. Empty: a private
  // folder in the user's runtime folder (else the cache folder).
  std::string icon_dir;
};

std::shared_ptr<TrayIndicator> NewAyatanaTray(AyatanaTrayConfig config = {});

}  // namespace lumivane::platform
