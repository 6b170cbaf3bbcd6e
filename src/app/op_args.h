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

}  // namespace lumivane::app
