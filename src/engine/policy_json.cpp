/*
 * Turns break policy decisions into JSON for the debug status. Each decision type has its own
 * overload, and the snapshot overload combines them, writing null where a policy has no decision
 * yet. The JSON type keeps insertion order, so the order of the assignments is the order of the
 * output.
 */
#include "engine/policy_json.h"

namespace lumivane::engine {

namespace {

// Picks the ToJson overload by the type held in the optional. The explicit Json(nullptr) gives
// both branches the same type.
template <typename T>
Json OrNull(const std::optional<T>& v) {
  return v ? ToJson(*v) : Json(nullptr);
}

// Starts from an object because a default Json is null: an empty map must come out as {}. Keys
// appear in the map's sorted order.
Json Map(const std::map<std::string, int>& m) {
  Json j = Json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

}  // namespace

Json ToJson(const breakPolicyDecision& d) {
  Json j;
  j["learningEnabled"] = d.learningEnabled;
  j["learned"] = d.learned;
  j["defaultAction"] = d.defaultAction;
  j["chosenAction"] = d.chosenAction;
  j["defaultDurationSec"] = d.defaultDurationSec;
  j["learnedDurationSec"] = d.learnedDurationSec;
  j["defaultSteps"] = d.defaultSteps;
  j["learnedSteps"] = d.learnedSteps;
  j["defaultToneFamily"] = d.defaultToneFamily;
  j["chosenToneFamily"] = d.chosenToneFamily;
  j["contentClusters"] = d.contentClusters;
  j["contentReasons"] = d.contentReasons;
  j["toneScores"] = Map(d.toneScores);
  j["confidence"] = d.confidence;
  j["scores"] = Map(d.scores);
  j["matchedSignals"] = d.matchedSignals;
  j["evidence"] = d.evidence;
  return j;
}

Json ToJson(const eyeTimingDecision& d) {
  Json j;
  j["learningEnabled"] = d.learningEnabled;
  j["learned"] = d.learned;
  j["thresholdOffsetMin"] = d.thresholdOffsetMin;
  j["cooldownOffsetMin"] = d.cooldownOffsetMin;
  j["confidence"] = d.confidence;
  j["scores"] = Map(d.scores);
  j["matchedSignals"] = d.matchedSignals;
  j["evidence"] = d.evidence;
  return j;
}

// The order follows this struct, not the sitting and eye one: here scores come before toneScores,
// there after.
Json ToJson(const stressPolicyDecision& d) {
  Json j;
  j["learningEnabled"] = d.learningEnabled;
  j["learned"] = d.learned;
  j["defaultAction"] = d.defaultAction;
  j["chosenAction"] = d.chosenAction;
  j["defaultDurationSec"] = d.defaultDurationSec;
  j["chosenDurationSec"] = d.chosenDurationSec;
  j["defaultToneFamily"] = d.defaultToneFamily;
  j["chosenToneFamily"] = d.chosenToneFamily;
  j["contentClusters"] = d.contentClusters;
  j["contentReasons"] = d.contentReasons;
  j["thresholdOffsetMin"] = d.thresholdOffsetMin;
  j["confidence"] = d.confidence;
  j["scores"] = Map(d.scores);
  j["toneScores"] = Map(d.toneScores);
  j["matchedSignals"] = d.matchedSignals;
  j["evidence"] = d.evidence;
  return j;
}

// All four keys are written each time, so a reader can tell "not asked yet" (null) from a default
// decision (an object).
Json ToJson(const PolicySnapshots& s) {
  Json j;
  j["sittingPolicy"] = OrNull(s.sitting);
  j["eyePolicy"] = OrNull(s.eye);
  j["eyeTiming"] = OrNull(s.eyeTiming);
  j["stressPolicy"] = OrNull(s.stress);
  return j;
}

}  // namespace lumivane::engine
