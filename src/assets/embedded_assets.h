#pragma once

// The dashboard's built files (page, script, stylesheet, images), compiled
// into the program so the window and browser mode serve them from memory.

#include <string_view>

namespace lumivane::assets {

struct Asset {
  std::string_view path;  // as requested by the page: "/index.html", "/assets/index-abc.js"
  std::string_view mime;  // e.g. "text/html", "text/javascript", "image/svg+xml"
  std::string_view data;  // the file's bytes; valid for the life of the program
};

// Looks up a file by the path the page requests. "/" is the page itself
// ("/index.html"). Paths are matched exactly (no query, no normalisation);
// returns nullptr when absent.
const Asset* Find(std::string_view path);

}  // namespace lumivane::assets
