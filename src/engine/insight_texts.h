#pragma once

// The texts of the health score breakdown, its advice and the trend insights,
// in the six languages the product speaks, and the engine's mode notices. Placeholders are written
// {name} and filled with FillText.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace lumivane::engine {

struct InsightTexts {
  // Component labels and hints, in the order movement, eyes, activity.
  const char* Labels[3];
  const char* Hints[3];

  // Breakdown summary: warm-up (under 20 minutes), strong (above 79),
  // gaps (below 60), otherwise decent.
  struct TitleMessage {
    const char* Title;
    const char* Message;
  };
  TitleMessage WarmUp, Strong, Gaps, Decent;

  // Focus advice by the component that needs it most.
  struct Focus {
    const char* Title;
    const char* Message;
    const char* Action;
  };
  Focus FocusMovement, FocusEyes, FocusActivity;

  // Consistency labels: above 79, above 59, below 40, otherwise.
  const char* VerySteady;
  const char* DoingWell;
  const char* OutOfRhythm;
  const char* NeedsRecovery;

  // Active work: {m} minutes only, {h} hours and {m} minutes, {h} whole hours.
  const char* WorkMinutes;
  const char* WorkHoursMinutes;
  const char* WorkHours;

  // Trend insights: the two break kinds named in a peak, the peak text
  // ({type}, {time}) and the best acceptance text ({time}, {rate}).
  const char* EyeStrain;
  const char* LongSitting;
  const char* PeaksAt;
  const char* BestAcceptance;
};

// The notices of the switch between work hours and after hours, in the two
// languages of the engine's alerts.
struct ModeTexts {
  struct Notice {
    const char* Title;
    const char* Message;
  };
  Notice AfterHours, WorkHoursBegin;
};

// "en-US" gives the English texts, anything else the Vietnamese.
const ModeTexts& modeTextsFor(std::string_view locale);

// One of "vi-VN", "en-US", "es-ES", "zh-CN", "ja-JP", "ko-KR": the language
// tag or its two-letter code, trimmed and in any case; anything else
// (including an empty value) is "vi-VN".
std::string normalizeInsightLocale(std::string_view locale);

// The texts of a normalised locale (anything unknown: Vietnamese).
const InsightTexts& insightTextsFor(std::string_view locale);

// Replaces every {name} of the template with its value; unknown names stay.
std::string FillText(std::string_view tmpl,
                     std::initializer_list<std::pair<std::string_view, std::string>> values);

}  // namespace lumivane::engine
