#pragma once

// Which process is the program's one instance, once its GApplication is
// registered: with a session bus the bus name decides (a second launch asks
// the first, remote instance to show its window); without one, a lock file.

#include <optional>
#include <string>

#include "platform/shell/single_instance_lock.h"

typedef struct _GApplication GApplication;

namespace lumivane::platform {

// True when this process is the first instance and goes on; `lock` then
// holds the lock file when no session bus guards the name. False when
// another instance runs: it was asked to show its window (bus) or holds the
// lock (no bus); this process is done. A lock file that cannot be opened is
// logged and the process runs unguarded.
bool ClaimFirstInstance(GApplication* app, const std::string& id,
                        std::optional<SingleInstanceLock>& lock);

// Asks the instance that owns `id` on the session bus to show its window,
// as a second launch's GApplication would, but without one: no display
// set-up and nothing of the program built first, so the window shows
// sooner. True when an instance answered; false when none runs (or no
// session bus is named), and the caller starts as usual.
bool AskRunningInstanceToShow(const std::string& id);

}  // namespace lumivane::platform
