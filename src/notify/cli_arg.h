#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::notify {

// The argument after the first argument equal to `flag` (the program's own
// path counts as an argument); none when the flag is absent or last.
std::optional<std::string> cliArg(const std::vector<std::string>& args, std::string_view flag);

}  // namespace lumivane::notify
