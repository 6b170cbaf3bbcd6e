#pragma once

// The single-instance guard used when there is no session bus to register
// the application name on: an exclusive lock on a per-user file. The lock
// ends with the process, however it ends.

#include <optional>
#include <string>

#include "common/result.h"

namespace lumivane::platform {

class SingleInstanceLock {
 public:
  // Takes the lock for `id` in `dir` (empty: $XDG_RUNTIME_DIR, else /tmp with
  // the user id in the file name). nullopt when another process holds it; an
  // error when the file cannot be opened (then nothing guards the instance).
  static Result<std::optional<SingleInstanceLock>> TryAcquire(const std::string& id,
                                                              const std::string& dir = "");

  SingleInstanceLock(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock& operator=(SingleInstanceLock&& other) noexcept;
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  ~SingleInstanceLock();

  const std::string& path() const { return path_; }

 private:
  SingleInstanceLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::string path_;
};

}  // namespace lumivane::platform
