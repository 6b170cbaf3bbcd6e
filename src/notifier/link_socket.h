#pragma once

// Socket plumbing shared by both ends of the popup link: the listening
// socket's set-up, the same-user peer check and whole-line writes.

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

struct sockaddr_un;

namespace lumivane::link {

// Fills a Unix-domain address. Fails when the path does not fit (it is never
// silently cut: a cut path would name some other file).
Status MakeUnixAddress(const std::string& path, sockaddr_un* addr, unsigned* len);

// Listens on a fresh socket file at `path` that only our user may open
// (backlog 1). A file already there is removed first; the mode is set on the
// descriptor before bind, so the file never exists with a wider mode. A
// failed listen removes the file again.
Result<UniqueFd> ListenOwnerOnly(const std::string& path);

// The folder of a socket outside the runtime folder: created with mode 0700
// when missing; an existing one must be a real folder owned by uid and
// closed to everyone else, or another user could have put it there to catch
// the link.
Status EnsurePrivateSocketDir(const std::string& dir, uid_t uid = getuid());

// The folder for a socket outside the runtime folder: `preferred` when
// EnsurePrivateSocketDir accepts it; otherwise a fresh private folder made
// beside it with an unguessable name ("<preferred>-XXXXXX", mode 0700), so a
// folder another user put in the way cannot cut the link. `refused` (may be
// null) receives why `preferred` was passed over, or is cleared.
Result<std::string> PrivateSocketDirOrFresh(const std::string& preferred, std::string* refused);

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
