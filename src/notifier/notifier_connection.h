#pragma once

// The daemon's side of the helper's connection; private to the daemon's own
// source files.

#include <sys/socket.h>

#include <mutex>
#include <string_view>

#include "common/unique_fd.h"
#include "notifier/link_socket.h"
#include "notifier/notifier_daemon.h"

namespace lumivane::notifier {

// Shared by the reader and writers; the descriptor is closed once, when the
// last holder lets go. Anyone else ends it with Shutdown, which wakes the
// reader.
class NotifierDaemon::Connection {
 public:
  explicit Connection(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.Get(); }
  // One whole line at a time, so concurrent writers never interleave.
  Status Write(std::string_view bytes) {
    std::lock_guard lock(write_mu_);
    return link::SendAll(fd_.Get(), bytes);
  }
  void Shutdown() { ::shutdown(fd_.Get(), SHUT_RDWR); }

 private:
  UniqueFd fd_;
  std::mutex write_mu_;
};

}  // namespace lumivane::notifier
