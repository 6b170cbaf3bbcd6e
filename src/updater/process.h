#pragma once

// Child processes of the updater, started without a shell (arguments are
// passed as they are), with a cleared signal mask and without the cloud
// service-account secret in their environment.

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

namespace lumivane::updater {

// Runs argv[0] (a path) and returns its standard output when it exits with
// status 0 within the time limit; otherwise it is killed and the error says
// why. Standard error is appended to the error text (at most 500 bytes).
Result<std::string> RunAndCapture(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds timeout);

// Starts argv[0] in a session of its own, detached from ours: standard
// streams on /dev/null, not waited for. The error says why it could not start.
Status SpawnDetached(const std::vector<std::string>& argv);

}  // namespace lumivane::updater
