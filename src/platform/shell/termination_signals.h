#pragma once

// Termination signals (SIGINT, SIGTERM, SIGHUP) turned into readable
// descriptors, so a shell can wait for them together with its own events.
//
// The program blocks these signals in every thread it starts; while blocked
// they stay pending and are read through a signal descriptor. Some libraries
// start a thread before main runs (WebKit does), and that thread does not
// block them; a signal delivered there would end the process at once, so a
// handler is installed too, which forwards the signal to a pipe. Between the
// two, every termination signal reaches the shell.

#include <array>

#include "common/result.h"

namespace lumivane::platform {

class TerminationSignals {
 public:
  // Opens the descriptors and installs the handler (one instance at a time;
  // the previous handlers come back when it is destroyed).
  static Result<TerminationSignals> Open();

  TerminationSignals(TerminationSignals&& other) noexcept;
  TerminationSignals& operator=(TerminationSignals&&) = delete;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();

  // Both become readable when a signal arrives. Non-blocking.
  std::array<int, 2> fds() const { return {signal_fd_, pipe_read_}; }

  // Takes one arrived signal; returns its number, or 0 when none is there.
  int TakePending();

 private:
  TerminationSignals(int signal_fd, int pipe_read, int pipe_write)
      : signal_fd_(signal_fd), pipe_read_(pipe_read), pipe_write_(pipe_write) {}
  void Close();

  int signal_fd_ = -1;
  int pipe_read_ = -1;
  int pipe_write_ = -1;
};

// A descriptor-backed wake-up: any thread calls Notify(), the waiting thread
// sees fd() readable. Used to end a shell's wait from its Quit.
class WakeFd {
 public:
  static Result<WakeFd> Open();
  WakeFd(WakeFd&& other) noexcept;
  WakeFd& operator=(WakeFd&& other) noexcept;
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  ~WakeFd();

  int fd() const { return fd_; }
  void Notify();

 private:
  explicit WakeFd(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace lumivane::platform
