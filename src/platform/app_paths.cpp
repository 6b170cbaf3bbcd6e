/*
 * Finds the user's home, the application's data folder and the running executable, and creates
 * private folders. Environment variables come first, with the password database and ~/.local/share
 * as fallbacks. The executable path is process-wide state under g_exe_mu: the first capture fixes
 * it, whether it comes from an explicit call with argv0 or from the first reader, who has no argv0
 * to offer.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace lumivane::platform {
namespace fs = std::filesystem;

namespace {
std::mutex g_exe_mu;
std::string g_exe_path;
bool g_exe_captured = false;

std::string ResolveExecutable(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return exe.lexically_normal().string();
  if (!argv0 || !*argv0) return {};
  std::string p = argv0;
  // With "./bin/app" started from /opt, this leaves "bin/app", which becomes "/opt/bin/app" below.
  if (p.rfind("./", 0) == 0) p = p.substr(2);
  fs::path path(p);
  if (path.is_relative()) {
    fs::path cwd = fs::current_path(ec);
    if (ec) return {};
    path = cwd / path;
  }
  return path.lexically_normal().string();
}
}  // namespace

Result<std::string> HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  struct passwd pw {};
  struct passwd* out = nullptr;
  char buf[4096];
  // A user without an entry gives return value 0 with out still null, so both are checked. pw_dir
  // points into buf, hence the copy into a string.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &out) == 0 && out && out->pw_dir && *out->pw_dir)
    return std::string(out->pw_dir);
  return Error{"$HOME is not defined"};
}

std::string CurrentAppDataDir(bool debug_enabled) {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    auto home = HomeDir();
    base = (fs::path(home ? *home : std::string()) / ".local" / "share").string();
  }
  return (fs::path(base) / (debug_enabled ? "Lumivane Dev" : "Lumivane")).string();
}

Status EnsurePrivateDir(const std::string& path) {
  std::error_code ec;
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  // An existing path is accepted here, and the chmod below then sets its mode, which mkdir leaves
  // alone.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"create " + path + ": " + std::strerror(errno)};
  if (::chmod(path.c_str(), 0700) != 0) return Error{"chmod " + path + ": " + std::strerror(errno)};
  return Ok();
}

void CaptureExecutablePath(const char* argv0) {
  std::lock_guard lock(g_exe_mu);
  // Later calls change nothing, even when the first one found no path.
  if (g_exe_captured) return;
  g_exe_path = ResolveExecutable(argv0);
  g_exe_captured = true;
}

std::string StartupExecutablePath() {
  {
    std::lock_guard lock(g_exe_mu);
    if (g_exe_captured) return g_exe_path;
  }
  CaptureExecutablePath(nullptr);
  std::lock_guard lock(g_exe_mu);
  return g_exe_path;
}

}  // namespace lumivane::platform
