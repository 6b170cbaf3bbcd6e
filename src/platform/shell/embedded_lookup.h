#pragma once

// The dashboard built into the program, for the bridge that serves it. Only
// the browser shell's library carries it (the window program gets its page
// from the bridge).

#include "platform/shell/asset_lookup.h"

namespace lumivane::platform {

// The dashboard built into the program ("/" is its index page). In a build
// without the embedded dashboard, every lookup finds nothing.
AssetLookup EmbeddedAssets();

}  // namespace lumivane::platform
