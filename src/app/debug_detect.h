#pragma once

#include <functional>
#include <string>

namespace lumivane::app {

// Reads an environment variable; empty when unset.
using EnvLookup = std::function<std::string(const std::string&)>;

// The environment variables that name a development server for the window
// shell or the dashboard. Any of them non-empty enables the debug backend.
inline constexpr const char* kDevServerEnvVars[] = {
    "LUMIVANE_DEVSERVER", "LUMIVANE_FRONTEND_DEVSERVER_URL", "VITE_DEV_SERVER_URL"};

// The debug backend is enabled when LUMIVANE_DEBUG (trimmed, lower-cased) is
// "1", "true", "yes" or "on"; or a development-server variable is set; or the
// executable path (lower-cased) looks like a temporary development build
// (contains "/go-build/", ends with "/main.exe" or "/main"). An empty path
// never matches.
bool isDebugBackendEnabled(const EnvLookup& env, const std::string& executable_path);

// The same with the process environment and the running executable.
bool isDebugBackendEnabled();

}  // namespace lumivane::app
