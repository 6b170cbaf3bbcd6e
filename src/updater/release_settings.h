#pragma once

// What this build is and where its updates come from. The definitions live
// in release_settings.cpp, a library of their own: a program that links its
// own definitions of BuildConfig() and ProgramVersion() (the update
// end-to-end test builds one per version, with a test signing key) gets those
// instead, and the shipped program can only ever have the settings it was
// built with.

#include <string>
#include <vector>

namespace lumivane::updater {

// The version the program reports ("--version", the update check).
const char* ProgramVersion();

// Remembers how the program was started (its arguments without the program
// name), so an update can start the new version the same way. Called once by
// main before any thread starts.
void RememberLaunchArguments(const std::vector<std::string>& args);

// The arguments the new version is started with after an update: the
// dashboard's mode ("--browser" and its "--port N") is kept; "--startup" is
// not, so the updated program opens its window as a program started from the
// menu does.
std::vector<std::string> RelaunchArguments(const std::vector<std::string>& args);

// RelaunchArguments of what RememberLaunchArguments got.
std::vector<std::string> RememberedRelaunchArguments();

}  // namespace lumivane::updater
