/*
 * Finds the owner of a connection's far end by taking the address pair from our descriptor and
 * looking it up from the other side, with peer as source and local as destination. LoopbackPeerUid
 * tries the netlink query first and, in the default mode, falls back to scanning the proc table
 * whenever that query yields no uid. Failures along the way come back as nullopt, never as a uid.
 */
#include "platform/shell/loopback_peer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "common/unique_fd.h"

namespace lumivane::platform {
namespace {

struct Tuple {
  sockaddr_in peer{};   // the other end: the socket we ask about
  sockaddr_in local{};  // our end
};

std::optional<Tuple> Addresses(int fd) {
  // Addresses and ports stay in network byte order here; the netlink request takes them as they
  // are, and only ProcAddress converts the port.
  Tuple t;
  socklen_t len = sizeof t.peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&t.peer), &len) != 0 ||
      t.peer.sin_family != AF_INET)
    return std::nullopt;
  len = sizeof t.local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&t.local), &len) != 0 ||
      t.local.sin_family != AF_INET)
    return std::nullopt;
  return t;
}

// Asks the kernel's TCP diagnostics for the one socket whose own address is
// the peer's and whose remote address is ours.
std::optional<uid_t> UidFromSockDiag(const Tuple& t) {
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!nl.Valid()) return std::nullopt;
  struct {
    nlmsghdr nlh;
    inet_diag_req_v2 req;
  } msg{};
  msg.nlh.nlmsg_len = sizeof msg;
  msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // Without a dump flag this asks for a single socket, not a listing.
  msg.nlh.nlmsg_flags = NLM_F_REQUEST;
  msg.nlh.nlmsg_seq = 1;
  msg.req.sdiag_family = AF_INET;
  msg.req.sdiag_protocol = IPPROTO_TCP;
  msg.req.idiag_states = ~0u;
  msg.req.id.idiag_sport = t.peer.sin_port;
  msg.req.id.idiag_dport = t.local.sin_port;
  std::memcpy(msg.req.id.idiag_src, &t.peer.sin_addr, sizeof t.peer.sin_addr);
  std::memcpy(msg.req.id.idiag_dst, &t.local.sin_addr, sizeof t.local.sin_addr);
  // The no-cookie value lets the kernel match on addresses alone; any other cookie would have to
  // equal the socket's own.
  msg.req.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  msg.req.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(nl.Get(), &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != static_cast<ssize_t>(sizeof msg))
    return std::nullopt;
  alignas(nlmsghdr) char buf[8192];
  ssize_t n;
  do {
    n = ::recv(nl.Get(), buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  const size_t total = static_cast<size_t>(n);
  for (size_t off = 0; off + sizeof(nlmsghdr) <= total;) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf + off);
    // A length below the header size could leave the offset standing still, and one beyond the
    // bytes received would read past the data, so both end the parse.
    if (h->nlmsg_len < sizeof(nlmsghdr) || h->nlmsg_len > total - off) return std::nullopt;
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error or the end
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
    // The kernel's lookup can fall back to a listening socket on the same port, whose remote port
    // is 0; comparing both ports keeps its owner from being returned.
    if (d->id.idiag_sport == t.peer.sin_port && d->id.idiag_dport == t.local.sin_port)
      return static_cast<uid_t>(d->idiag_uid);
    off += NLMSG_ALIGN(h->nlmsg_len);
  }
  return std::nullopt;
}

// "0100007F:1F90": the address as the kernel stores it, the port as a number.
std::string ProcAddress(const sockaddr_in& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                static_cast<unsigned>(ntohs(a.sin_port)));
  return buf;
}

std::optional<uid_t> UidFromProcTable(const Tuple& t) {
  std::ifstream table("/proc/net/tcp");
  if (!table) return std::nullopt;
  // The wanted row is the peer socket's own, so its local column holds our peer address and its
  // remote column our local one.
  const std::string want_local = ProcAddress(t.peer), want_remote = ProcAddress(t.local);
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // Each queue pair and timer pair is joined by a colon and reads as one word, which makes the
    // uid the eighth field.
    std::string slot, local, remote, state, queues, timer, retransmits;
    long long uid = -1;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
      continue;
    if (local == want_local && remote == want_remote && uid >= 0) return static_cast<uid_t>(uid);
  }
  return std::nullopt;
}

}  // namespace

std::optional<uid_t> LoopbackPeerUid(int fd, PeerLookup how) {
  const auto t = Addresses(fd);
  if (!t) return std::nullopt;
  if (how != PeerLookup::kProcTable) {
    if (auto uid = UidFromSockDiag(*t)) return uid;
    if (how == PeerLookup::kSockDiag) return std::nullopt;
  }
  return UidFromProcTable(*t);
}

}  // namespace lumivane::platform
