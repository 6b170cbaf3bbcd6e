#pragma once

// `lumivane --diagnose`: what this desktop lets the program see. Prints the
// session type, the probes chosen for idle time, the frontmost application
// and sleep and wake, one reading of each with the time it took, and the
// warnings of the choice — the first thing to look at when reminders seem
// off.

#include <cstdio>

#include "platform/tracker/session_probes.h"

namespace lumivane::platform {

// Writes the report to out and returns the program's exit code (0: the
// report was written, whatever the desktop offers).
int RunTrackerDiagnosis(std::FILE* out, const SessionEnv& env,
                        const SessionProbeOptions& options = {});

}  // namespace lumivane::platform
