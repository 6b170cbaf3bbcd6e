/*
 * Finds a flag's value by scanning in order and stopping at the first match, so later repeats are
 * not consulted.
 */
#include "notify/cli_arg.h"

namespace lumivane::notify {

std::optional<std::string> cliArg(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == flag) {
      if (i + 1 < args.size()) return args[i + 1];
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace lumivane::notify
