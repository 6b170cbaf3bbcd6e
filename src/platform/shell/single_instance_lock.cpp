/*
 * Grants one holder per identifier by taking an exclusive flock on a file named after it.
 * TryAcquire checks the identifier, picks the path, opens the file and tries the lock once without
 * waiting. The object it returns owns the descriptor, and closing that gives up the lock. The file
 * stays on disk, so its presence alone does not mean that anyone holds it.
 */
#include "platform/shell/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace lumivane::platform {
namespace {

// The identifier becomes part of a file name, so slashes and a leading dot are refused.
bool SafeId(const std::string& id) {
  if (id.empty() || id.size() > 128 || id[0] == '.') return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<SingleInstanceLock>> SingleInstanceLock::TryAcquire(const std::string& id,
                                                                         const std::string& dir) {
  if (!SafeId(id)) return Error{"single-instance lock: invalid identifier \"" + id + "\""};
  std::string path;
  if (!dir.empty()) {
    path = dir + "/" + id + ".lock";
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    path = std::string(runtime) + "/" + id + ".lock";
  } else {
    // /tmp is shared: keep users apart by name, and never follow a link
    // someone else planted there.
    path = "/tmp/" + id + "-" + std::to_string(::getuid()) + ".lock";
  }
  // Close-on-exec matters because the lock belongs to the open file description: a program that
  // inherited it would keep the lock after this holder closed its own descriptor.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Error{"single-instance lock: open " + path + ": " + std::strerror(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may overwrite errno, which must still tell a held lock from a real failure.
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<SingleInstanceLock>();
    return Error{"single-instance lock: lock " + path + ": " + std::strerror(err)};
  }
  return std::optional<SingleInstanceLock>(SingleInstanceLock(fd, std::move(path)));
}

// The source is left with -1, so its destructor does not release the lock.
SingleInstanceLock::SingleInstanceLock(SingleInstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SingleInstanceLock& SingleInstanceLock::operator=(SingleInstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

SingleInstanceLock::~SingleInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace lumivane::platform
