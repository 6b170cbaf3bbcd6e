#pragma once

// Which local user opened a loopback TCP connection. The kernel knows the
// owner of the other end's socket: the socket-diagnostics netlink interface
// answers for exactly that socket, and /proc/net/tcp lists it when that
// interface is missing (a kernel without its module).

#include <sys/types.h>

#include <optional>

namespace lumivane::platform {

enum class PeerLookup {
  kAny,        // the diagnostics interface, then the table
  kSockDiag,   // only the diagnostics interface
  kProcTable,  // only /proc/net/tcp
};

// The user owning the peer socket of an accepted IPv4 loopback connection
// `fd`; nullopt when it cannot be told (not IPv4, the peer already gone, no
// diagnostics interface and no /proc). Reads nothing from the connection.
std::optional<uid_t> LoopbackPeerUid(int fd, PeerLookup how = PeerLookup::kAny);

}  // namespace lumivane::platform
