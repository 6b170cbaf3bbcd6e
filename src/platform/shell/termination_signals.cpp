#include "platform/shell/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace lumivane::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_pipe_write{-1};
struct sigaction g_previous[3];

void ForwardSignal(int sig) {
  int saved = errno;
  int fd = g_pipe_write.load();
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

Error SysError(const char* step) { return Error{std::string(step) + ": " + std::strerror(errno)}; }

}  // namespace

Result<TerminationSignals> TerminationSignals::Open() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  int sfd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (sfd < 0) return SysError("open signal descriptor");
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) {
    Error e = SysError("open signal pipe");
    ::close(sfd);
    return e;
  }
  g_pipe_write.store(p[1]);
  struct sigaction sa {};
  sa.sa_handler = ForwardSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
  return TerminationSignals(sfd, p[0], p[1]);
}

TerminationSignals::TerminationSignals(TerminationSignals&& other) noexcept
    : signal_fd_(std::exchange(other.signal_fd_, -1)),
      pipe_read_(std::exchange(other.pipe_read_, -1)),
      pipe_write_(std::exchange(other.pipe_write_, -1)) {}

TerminationSignals::~TerminationSignals() { Close(); }

void TerminationSignals::Close() {
  if (pipe_write_ >= 0) {
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_pipe_write.store(-1);
    ::close(pipe_write_);
    pipe_write_ = -1;
  }
  if (pipe_read_ >= 0) ::close(std::exchange(pipe_read_, -1));
  if (signal_fd_ >= 0) ::close(std::exchange(signal_fd_, -1));
}

int TerminationSignals::TakePending() {
  for (;;) {
    signalfd_siginfo info;
    ssize_t n = ::read(signal_fd_, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(pipe_read_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

Result<WakeFd> WakeFd::Open() {
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return SysError("open wake descriptor");
  return WakeFd(fd);
}

WakeFd::WakeFd(WakeFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WakeFd& WakeFd::operator=(WakeFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::Notify() {
  uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace lumivane::platform
