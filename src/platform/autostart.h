#pragma once

// Launch at login through an XDG autostart entry. The presence of the file is
// the setting; nothing else stores it.

#include <string>

#include "common/result.h"

namespace lumivane::platform {

inline constexpr const char kAutostartFileName[] = "app.lumivane.Lumivane.desktop";

// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) joined with the
// entry's file name.
Result<std::string> AutostartEntryPath();

// The desktop entry launching exe_path with "--startup".
std::string AutostartEntryText(const std::string& exe_path);

// Quotes one argument for an Exec= line: always in double quotes, with ", `,
// $ and \ escaped, then escaped again as a desktop-entry string value; "%"
// becomes "%%".
std::string QuoteExecArgument(const std::string& arg);

// True when the entry exists. Errors: "stat launchagent plist: ..." for any
// failure other than absence.
Result<bool> isStartupEnabled();

// Writes (true) or removes (false) the entry. Error texts name the failed
// step: "resolve home directory: ...", "resolve executable path: ...",
// "create LaunchAgents directory: ...", "create launchagent plist: ...",
// "remove launchagent plist: ...".
Status setStartupEnabled(bool enabled);

}  // namespace lumivane::platform
