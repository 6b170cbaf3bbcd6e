#pragma once

// The replay behind the learned break policies: pure functions that score a
// break type's recent response events (newest first) against the present
// situation and decide whether to depart from the default suggestion. They
// read no clock and no storage; the caller hands them the events and the
// situation, whose Now is the present time.

#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "engine/policy.h"
#include "model/events.h"

namespace lumivane::engine {

// Weight of the event at position i (0 = newest) shown at `shown` when it is
// `now`: max(1, 6 - i) plus 4 within 2 days, else 2 within 7 days, else 1
// within 14 days. No age bonus when either time is unset.
int sittingHistorySignalWeight(int i, TimePoint shown, TimePoint now);

// How alike an event's situation is to the present one (0 to 5): +2 for the
// same non-empty application category, +1 each for the same after-hours
// flag, deep-work flag and hour bucket. `bucket` is the present hour bucket.
int breakContextMatch(const model::BreakResponseEvent& e, const PolicySituation& s,
                      const std::string& bucket);

// Sitting and eye replay for a recommendation (action, duration, steps; eye
// steps are ignored). Always returns a decision with learningEnabled true.
breakPolicyDecision chooseSittingPolicyFromHistory(
    const sitting::Recommendation& rec, const PolicySituation& s,
    const std::vector<model::BreakResponseEvent>& events);
breakPolicyDecision chooseEyePolicyFromHistory(
    const eyecare::Recommendation& rec, const PolicySituation& s,
    const std::vector<model::BreakResponseEvent>& events);

// Duration and steps of accepted, successful sitting breaks of `action`,
// weighted by signal weight plus context match; (D, S) without any.
std::pair<int, int> chooseSittingLearnedPacing(const std::string& action, int default_duration_sec,
                                               int default_steps,
                                               const std::vector<model::BreakResponseEvent>& events,
                                               const PolicySituation& s);
int chooseEyeLearnedDuration(const std::string& action, int default_duration_sec,
                             const std::vector<model::BreakResponseEvent>& events,
                             const PolicySituation& s);

// Eye threshold and cooldown offsets from how eye reminders were answered.
eyeTimingDecision chooseEyeTimingFromHistory(const PolicySituation& s,
                                             const std::vector<model::BreakResponseEvent>& events);

// Stress duration bucket, tone and threshold offset.
stressPolicyDecision chooseStressPolicyFromHistory(
    const std::string& action, int default_duration_sec, const PolicySituation& s,
    const std::vector<model::BreakResponseEvent>& events);

// "45" up to 50 seconds, "60" from 51 to 74, "90" from 75.
const char* StressDurationBucket(int duration_sec);

}  // namespace lumivane::engine
