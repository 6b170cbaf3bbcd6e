/*
 * Works from the outside in: the temporary root, this user's own folder in it, then folders and
 * files that did not exist before. System failures come back as an Error with the path and the
 * errno text, except in the trace, which drops them.
 */
#include "updater/private_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace lumivane::updater {

std::string TempRoot() {
  const char* t = std::getenv("TMPDIR");
  if (!t || !*t) return "/tmp";
  std::string root = t;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

Result<std::string> UserUpdateDir(const std::string& tmp_root) {
  const std::string dir = tmp_root + "/lumivane-update-" + std::to_string(::geteuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"create " + dir + ": " + std::strerror(errno)};
  struct stat st {};
  // lstat looks at a link itself, so a link under this name fails the folder test below instead of
  // being followed. mkdir lets an existing path through with EEXIST, hence the owner check.
  if (::lstat(dir.c_str(), &st) != 0) return Error{"stat " + dir + ": " + std::strerror(errno)};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return Error{dir + " is not a folder of this user; refusing to use it"};
  // 077 covers the group and other bits: a folder of ours with mode 0755 is tightened to 0700, and
  // refused only when chmod fails.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Error{dir + " is open to other users and cannot be closed: " + std::strerror(errno)};
  return dir;
}

Result<std::string> MakeFreshDir(const std::string& parent, const std::string& prefix) {
  std::string tmpl = parent + "/" + prefix + "XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data()))
    return Error{"create folder in " + parent + ": " + std::strerror(errno)};
  return std::string(buf.data());
}

Result<int> CreateNewFile(const std::string& path, int mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(mode));
  if (fd < 0) return Error{"create " + path + ": " + std::strerror(errno)};
  return fd;
}

void Trace::AppendTrace(const std::string& message) const {
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &tm);
  const std::string line = std::string("[") + stamp + "] " + message + "\n";
  // The whole line goes out in one write on an O_APPEND descriptor, so it lands at the current end
  // of the log even when another process appends too.
  ssize_t w = ::write(fd, line.data(), line.size());
  (void)w;
  ::close(fd);
}

}  // namespace lumivane::updater
