/*
 * Sets up and checks the Unix-domain sockets of the popup link. A listener is built in a fixed
 * order (old file removed, address filled, mode set, bind, listen), and the folder checks decide
 * beforehand whether a path may be used. The peer check and SendAll then work on a connected
 * descriptor. Failures come back as an Error with the errno text, and no state is kept between
 * calls.
 */
#include "notifier/link_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lumivane::link {

Status MakeUnixAddress(const std::string& path, sockaddr_un* addr, unsigned* len) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.empty()) return Error{"empty socket path"};
  // The path needs room for its terminating zero: with Linux's 108-byte sun_path, 107 bytes is the
  // longest that fits.
  if (path.size() >= sizeof addr->sun_path) {
    return Error{"socket path too long (" + std::to_string(path.size()) + " bytes)"};
  }
  // The length counts the family field, the path and the zero already left by memset: an 11-byte
  // path gives 2 + 11 + 1 = 14.
  std::memcpy(addr->sun_path, path.data(), path.size());
  *len = static_cast<unsigned>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return Ok();
}

Result<UniqueFd> ListenOwnerOnly(const std::string& path) {
  ::unlink(path.c_str());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return Error{"socket: " + ErrnoText(errno)};
  sockaddr_un addr{};
  unsigned addr_len = 0;
  if (auto st = MakeUnixAddress(path, &addr, &addr_len); !st) return st.error();
  // On Linux bind creates the file with the descriptor's mode less the umask; the chmod by path
  // below then makes it exactly 0600 whatever the umask is.
  fchmod(fd.Get(), 0600);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), addr_len) != 0) {
    return Error{"bind " + path + ": " + ErrnoText(errno)};
  }
  // Connections are refused until listen succeeds, so the mode is settled before a peer can get
  // in.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.Get(), 1) != 0) {
    // The text is built before unlink, which may overwrite errno.
    Error err{"listen " + path + ": " + ErrnoText(errno)};
    ::unlink(path.c_str());
    return err;
  }
  return fd;
}

Status EnsurePrivateSocketDir(const std::string& dir, uid_t uid) {
  // An existing entry is no failure here; the checks below decide whether it is acceptable.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return Error{"create " + dir + ": " + ErrnoText(errno)};
  struct stat st {};
  // lstat does not follow links, so a symbolic link fails the folder test even when it points to a
  // good folder.
  if (::lstat(dir.c_str(), &st) != 0) return Error{"inspect " + dir + ": " + ErrnoText(errno)};
  if (!S_ISDIR(st.st_mode))
    return Error{dir + " is not a folder; refusing to put the socket there"};
  // 0077 covers every group and other bit: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if (st.st_uid != uid || (st.st_mode & 0077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
    return Error{dir + " is not private to this user (owner " + std::to_string(st.st_uid) +
                 ", mode " + mode + "); refusing to put the socket there"};
  }
  return Ok();
}

Result<std::string> PrivateSocketDirOrFresh(const std::string& preferred, std::string* refused) {
  if (refused) refused->clear();
  auto st = EnsurePrivateSocketDir(preferred);
  if (st) return preferred;
  if (refused) *refused = st.error().message;
  std::string templ = preferred + "-XXXXXX";
  // mkdtemp replaces the X's inside templ itself, so templ is the real folder name afterwards.
  if (::mkdtemp(templ.data()) == nullptr)
    return Error{st.error().message + "; a fresh folder: " + ErrnoText(errno)};
  return templ;
}

Result<uid_t> PeerUid(int fd) {
  // The kernel records these credentials when the connection is made; the peer does not send them.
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
  // If send takes 60 of 100 bytes, the next round sends the remaining 40 from offset 60. An
  // interrupted call sent nothing, so off stays as it is.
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
  // The return type copies the text into a std::string before buf goes out of scope.
  char buf[128];
  // GNU strerror_r returns the text, which may or may not live in buf.
  return strerror_r(err, buf, sizeof buf);
}

}  // namespace lumivane::link
