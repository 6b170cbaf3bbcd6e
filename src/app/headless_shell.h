#pragma once

#include "platform/shell/shell_host.h"

namespace lumivane::app {

// Runs the host without a window: start-up, then wait for SIGINT, SIGTERM or
// SIGHUP (or Quit), then shutdown.
class HeadlessShell final : public platform::Shell {
 public:
  Status Run(platform::ShellHost& host, const platform::WindowOptions& options) override;
};

// Blocks SIGINT, SIGTERM and SIGHUP for the calling thread and every thread it
// starts afterwards, so the shells can read them from a descriptor.
void BlockTerminationSignals();

}  // namespace lumivane::app
