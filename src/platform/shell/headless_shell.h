#pragma once

// The shell without a window: start-up, then wait for SIGINT, SIGTERM or
// SIGHUP (which the caller must have blocked in every thread, see
// BlockTerminationSignals) or Quit, then shutdown. Events, the window and
// scripts go nowhere.

#include "platform/shell/shell_host.h"

namespace lumivane::platform {

class HeadlessShell final : public Shell {
 public:
  Status Run(ShellHost& host, const WindowOptions& options) override;
};

}  // namespace lumivane::platform
