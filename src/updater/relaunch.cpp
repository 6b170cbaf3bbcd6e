/*
 * Keeps the start arguments in one process-wide list behind a mutex and filters them for a
 * restart. Remembering replaces the earlier list; asking returns a filtered copy, empty if nothing
 * was remembered.
 */
#include <mutex>

#include "updater/release_settings.h"

namespace lumivane::updater {
namespace {

std::mutex& LaunchMutex() {
  static std::mutex mu;
  return mu;
}

std::vector<std::string>& LaunchArguments() {
  static std::vector<std::string> args;
  return args;
}

}  // namespace

void RememberLaunchArguments(const std::vector<std::string>& args) {
  std::lock_guard lock(LaunchMutex());
  LaunchArguments() = args;
}

std::vector<std::string> RelaunchArguments(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--browser") out.push_back(args[i]);
    // "--port" is kept only with a value after it; ++i then steps over that value so it is not
    // read as an option.
    if (args[i] == "--port" && i + 1 < args.size()) {
      out.push_back(args[i]);
      out.push_back(args[++i]);
    }
  }
  return out;
}

std::vector<std::string> RememberedRelaunchArguments() {
  std::lock_guard lock(LaunchMutex());
  return RelaunchArguments(LaunchArguments());
}

}  // namespace lumivane::updater
