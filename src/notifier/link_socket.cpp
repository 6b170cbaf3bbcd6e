#include "notifier/link_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace lumivane::link {

Status MakeUnixAddress(const std::string& path, sockaddr_un* addr, unsigned* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty()) return Error{"empty socket path"};
  if (path.size() >= sizeof addr->sun_path) {
    return Error{"socket path too long (" + std::to_string(path.size()) + " bytes)"};
  }
  std::memcpy(addr->sun_path, path.data(), path.size());
  *len = static_cast<unsigned>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return Ok();
}

Result<uid_t> PeerUid(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    return Error{"peer credentials: " + ErrnoText(errno)};
  }
  return cred.uid;
}

Status CheckPeerUser(int fd, uid_t expected) {
  auto uid = PeerUid(fd);
  if (!uid) return uid.error();
  if (*uid != expected) {
    return Error{"peer runs as user " + std::to_string(*uid) + ", expected " +
                 std::to_string(expected)};
  }
  return Ok();
}

Status SendAll(int fd, std::string_view bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error{"write: " + ErrnoText(errno)};
    }
    off += static_cast<size_t>(n);
  }
  return Ok();
}

std::string ErrnoText(int err) {
  char buf[128];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace lumivane::link
