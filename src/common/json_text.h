#pragma once

// JSON text for replies, events and the popup link. Strings are valid UTF-8
// where they enter the program; should one slip through anyway, its bad
// bytes become U+FFFD instead of the whole reply failing.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lumivane {

// Whether the JSON text nests arrays and objects at most max_depth deep.
// Reads bytes only (strings and escapes are skipped), so it is safe to run
// on any input before a parser, whose output would be walked recursively.
inline bool JsonDepthWithin(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"')
      in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

template <typename BasicJson>
std::string ToJsonText(const BasicJson& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumivane
