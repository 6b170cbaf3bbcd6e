/*
 * Decides whether the debug backend is on, from the environment and the executable's path. A flag
 * of 1, true, yes or on settles it; any other value, even "0", falls through to the
 * development-server variables and then to the path.
 */
#include "app/debug_detect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "common/strings.h"
#include "platform/app_paths.h"

namespace lumivane::app {
namespace {

std::string TrimLower(const std::string& s) { return ToLowerAscii(TrimSpace(s)); }

bool EndsWith(const std::string& s, const std::string& suffix) {
  // The length test comes first because the unsigned subtraction would wrap for a string shorter
  // than the suffix.
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isDebugBackendEnabled(const EnvLookup& env, const std::string& executable_path) {
  const std::string flag = TrimLower(env("LUMIVANE_DEBUG"));
  if (flag == "1" || flag == "true" || flag == "yes" || flag == "on") return true;
  for (const char* name : kDevServerEnvVars)
    if (!TrimLower(env(name)).empty()) return true;
  if (executable_path.empty()) return false;
  const std::string path = ToLowerAscii(executable_path);
  return path.find("/go-build/") != std::string::npos || EndsWith(path, "/main.exe") ||
         EndsWith(path, "/main");
}

bool isDebugBackendEnabled() {
  return isDebugBackendEnabled(
      [](const std::string& name) {
        const char* v = std::getenv(name.c_str());
        return v ? std::string(v) : std::string();
      },
      platform::StartupExecutablePath());
}

}  // namespace lumivane::app
