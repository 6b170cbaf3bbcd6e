#pragma once

// What kind of work an application stands for: the category keys, their
// names, the name normalisation shared by the observer and the catalogue, and
// the classification tables by the tracker's coarse category and by
// observed behaviour. Pure functions; no state.

#include <string>
#include <string_view>

#include "model/app_observer.h"

namespace lumivane::learning {

using model::Classification;

// Where a classification came from.
inline constexpr std::string_view kSourceSeed = "seed";          // built-in catalogue
inline constexpr std::string_view kSourceTitle = "title";        // tracker's coarse category
inline constexpr std::string_view kSourceRule = "rule";          // observed behaviour
inline constexpr std::string_view kSourceFeedback = "feedback";  // the user's answer

// The category's readable name ("Lập trình" for "development"); "Khác" for
// "other" and for any unknown key.
std::string DisplayName(std::string_view category);
// The category as a feedback question names it: as DisplayName, except
// "chưa rõ nhóm" for "other".
std::string FeedbackLabel(std::string_view category);

// Trimmed, last path element, lower-cased. Names of this program's own
// processes (starting with "lumivane") become "", meaning: nothing to follow.
std::string normalizeProcessName(std::string_view name);
// Lower-cased and trimmed; "" and "unknown" become "other".
std::string normalizeTitleCategory(std::string_view category);
// A readable name made from a process name when nothing better is known:
// one trailing ".exe", then one ".EXE", removed; first byte upper-cased.
std::string displayNameFromProcess(std::string_view process_name);

// From the tracker's coarse category t ("coding", "design", "office",
// "browser", "communication"; source "title"), else from behaviour.
Classification Classify(std::string_view title_category, double keys_per_min, double clicks_per_min,
                        double session_minutes);
// From input rates and the average session length alone (source "rule");
// "other" with confidence 0 when nothing matches.
Classification classifyByBehavior(double keys_per_min, double clicks_per_min,
                                  double session_minutes);

}  // namespace lumivane::learning
