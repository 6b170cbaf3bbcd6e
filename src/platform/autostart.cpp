/*
 * Turns launch at login on and off by writing or unlinking one desktop entry in the XDG autostart
 * folder. The folder is worked out from the environment on each call, so nothing is cached between
 * calls. Enabling takes the path from StartupExecutablePath, quotes it into the entry text and
 * rewrites the file in place; the query only looks whether the file is there.
 */
#include "platform/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/app_paths.h"

namespace lumivane::platform {
namespace fs = std::filesystem;

namespace {

Error Errno(const std::string& step, int err) { return Error{step + ": " + std::strerror(err)}; }

Result<std::string> AutostartDir() {
  // A relative XDG_CONFIG_HOME is ignored, just like an unset or empty one, and the home folder is
  // used instead.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/')
    return (fs::path(xdg) / "autostart").string();
  auto home = HomeDir();
  if (!home) return Wrap("resolve home directory", home.error());
  return (fs::path(*home) / ".config" / "autostart").string();
}

}  // namespace

Result<std::string> AutostartEntryPath() {
  auto dir = AutostartDir();
  if (!dir) return dir.error();
  return (fs::path(*dir) / kAutostartFileName).string();
}

// The two passes must run in this order, because the second also has to double the backslashes the
// first one adds. A path a$b becomes "a\$b" and then "a\\$b"; a single backslash ends up as four,
// and 100% as 100%%.
std::string QuoteExecArgument(const std::string& arg) {
  // Exec quoting first: inside double quotes, these four need a backslash.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Then the value is a desktop-entry string: backslashes double, and field
  // codes start with "%".
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

std::string AutostartEntryText(const std::string& exe_path) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=Lumivane AI\n";
  text += "Comment=Wellness reminders while you work\n";
  text += "Exec=" + QuoteExecArgument(exe_path) + " --startup\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<bool> isStartupEnabled() {
  auto path = AutostartEntryPath();
  if (!path) return path.error();
  struct stat st {};
  if (::stat(path->c_str(), &st) == 0) return true;
  // ENOTDIR means that a parent in the path is a plain file, so the entry cannot exist either.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return Errno("stat launchagent plist", errno);
}

Status setStartupEnabled(bool enabled) {
  auto home = HomeDir();
  if (!home) return Wrap("resolve home directory", home.error());
  auto dir = AutostartDir();
  if (!dir) return dir.error();
  const std::string path = (fs::path(*dir) / kAutostartFileName).string();

  if (!enabled) {
    // An entry that is already gone counts as success, so disabling can be repeated.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Errno("remove launchagent plist", errno);
    return Ok();
  }

  // The path is resolved before the file is opened, since O_TRUNC would otherwise empty a working
  // entry and then leave it without a command.
  const std::string exe = StartupExecutablePath();
  if (exe.empty()) return Error{"resolve executable path: cannot find executable path"};

  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return Error{"create LaunchAgents directory: " + ec.message()};
  ::chmod(dir->c_str(), 0755);

  // O_TRUNC lets a repeated enable replace the old text, and O_NOFOLLOW makes the open fail when
  // the entry itself is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return Errno("create launchagent plist", errno);
  const std::string text = AutostartEntryText(exe);
  size_t off = 0;
  while (off < text.size()) {
    // A write may take only part of the text, so off advances by what was taken; after EINTR the
    // same part is tried again.
    const ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Error{std::strerror(err)};
    }
    off += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so this result counts too.
  if (::close(fd) != 0) return Error{std::strerror(errno)};
  return Ok();
}

}  // namespace lumivane::platform
