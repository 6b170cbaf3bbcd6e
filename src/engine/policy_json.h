#pragma once

// The break policy decisions as the debug status shows them: JSON objects
// with the decisions' own field names, in their order.

#include "engine/policy.h"
#include "engine/records.h"

namespace lumivane::engine {

Json ToJson(const breakPolicyDecision& d);
Json ToJson(const eyeTimingDecision& d);
Json ToJson(const stressPolicyDecision& d);
// "sittingPolicy", "eyePolicy", "eyeTiming" and "stressPolicy"; null for a
// policy not asked yet.
Json ToJson(const PolicySnapshots& s);

}  // namespace lumivane::engine
