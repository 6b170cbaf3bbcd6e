/*
 * Gathers termination signals from two sources: a signalfd for those pending while blocked, and a
 * pipe written by a handler for those delivered to a thread that does not block them. Open sets up
 * both, TakePending reads them, and the destructor puts the earlier handlers back. WakeFd is a
 * separate eventfd wake-up.
 */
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

// A signal handler gets no object pointer, so the write end and the saved handlers are
// process-wide; a second live instance would overwrite them. -1 means no pipe.
std::atomic<int> g_pipe_write{-1};
struct sigaction g_previous[3];

// May interrupt code about to read errno, hence the save and restore. The pipe is non-blocking, so
// a full one drops the byte instead of hanging the handler.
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

void BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Result<TerminationSignals> TerminationSignals::Open() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  UniqueFd sfd(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!sfd.Valid()) return SysError("open signal descriptor");
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return SysError("open signal pipe");
  UniqueFd pipe_read(p[0]), pipe_write(p[1]);
  // Set before the handlers go in, so that the first signal already finds the pipe.
  g_pipe_write.store(p[1]);
  struct sigaction sa {};
  sa.sa_handler = ForwardSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
  return TerminationSignals(std::move(sfd), std::move(pipe_read), std::move(pipe_write));
}

TerminationSignals::~TerminationSignals() {
  if (!pipe_write_.Valid()) return;  // moved from
  // Handlers go back before the pipe closes; in the other order a signal could write to a closed
  // or reused descriptor number.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  g_pipe_write.store(-1);
  pipe_write_.Reset();
}

// Returns one signal per call, the signalfd's first, so a caller that wants them all repeats until
// 0.
int TerminationSignals::TakePending() {
  for (;;) {
    signalfd_siginfo info;
    ssize_t n = ::read(signal_fd_.Get(), &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  for (;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(pipe_read_.Get(), &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

Result<WakeFd> WakeFd::Open() {
  UniqueFd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!fd.Valid()) return SysError("open wake descriptor");
  return WakeFd(std::move(fd));
}

void WakeFd::Notify() {
  uint64_t one = 1;
  // Only an interrupted write is retried; if the counter is full, the write fails but the
  // descriptor is already readable.
  while (::write(fd_.Get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace lumivane::platform
