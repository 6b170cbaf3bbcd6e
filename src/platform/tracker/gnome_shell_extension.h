#pragma once

// The program's GNOME Shell extension as the user's session has it: where it
// is installed, whether the user enabled it, and the plain advice the
// diagnosis gives. The extension itself reports to GnomeShellAppProbe.

#include <string>

namespace lumivane::platform {

// The extension's id; its folder is gnome-shell/extensions/<id> in an XDG
// data folder.
inline constexpr char kGnomeExtensionUuid[] = "lumivane-tracker@lumivane.app";

// The extension's folder in the first XDG data folder that has its
// metadata.json (the user's own before the system's), "" when none does.
std::string FindGnomeExtension();

// GNOME Shell's settings for extensions (org.gnome.shell).
struct GnomeExtensionSettings {
  bool readable = false;  // false: GNOME Shell's settings are not installed
  bool enabled = false;   // in enabled-extensions and not in disabled-extensions
  bool all_off = false;   // disable-user-extensions: every extension is off
};

// Reads the settings through GSettings (dconf, or whatever backend the
// environment picks).
GnomeExtensionSettings ReadGnomeExtensionSettings();

// What the tracker found when it asked the extension.
enum class GnomeShellStatus {
  kNoShell,      // org.gnome.Shell is not on the session bus
  kNoExtension,  // GNOME Shell runs, the extension does not answer
  kNameTaken,    // the extension answers; another Lumivane receives its reports
  kReporting,    // the extension reports to this process
};

// One line for the diagnosis: the extension's state and, when it does not
// report, what the user does about it.
std::string DescribeGnomeExtension(GnomeShellStatus status, const std::string& installed_at,
                                   const GnomeExtensionSettings& settings);

}  // namespace lumivane::platform
