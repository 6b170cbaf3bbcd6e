#pragma once

// Readers for the arguments of dashboard operations: the page sends a JSON
// array; a missing or mistyped argument is an error naming it.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace lumivane::app {

Result<std::string> StringArg(const nlohmann::json& args, size_t i, const char* name);
// A whole number within ±1e9.
Result<int> IntArg(const nlohmann::json& args, size_t i, const char* name);

// Checks the arguments of a call to `op` before it runs: their number and
// JSON types, and where the dashboard offers a fixed list of choices (age
// groups, professions, languages, application categories) or a bounded text
// (the display name), their values. An error is the caller's mistake, with a
// message saying which argument is wrong; nothing has run. Operations this
// table does not know are left to their own handlers.
Status CheckOperationArguments(const std::string& op, const nlohmann::json& args);

// Longest display name, in characters after trimming white space.
inline constexpr size_t kMaxDisplayNameChars = 30;

}  // namespace lumivane::app
