/*
 * Scores past break responses and turns the totals into a choice of action, duration, tone or
 * timing offset. Sitting and eye choices share one replay that differs only by a shape table,
 * while stress has its own loop because it also tracks repeated refusals. The replays rest on the
 * same two numbers per event, a weight from position and age and a match with the present
 * situation, so changing either helper shifts them together. Defaults get a head start in the
 * scores, and a decision is marked learned only with at least one matched event and a confidence
 * above 7.
 */
#include "engine/learned_policy.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace lumivane::engine {

namespace {

using Events = std::vector<model::BreakResponseEvent>;

// Caps the explanatory lines only; events past the fourth still count in the scores.
constexpr int kMaxEvidence = 4;
// Six is just enough for the longest stress list: the default reason, three repeat_ignore lines,
// one default_bias and the winner.
constexpr int kMaxReasons = 6;

std::string Format3(const std::string& a, const std::string& b, const std::string& c) {
  return a + " " + b + " " + c;
}

// Texts beyond the cap are dropped silently, so the order of the calls decides which reasons
// survive.
void AddReason(std::vector<std::string>& reasons, std::string text) {
  if (reasons.size() < static_cast<size_t>(kMaxReasons)) reasons.push_back(std::move(text));
}

// The format must take the string first and the number second. One without a number is fine, since
// printf ignores surplus arguments. Text over 127 characters is cut.
std::string Fmt(const char* fmt, const std::string& s, int n) {
  char buf[128];
  std::snprintf(buf, sizeof buf, fmt, s.c_str(), n);
  return buf;
}

// The two actions and three tones of the sitting and eye policies.
struct BreakPolicyShape {
  const char* type;
  const char* actions[2];
  // Order matters on ties: among non-default tones with equal scores, the one listed first wins.
  const char* tones[3];
};
constexpr BreakPolicyShape kSittingShape{
    "sitting", {"stand", "walk"}, {"motivating", "gentle", "steady"}};
constexpr BreakPolicyShape kEyeShape{
    "eye", {"look_far", "screen_break"}, {"care", "soft", "reminder"}};
// The stress pick also goes through this list in order, so on equal scores an earlier tone beats a
// later one, even the default.
constexpr const char* kStressTones[3] = {"soft", "steady", "gentle_push"};

bool IsOneOf(const std::string& v, const char* const (&list)[2]) {
  return v == list[0] || v == list[1];
}
bool IsOneOf(const std::string& v, const char* const (&list)[3]) {
  return v == list[0] || v == list[1] || v == list[2];
}

// Answer term of the sitting and eye replay, in units of the signal weight.
int AnswerFactor(const std::string& answer) {
  if (answer == "accept") return 6;
  if (answer == "ignore") return -3;
  if (answer == "dismiss") return -6;
  if (answer == "snoozed") return 1;
  if (answer == "auto_close") return -3;
  if (answer == "dismiss_fast") return -6;
  // An empty or unknown answer adds nothing here, yet the event still brings its context match and
  // success term to the score.
  return 0;
}

// Unset means the outcome is unknown and differs from false. The term adds to the answer: an
// accepted break that failed nets 6 - 5 = 1 times the weight.
int SuccessFactor(const std::optional<bool>& proxy) {
  if (!proxy) return 0;
  return *proxy ? 8 : -5;
}

// Seeds the scores, replays the events into action and tone totals, then settles action, pacing
// and tone in that order. Pacing must come after the action because it averages events of the
// chosen action only.
breakPolicyDecision BreakFromHistory(const BreakPolicyShape& shape, PolicyKind kind,
                                     const std::string& action, int duration_sec, int steps,
                                     const PolicySituation& s, const Events& events) {
  breakPolicyDecision d;
  d.learningEnabled = true;
  d.defaultAction = d.chosenAction = action;
  d.defaultDurationSec = d.learnedDurationSec = duration_sec;
  d.defaultSteps = d.learnedSteps = steps;
  ToneDefault tone = DefaultTone(kind, s);
  d.defaultToneFamily = d.chosenToneFamily = tone.Tone;
  d.contentClusters = tone.Clusters;
  d.contentReasons = {tone.Reason};
  for (const char* t : shape.tones) d.toneScores[t] = 0;
  for (const char* a : shape.actions) d.scores[a] = 0;
  // The suggested action starts 10 ahead, so a little history cannot overturn it. An action
  // outside the shape gets its own entry here.
  d.scores[action] = 10;
  // Leaves before any event is read, so tone scores stay at 0 and the default pacing stands.
  if (!IsOneOf(action, shape.actions)) return d;

  const std::string bucket = breakLearningHourBucket(s.Now);
  for (size_t i = 0; i < events.size(); ++i) {
    const model::BreakResponseEvent& e = events[i];
    if (e.BreakType != shape.type || !IsOneOf(e.SuggestedAction, shape.actions)) continue;
    // The position is that in the whole list, so skipped events of other break types still push
    // later ones down in weight.
    const int t = sittingHistorySignalWeight(static_cast<int>(i), e.ShownAt, s.Now);
    // The context match is added once and not multiplied by the weight. An ignored event at weight
    // 10 in a fully matching situation gives 5 - 30 = -25.
    const int c = breakContextMatch(e, s, bucket) + AnswerFactor(e.ActionTaken) * t +
                  SuccessFactor(e.SuccessProxy) * t;
    d.scores[e.SuggestedAction] += c;
    const std::string& event_tone = e.ToneFamily.empty() ? d.defaultToneFamily : e.ToneFamily;
    // A tone outside the shape is left out of the tone totals, though the event has already
    // counted for its action.
    if (IsOneOf(event_tone, shape.tones)) d.toneScores[event_tone] += c;
    ++d.matchedSignals;
    if (d.evidence.size() < static_cast<size_t>(kMaxEvidence))
      d.evidence.push_back(Format3(e.HourBucket, e.SuggestedAction, e.ActionTaken));
  }

  // Action.
  const int first = d.scores[shape.actions[0]], second = d.scores[shape.actions[1]];
  std::string winner = action;
  // On a tie the suggested action stays and confidence is not raised.
  if (first != second) {
    winner = first > second ? shape.actions[0] : shape.actions[1];
    d.confidence = std::abs(first - second);
  }
  // Confidence is also set when the suggested action wins, hence the separate test that the winner
  // differs.
  d.learned = d.matchedSignals >= 1 && winner != action && d.confidence > 7;
  if (d.learned) d.chosenAction = winner;

  // Pacing for the chosen action.
  if (kind == PolicyKind::kSitting) {
    // Runs even when nothing was learned about the action, so the default action can still get a
    // pacing drawn from history.
    std::tie(d.learnedDurationSec, d.learnedSteps) =
        chooseSittingLearnedPacing(d.chosenAction, duration_sec, steps, events, s);
  } else {
    d.learnedDurationSec = chooseEyeLearnedDuration(d.chosenAction, duration_sec, events, s);
  }

  // Tone.
  const std::string& default_tone = d.defaultToneFamily;
  // Added after the replay and before the comparison. With the margin test below, another tone
  // must lead the default's replayed score by at least 16: 8 for this bias and 8 to exceed 7.
  d.toneScores[default_tone] += 8;
  AddReason(d.contentReasons, "default_bias " + default_tone + " +8");
  std::string best = default_tone;
  int best_score = d.toneScores[default_tone];
  for (const char* t : shape.tones) {
    if (d.toneScores[t] > best_score) {
      best = t;
      best_score = d.toneScores[t];
    }
  }
  const int margin = std::abs(best_score - d.toneScores[default_tone]);
  // Tone is decided apart from the action: it can change while learned stays false.
  if (d.matchedSignals >= 1 && best != default_tone && margin > 7) {
    d.chosenToneFamily = best;
    d.contentClusters = ClustersForTone(kind, best);
    AddReason(d.contentReasons, Fmt("winner %s %d", best, best_score));
  }
  return d;
}

// Weighted mean pacing of accepted, successful events of one action.
struct Pacing {
  int duration_sec;
  int steps;
};
// The weight here is signal weight plus context match, so alike and recent breaks pull the mean
// harder.
Pacing LearnedPacing(const char* type, const std::string& action, int default_duration_sec,
                     int default_steps, const Events& events, const PolicySituation& s) {
  const std::string bucket = breakLearningHourBucket(s.Now);
  // 64-bit sums keep weight times seconds from overflowing over a long history.
  int64_t total_weight = 0, duration_total = 0, steps_total = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const model::BreakResponseEvent& e = events[i];
    // The optional is tested for a value before it is read, so the order of these conditions
    // matters.
    if (e.BreakType != type || e.SuggestedAction != action || e.ActionTaken != "accept" ||
        !e.SuccessProxy || !*e.SuccessProxy)
      continue;
    const int64_t v = sittingHistorySignalWeight(static_cast<int>(i), e.ShownAt, s.Now) +
                      breakContextMatch(e, s, bucket);
    total_weight += v;
    // A duration below 1 counts as unknown, but 0 steps is a real value, as for standing; only
    // negative steps fall back to the default.
    duration_total +=
        v * (e.SuggestedDurationSec < 1 ? default_duration_sec : e.SuggestedDurationSec);
    steps_total += v * (e.SuggestedSteps < 0 ? default_steps : e.SuggestedSteps);
  }
  // Each counted event weighs at least 1, so a zero total means none qualified; this also prevents
  // a division by zero.
  if (total_weight == 0) return {default_duration_sec, default_steps};
  return {static_cast<int>(duration_total / total_weight),
          static_cast<int>(steps_total / total_weight)};
}

}  // namespace

