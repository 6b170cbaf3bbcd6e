#pragma once

// The dashboard operations of the debug backend (names beginning with
// "Debug"): move the engine's clock, speed up the tick, inspect the gates and
// learned policies, and trigger cards on demand. Every operation passes the
// gate first; with the debug backend disabled it logs and returns at once.
// Debug operations never fail the dashboard call for what they find: only
// malformed arguments are errors.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "engine/records.h"

namespace lumivane::app {

class App;

using DebugOperation = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args)>;

// True (and a log line naming the operation) when the debug backend is off.
bool rejectDebugCall(const App& app, const std::string& op);

// The synthetic alert the debug triggers hand to the break-alert flow:
// risk "medium", key "debug_<unix ms>", action "break", the given duration.
engine::BreakAlert DebugBreakAlert(const engine::BreakType& type, int duration_sec);

// Adds every Debug* operation to the table.
void AddDebugOperations(App& app, std::map<std::string, DebugOperation>& ops);

}  // namespace lumivane::app
