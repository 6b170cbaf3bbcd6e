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
#include <utility>

#include "common/result.h"
#include "common/unique_fd.h"

namespace lumivane::platform {

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread it
// starts afterwards, so the shells can read them from a descriptor. Call it
// before any thread starts.
void BlockTerminationSignals();

class TerminationSignals {
 public:
  // Opens the descriptors and installs the handler (one instance at a time;
  // the previous handlers come back when it is destroyed).
  static Result<TerminationSignals> Open();

  TerminationSignals(TerminationSignals&& other) noexcept = default;
  TerminationSignals& operator=(TerminationSignals&&) = delete;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();

  // Both become readable when a signal arrives. Non-blocking.
  std::array<int, 2> fds() const { return {signal_fd_.Get(), pipe_read_.Get()}; }

  // Takes one arrived signal; returns its number, or 0 when none is there.
  int TakePending();

 private:
  TerminationSignals(UniqueFd signal_fd, UniqueFd pipe_read, UniqueFd pipe_write)
      : signal_fd_(std::move(signal_fd)),
        pipe_read_(std::move(pipe_read)),
        pipe_write_(std::move(pipe_write)) {}

  UniqueFd signal_fd_;
  UniqueFd pipe_read_;
  // Valid while this instance's handler is installed.
  UniqueFd pipe_write_;
};

// A descriptor-backed wake-up: any thread calls Notify(), the waiting thread
// sees fd() readable. Used to end a shell's wait from its Quit.
class WakeFd {
 public:
  static Result<WakeFd> Open();

  int fd() const { return fd_.Get(); }
  void Notify();

 private:
  explicit WakeFd(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace lumivane::platform
