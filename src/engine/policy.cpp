/*
 * Builds break decisions without any history, from fixed tables of three rows per policy. The
 * situation picks a row, and the decision builders copy its tone into both the default and the
 * chosen field, so the two start out equal. They then add the action and duration they were
 * handed. The rest is lookup for other callers: the clusters of a named tone and the two-hour
 * bucket of a time.
 */
#include "engine/policy.h"

#include <cstdio>

#include "common/time_util.h"

namespace lumivane::engine {

namespace {

// Holds pointers to string literals, so the tables own nothing. Row position carries the meaning:
// DefaultTone indexes 0, 1 and 2 directly, so reordering rows changes which situation gets which
// tone.
struct ToneRow {
  const char* tone;
  const char* cluster_a;
  const char* cluster_b;
  const char* reason;
};

// Rows per policy: after hours, deep, otherwise.
const ToneRow kSittingTones[3] = {
    {"gentle", "easy_does_it", "gentle_rise", "after_hours=>gentle"},
    {"steady", "quick_reset", "brief_stand", "deep_work=>steady"},
    {"motivating", "move_now", "stand_up", "default_daytime=>motivating"},
};
const ToneRow kEyeTones[3] = {
    {"soft", "easy_break", "gentle_rest", "after_hours=>soft"},
    {"reminder", "eye_check", "focus_break", "deep_work=>reminder"},
    {"care", "look_away", "rest_eyes", "default_daytime=>care"},
};
const ToneRow kStressTones[3] = {
    {"soft", "ease_pace", "exhale_reset", "after_hours=>soft"},
    {"steady", "micro_reset", "loosen_focus", "deep_work=>steady"},
    {"gentle_push", "break_the_loop", "reset_posture", "default_daytime=>gentle_push"},
};

// The stress case leaves the switch for the final return, so each path yields a table of three
// rows and callers can index it without a null check.
const ToneRow* Rows(PolicyKind kind) {
  switch (kind) {
    case PolicyKind::kSitting:
      return kSittingTones;
    case PolicyKind::kEye:
      return kEyeTones;
    case PolicyKind::kStress:
      break;
  }
  return kStressTones;
}

}  // namespace

ToneDefault DefaultTone(PolicyKind kind, const PolicySituation& s) {
  const ToneRow* rows = Rows(kind);
  const bool deep = s.DeepWork || s.AppCategory == "development" || s.AppCategory == "writing";
  // Example: an eye policy with category "writing" and both flags false takes row 1, "reminder";
  // with AfterHours set it takes row 0, "soft".
  const ToneRow& r = s.AfterHours ? rows[0] : deep ? rows[1] : rows[2];
  return {r.tone, {r.cluster_a, r.cluster_b}, r.reason};
}

std::vector<std::string> ClustersForTone(PolicyKind kind, const std::string& tone) {
  const ToneRow* rows = Rows(kind);
  // The kind matters as well as the tone: "soft" gives easy_break and gentle_rest for eyes, but
  // ease_pace and exhale_reset for stress.
  for (int i = 0; i < 3; ++i)
    if (tone == rows[i].tone) return {rows[i].cluster_a, rows[i].cluster_b};
  return {rows[2].cluster_a, rows[2].cluster_b};
}

std::string breakLearningHourBucket(TimePoint t) {
  // Integer division drops the odd hour: 9 / 2 * 2 is 8, giving "08-10". The end is not wrapped at
  // midnight, so hour 23 gives "22-24".
  const int e = LocalHour(t) / 2 * 2;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d", e, e + 2);
  return buf;
}

namespace {
breakPolicyDecision DefaultBreakDecision(PolicyKind kind, const PolicySituation& s) {
  breakPolicyDecision d;
  d.learningEnabled = s.LearningEnabled;
  ToneDefault tone = DefaultTone(kind, s);
  d.defaultToneFamily = tone.Tone;
  d.chosenToneFamily = tone.Tone;
  d.contentClusters = std::move(tone.Clusters);
  return d;
}
}  // namespace

breakPolicyDecision DefaultSittingDecision(const std::optional<sitting::Recommendation>& rec,
                                           const PolicySituation& s) {
  breakPolicyDecision d = DefaultBreakDecision(PolicyKind::kSitting, s);
  // Without a recommendation the decision still carries tone and clusters, but its actions are
  // empty, its durations and steps zero and its scores empty.
  if (!rec) return d;
  d.defaultAction = d.chosenAction = rec->Type;
  d.defaultDurationSec = d.learnedDurationSec = rec->DurationSec;
  d.defaultSteps = d.learnedSteps = rec->Steps;
  d.scores[rec->Type] = 10;
  return d;
}

breakPolicyDecision DefaultEyeDecision(const std::optional<eyecare::Recommendation>& rec,
                                       const PolicySituation& s) {
  breakPolicyDecision d = DefaultBreakDecision(PolicyKind::kEye, s);
  if (!rec) return d;
  d.defaultAction = d.chosenAction = rec->Type;
  d.defaultDurationSec = d.learnedDurationSec = rec->DurationSec;
  d.scores[rec->Type] = 10;
  return d;
}

stressPolicyDecision DefaultStressDecision(const std::string& action, int default_duration_sec,
                                           const PolicySituation& s) {
  stressPolicyDecision d;
  d.learningEnabled = s.LearningEnabled;
  d.defaultAction = d.chosenAction = action;
  d.defaultDurationSec = d.chosenDurationSec = default_duration_sec;
  // The action is a plain string here, so there is no early return, and unlike the sitting and eye
  // defaults no score is entered for it.
  ToneDefault tone = DefaultTone(PolicyKind::kStress, s);
  d.defaultToneFamily = d.chosenToneFamily = tone.Tone;
  d.contentClusters = std::move(tone.Clusters);
  return d;
}

}  // namespace lumivane::engine
