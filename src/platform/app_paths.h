#pragma once

#include <string>

#include "common/result.h"

namespace lumivane::platform {

// The user's home folder: $HOME, else the password database.
Result<std::string> HomeDir();

// $XDG_DATA_HOME/Lumivane ("Lumivane Dev" with the debug backend), with
// $XDG_DATA_HOME defaulting to ~/.local/share. Only named, not created. An
// unknown home yields a path under an empty home.
std::string CurrentAppDataDir(bool debug_enabled);

// Creates the folder (and parents) with mode 0700 for the last component and
// tightens an existing one to 0700.
Status EnsurePrivateDir(const std::string& path);

// The absolute path of the running executable, captured once at start:
// /proc/self/exe, else argv0 resolved against the working directory (a
// leading "./" dropped). Empty when neither is known.
void CaptureExecutablePath(const char* argv0);
std::string StartupExecutablePath();

}  // namespace lumivane::platform
