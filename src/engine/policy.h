#pragma once

// Break policies: before a sitting, eye or stress alert is built, and before
// the eye and stress thresholds are applied, the engine asks what to suggest
// in the present situation. Each decision starts from a fixed default chosen
// by the situation (after hours, deep work, application category). A learned
// implementation may depart from the default on enough evidence; the default
// implementation here never does.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "engine/health_store.h"
#include "engine/recommenders.h"
#include "model/events.h"

namespace lumivane::engine {

// The present situation a decision is asked for.
struct PolicySituation {
  std::string AppCategory;
  bool DeepWork = false;
  bool AfterHours = false;
  TimePoint Now{};
  // The engine's learning setting.
  bool LearningEnabled = false;
};

// Sitting and eye decision.
struct breakPolicyDecision {
  bool learningEnabled = false;
  bool learned = false;
  std::string defaultAction;
  std::string chosenAction;
  int defaultDurationSec = 0;
  int learnedDurationSec = 0;
  int defaultSteps = 0;
  int learnedSteps = 0;
  std::string defaultToneFamily;
  std::string chosenToneFamily;
  std::vector<std::string> contentClusters;
  std::vector<std::string> contentReasons;
  std::map<std::string, int> toneScores;
  int confidence = 0;
  std::map<std::string, int> scores;
  int matchedSignals = 0;
  std::vector<std::string> evidence;
};

struct eyeTimingDecision {
  bool learningEnabled = false;
  bool learned = false;
  int thresholdOffsetMin = 0;
  int cooldownOffsetMin = 0;
  int confidence = 0;
  std::map<std::string, int> scores;
  int matchedSignals = 0;
  std::vector<std::string> evidence;
};

struct stressPolicyDecision {
  bool learningEnabled = false;
  bool learned = false;
  std::string defaultAction;
  std::string chosenAction;
  int defaultDurationSec = 0;
  int chosenDurationSec = 0;
  std::string defaultToneFamily;
  std::string chosenToneFamily;
  std::vector<std::string> contentClusters;
  std::vector<std::string> contentReasons;
  int thresholdOffsetMin = 0;
  int confidence = 0;
  std::map<std::string, int> scores;
  std::map<std::string, int> toneScores;
  int matchedSignals = 0;
  std::vector<std::string> evidence;
};

// Which policy a tone table row belongs to.
enum class PolicyKind { kSitting, kEye, kStress };

// Default tone family, content clusters and reason text of a situation. Deep
// means the deep-work flag or an application category of "development" or
// "writing"; after hours wins over deep.
struct ToneDefault {
  std::string Tone;
  std::vector<std::string> Clusters;
  std::string Reason;
};
ToneDefault DefaultTone(PolicyKind kind, const PolicySituation& s);
// Clusters of a named tone of that policy; an unknown tone gets the clusters
// of the daytime row.
std::vector<std::string> ClustersForTone(PolicyKind kind, const std::string& tone);

// Learning hour bucket: "%02d-%02d" of the even local hour at or before the
// hour of t and that hour plus two ("08-10", "22-24").
std::string breakLearningHourBucket(TimePoint t);

// The last decision of each policy, for the debug status; unset until the
// policy was first asked.
struct PolicySnapshots {
  std::optional<breakPolicyDecision> sitting, eye;
  std::optional<eyeTimingDecision> eyeTiming;
  std::optional<stressPolicyDecision> stress;
};

// The four decisions. Called with the engine's lock held.
class BreakPolicies {
 public:
  virtual ~BreakPolicies() = default;
  virtual breakPolicyDecision chooseSittingPolicyDecision(
      const std::optional<sitting::Recommendation>& rec, const PolicySituation& s) = 0;
  virtual breakPolicyDecision chooseEyePolicyDecision(
      const std::optional<eyecare::Recommendation>& rec, const PolicySituation& s) = 0;
  virtual eyeTimingDecision chooseEyeTimingDecision(const PolicySituation& s) = 0;
  virtual stressPolicyDecision chooseStressPolicyDecision(const std::string& action,
                                                          int default_duration_sec,
                                                          int base_threshold_min,
                                                          const PolicySituation& s) = 0;

  // Where the history lives (not owned; nullptr unbinds). Called by the
  // engine with its lock held whenever it binds storage or installs the
  // policies; now is the engine's time.
  virtual void Bind(HealthStore* /*store*/, const std::string& /*user_id*/, TimePoint /*now*/) {}
  virtual PolicySnapshots Snapshots() const { return {}; }
  // The engine's own changes to break response events, told as it queues
  // them for storage, so a policy that holds the history in memory stays
  // equal to what storage will hold. Called with the engine's lock held.
  virtual void OnBreakResponseCreated(const model::BreakResponseEvent& /*e*/) {}
  virtual void OnBreakResponseAction(const std::string& /*break_type*/,
                                     const std::string& /*event_id*/, const std::string& /*action*/,
                                     double /*latency_sec*/) {}
  virtual void OnBreakResponseOutcome(const std::string& /*break_type*/,
                                      const std::string& /*event_id*/, bool /*success*/) {}
  // A queued change could not be stored: read the history again.
  virtual void OnBreakHistoryUncertain() {}
};

// The decisions without any history: always the default (never learned).
breakPolicyDecision DefaultSittingDecision(const std::optional<sitting::Recommendation>& rec,
                                           const PolicySituation& s);
breakPolicyDecision DefaultEyeDecision(const std::optional<eyecare::Recommendation>& rec,
                                       const PolicySituation& s);
stressPolicyDecision DefaultStressDecision(const std::string& action, int default_duration_sec,
                                           const PolicySituation& s);

class DefaultBreakPolicies final : public BreakPolicies {
 public:
  breakPolicyDecision chooseSittingPolicyDecision(const std::optional<sitting::Recommendation>& rec,
                                                  const PolicySituation& s) override {
    return DefaultSittingDecision(rec, s);
  }
  breakPolicyDecision chooseEyePolicyDecision(const std::optional<eyecare::Recommendation>& rec,
                                              const PolicySituation& s) override {
    return DefaultEyeDecision(rec, s);
  }
  eyeTimingDecision chooseEyeTimingDecision(const PolicySituation&) override { return {}; }
  stressPolicyDecision chooseStressPolicyDecision(const std::string& action,
                                                  int default_duration_sec, int,
                                                  const PolicySituation& s) override {
    return DefaultStressDecision(action, default_duration_sec, s);
  }
};

}  // namespace lumivane::engine
