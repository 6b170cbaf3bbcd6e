#include "app/debug_detect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/app_paths.h"

namespace lumivane::app {
namespace {

std::string TrimLower(std::string s) {
  auto not_space = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isDebugBackendEnabled(const EnvLookup& env, const std::string& executable_path) {
  const std::string flag = TrimLower(env("LUMIVANE_DEBUG"));
  if (flag == "1" || flag == "true" || flag == "yes" || flag == "on") return true;
  for (const char* name : kDevServerEnvVars)
    if (!TrimLower(env(name)).empty()) return true;
  if (executable_path.empty()) return false;
  std::string path = executable_path;
  std::transform(path.begin(), path.end(), path.begin(),
                 [](unsigned char c) { return std::tolower(c); });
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