int sittingHistorySignalWeight(int i, TimePoint shown, TimePoint now) {
  // The position part reaches its floor of 1 at position 5.
  int w = std::max(1, 6 - i);
  if (IsZero(shown) || IsZero(now)) return w;
  const Duration age = now - shown;
  // The bands include their upper limit and only the first that fits applies. Position 2 shown
  // three days ago gives 4 + 2 = 6. A shown time after now has a negative age and lands in the
  // first band.
  if (age <= hours(48))
    w += 4;
  else if (age <= hours(24 * 7))
    w += 2;
  else if (age <= hours(24 * 14))
    w += 1;
  return w;
}

int breakContextMatch(const model::BreakResponseEvent& e, const PolicySituation& s,
                      const std::string& bucket) {
  int m = 0;
  // Two empty categories do not count as alike, whereas the flags below match when both are false.
  if (!e.AppCategory.empty() && e.AppCategory == s.AppCategory) m += 2;
  if (e.AfterHours == s.AfterHours) ++m;
  if (e.DeepWork == s.DeepWork) ++m;
  if (e.HourBucket == bucket) ++m;
  return m;
}

breakPolicyDecision chooseSittingPolicyFromHistory(const sitting::Recommendation& rec,
                                                   const PolicySituation& s, const Events& events) {
  // rec.Type carries the action, such as "stand"; the break type comes from the shape.
  return BreakFromHistory(kSittingShape, PolicyKind::kSitting, rec.Type, rec.DurationSec, rec.Steps,
                          s, events);
}

