#pragma once

// The files a shell serves to the dashboard page, looked up by the path the
// page asks for ("/", "/index.html", "/assets/index-abc.js").

#include <functional>
#include <optional>
#include <string_view>

namespace lumivane::platform {

struct ServedFile {
  std::string_view mime;  // e.g. "text/javascript"
  std::string_view data;  // must stay valid for the life of the process
};

// Returns the file for a path, or nullopt when there is none. Called from the
// shells' own threads; must be thread-safe.
using AssetLookup = std::function<std::optional<ServedFile>(std::string_view path)>;

}  // namespace lumivane::platform
