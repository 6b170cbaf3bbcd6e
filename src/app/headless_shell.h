#pragma once

#include "platform/shell/shell_host.h"

namespace lumivane::app {

// Runs the host without a window: start-up, then wait for SIGINT,
// SIGTERM or SIGHUP (or Quit), then shutdown. The caller must have blocked
// those signals in every thread (BlockTerminationSignals) before starting any.
class HeadlessShell final : public platform::Shell {
 public:
  Status Run(platform::ShellHost& host, const platform::WindowOptions& options) override;
};

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread it
// starts afterwards, so that one thread can wait for them synchronously.
void BlockTerminationSignals();

// Waits for one of the blocked termination signals; returns its number.
int WaitForTerminationSignal();

}  // namespace lumivane::app
