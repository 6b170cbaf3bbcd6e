#pragma once

// Socket plumbing shared by both ends of the popup link: descriptor
// ownership, the same-user peer check and whole-line writes.

#include <sys/types.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

struct sockaddr_un;

namespace lumivane::link {

using ::lumivane::UniqueFd;

// Fills a Unix-domain address. Fails when the path does not fit (it is never
// silently cut: a cut path would name some other file).
Status MakeUnixAddress(const std::string& path, sockaddr_un* addr, unsigned* len);

// The user id of the process at the other end of a connected Unix socket.
Result<uid_t> PeerUid(int fd);

// Fails unless the peer runs as `expected`.
Status CheckPeerUser(int fd, uid_t expected);

// Writes all bytes with MSG_NOSIGNAL (a closed peer gives an error, never
// SIGPIPE). Retries after EINTR and short writes.
Status SendAll(int fd, std::string_view bytes);

// strerror text for errno values, for error messages.
std::string ErrnoText(int err);

}  // namespace lumivane::link
