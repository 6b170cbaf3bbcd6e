#pragma once

// The dashboard operations of the engine, called by name from a simulation
// script ({"call": "SetDNDMode", "args": ["30m"]}). Arguments are checked
// before anything runs, so a script with a bad call is refused whole.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/result.h"
#include "engine/health_service.h"

namespace lumivane::sim {

// Whether op is a known operation and args (a JSON array) fit it; the error
// names the problem ("unknown operation \"X\"", "SetWorkHours: argument 1
// must be a whole number").
Status CheckEngineCall(const std::string& op, const nlohmann::json& args);

// Runs a checked call against the engine; its result, or null for
// operations that return nothing.
nlohmann::ordered_json RunEngineCall(engine::HealthService& svc, const std::string& op,
                                     const nlohmann::json& args);

// The operations' names, sorted (for the help text).
std::vector<std::string> EngineCallNames();

}  // namespace lumivane::sim
