#pragma once

#include <string>

namespace lumivane::cloud {

// "desktop_win_" + the first 4 bytes, in lower-case hex, of SHA-256 over
// the host name trimmed and lower-cased ("unknown" when empty). Peers parse
// this form, so it keeps its prefix on every platform.
std::string DesktopDeviceID(const std::string& host_name);
// The id of this machine (from its host name).
std::string ThisDesktopDeviceID();

}  // namespace lumivane::cloud