breakPolicyDecision chooseEyePolicyFromHistory(const eyecare::Recommendation& rec,
                                               const PolicySituation& s, const Events& events) {
  return BreakFromHistory(kEyeShape, PolicyKind::kEye, rec.Type, rec.DurationSec, 0, s, events);
}

std::pair<int, int> chooseSittingLearnedPacing(const std::string& action, int default_duration_sec,
                                               int default_steps, const Events& events,
                                               const PolicySituation& s) {
  const Pacing p = LearnedPacing("sitting", action, default_duration_sec, default_steps, events, s);
  return {p.duration_sec, p.steps};
}

int chooseEyeLearnedDuration(const std::string& action, int default_duration_sec,
                             const Events& events, const PolicySituation& s) {
  return LearnedPacing("eye", action, default_duration_sec, 0, events, s).duration_sec;
}

// Sums the answers into one signed pressure: negative shortens the eye timing, positive lengthens
// it. Both offsets are cut from that same sum.
eyeTimingDecision chooseEyeTimingFromHistory(const PolicySituation& s, const Events& events) {
  eyeTimingDecision d;
  d.learningEnabled = true;
  const std::string bucket = breakLearningHourBucket(s.Now);
  int pressure = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    const model::BreakResponseEvent& e = events[i];
    if (e.BreakType != "eye") continue;
    const int h = sittingHistorySignalWeight(static_cast<int>(i), e.ShownAt, s.Now) +
                  breakContextMatch(e, s, bucket);
    const std::string& a = e.ActionTaken;
    if (a == "accept") {
      if (e.SuccessProxy && *e.SuccessProxy) {
        pressure -= 2 * h;
        // A quick confirmed accept counts 3 h in all. A latency of 0 earns no bonus.
        if (e.ActionLatencySec > 0 && e.ActionLatencySec <= 20) pressure -= h;
      }
    } else if (a == "ignore") {
      pressure += 2 * h;
    } else if (a == "dismiss" || a == "dismiss_fast") {
      pressure += 4 * h;
    } else if (a == "auto_close") {
      pressure += h;
    }
    // Stands outside the answer chain, so it adds to it: a dismissed break that also failed costs
    // 4 h + 2 h.
    if (e.SuccessProxy && !*e.SuccessProxy) pressure += 2 * h;
    ++d.matchedSignals;
    if (d.evidence.size() < static_cast<size_t>(kMaxEvidence))
      d.evidence.push_back(Format3(e.HourBucket, e.SuggestedAction, e.ActionTaken));
  }
  // Division truncates toward zero: a pressure of -24 gives -2 here and -3 for the cooldown, and
  // anything from -7 to 7 gives 0 for both.
  d.thresholdOffsetMin = std::clamp(pressure / 10, -3, 5);
  d.cooldownOffsetMin = std::clamp(pressure / 8, -5, 10);
  d.confidence = std::abs(pressure);
  d.learned = d.matchedSignals >= 1 && (d.thresholdOffsetMin != 0 || d.cooldownOffsetMin != 0) &&
              d.confidence > 7;
  return d;
}

const char* StressDurationBucket(int duration_sec) {
  // The labels serve as score keys and are later read back as seconds, so they must stay plain
  // numbers and agree with the lists in the stress replay.
  if (duration_sec <= 50) return "45";
  if (duration_sec <= 74) return "60";
  return "90";
}

stressPolicyDecision chooseStressPolicyFromHistory(const std::string& action,
                                                   int default_duration_sec,
                                                   const PolicySituation& s, const Events& events) {
  stressPolicyDecision d = DefaultStressDecision(action, default_duration_sec, s);
  d.learningEnabled = true;
  const ToneDefault tone = DefaultTone(PolicyKind::kStress, s);
  d.contentReasons = {tone.Reason};
  d.scores = {{"45", 0}, {"60", 0}, {"90", 0}};
  for (const char* t : kStressTones) d.toneScores[t] = 0;
  int pressure = 0;
  // Both are kept per tone. Events run from newest to oldest, so a streak is counted backward in
  // time.
  std::map<std::string, int> streak, penalty;

  const std::string bucket = breakLearningHourBucket(s.Now);
  for (size_t i = 0; i < events.size(); ++i) {
    const model::BreakResponseEvent& e = events[i];
    if (e.BreakType != "stress") continue;
    const int f = sittingHistorySignalWeight(static_cast<int>(i), e.ShownAt, s.Now) +
                  breakContextMatch(e, s, bucket);
    const std::string& a = e.ActionTaken;
    int score = 0;
    if (a == "accept") {
      score = 6 * f;
      pressure -= 2 * f;
    } else if (a == "ignore") {
      score = -3 * f;
      pressure += 2 * f;
    } else if (a == "dismiss" || a == "dismiss_fast") {
      score = -6 * f;
      pressure += 4 * f;
    } else if (a == "auto_close") {
      score = -3 * f;
      pressure += f;
    } else if (a == "snoozed") {
      score = f;
    }
    if (e.SuccessProxy) {
      if (*e.SuccessProxy) {
        score += 8 * f;
      } else {
        score -= 5 * f;
        pressure += f;
      }
    }
    const char* duration_bucket = StressDurationBucket(e.SuggestedDurationSec);
    d.scores[duration_bucket] += score;

    const std::string event_tone = e.ToneFamily.empty() ? d.defaultToneFamily : e.ToneFamily;
    int increase = 0;
    // An accept or a snooze ends the streak of that tone; auto_close and unknown answers leave it
    // as it is.
    if (a == "accept" || a == "snoozed")
      streak[event_tone] = 0;
    else if (a == "ignore")
      increase = 1;
    else if (a == "dismiss" || a == "dismiss_fast")
      increase = 2;
    if (increase > 0) {
      const int run = streak[event_tone] += increase;
      // A lone ignore is free, but a dismissal starts at 2 and is charged at once. A dismissal
      // with f = 10 adds 20 to the penalty and 10 to the pressure; an older ignore with f = 9
      // makes the run 3 and adds 27 and 13.
      if (run > 1) {
        penalty[event_tone] += f * run;
        pressure += (f * run) / 2;
      }
    }
    if (IsOneOf(event_tone, kStressTones)) d.toneScores[event_tone] += score;
    ++d.matchedSignals;
    if (d.evidence.size() < static_cast<size_t>(kMaxEvidence)) {
      d.evidence.push_back(e.HourBucket + " " + duration_bucket + "s " + event_tone + " " + a);
    }
  }

  // Duration.
  const std::string default_bucket = StressDurationBucket(default_duration_sec);
  d.scores[default_bucket] += 10;
  std::string best_bucket;
  int best_bucket_score = 0;
  for (const char* b : {"45", "60", "90"}) {
    // The empty test lets the first bucket in even with a negative score. After that only a higher
    // score wins, so ties go to the shorter duration.
    if (best_bucket.empty() || d.scores[b] > best_bucket_score) {
      best_bucket = b;
      best_bucket_score = d.scores[b];
    }
  }
  int chosen_duration = std::atoi(best_bucket.c_str());

  // Tone.
  std::string best_tone;
  int best_tone_score = 0;
  for (const char* t : kStressTones) {
    // Penalties are taken off before the bias and the comparison, so a repeatedly refused default
    // tone can lose its lead.
    if (const int p = penalty[t]; p > 0) {
      d.toneScores[t] -= p;
      AddReason(d.contentReasons, Fmt("repeat_ignore %s -%d", t, p));
    }
    if (t == d.defaultToneFamily) {
      d.toneScores[t] += 8;
      AddReason(d.contentReasons, Fmt("default_bias %s +8", t, 0));
    }
    if (best_tone.empty() || d.toneScores[t] > best_tone_score) {
      best_tone = t;
      best_tone_score = d.toneScores[t];
    }
  }
  AddReason(d.contentReasons, Fmt("winner %s %d", best_tone, best_tone_score));

  const int offset = std::clamp(pressure / 10, -10, 15);
  // The strongest of the three signals is enough: a clear pressure alone can carry the decision.
  d.confidence =
      std::max({std::abs(best_bucket_score - d.scores[default_bucket]),
                std::abs(best_tone_score - d.toneScores[d.defaultToneFamily]), std::abs(pressure)});
  // The chosen duration is a bucket's label, so a default of 50 seconds already differs from its
  // own bucket's 45; the confidence test still has to pass.
  d.learned = d.matchedSignals >= 1 &&
              (chosen_duration != default_duration_sec || offset != 0 ||
               best_tone != d.defaultToneFamily) &&
              d.confidence > 7;
  // Duration, offset and tone are taken over together; otherwise the values from the default
  // decision stay.
  if (d.learned) {
    d.chosenDurationSec = chosen_duration;
    d.thresholdOffsetMin = offset;
    d.chosenToneFamily = best_tone;
    d.contentClusters = ClustersForTone(PolicyKind::kStress, best_tone);
  }

  for (const char* t : kStressTones) {
    // Penalty lines only use places that event lines left free.
    if (d.evidence.size() >= static_cast<size_t>(kMaxEvidence)) break;
    if (const int p = penalty[t]; p > 0) d.evidence.push_back(Fmt("repeat_ignore %s -%d", t, p));
  }
  return d;
}

}  // namespace lumivane::engine
