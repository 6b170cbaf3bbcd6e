#pragma once

// The texts of break cards: which pool a break alert draws from, the picked
// and formatted variant, the fixed fallback texts, and the success check.

#include <functional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "engine/records.h"

namespace lumivane::notifier {

struct CardTexts {
  std::string title;
  std::string body;
  bool operator==(const CardTexts&) const = default;
};

// The message key of an alert: "kind:tone:action".
std::string alertPoolKey(const engine::BreakAlert& alert);

// A random variant of the alert's pool (empty texts when there is none).
// `draw(n)` picks the index; null means a random one.
CardTexts buildAlertText(const engine::BreakAlert& alert, std::string_view language,
                         const std::function<int(int)>& draw = nullptr);

// The water reminder for the alert's message key; the variant follows the
// local minute of `now`.
CardTexts buildWaterAlertText(const engine::BreakAlert& alert, std::string_view language,
                              TimePoint now);

// Fixed texts for an alert, for the countdown card or the alert card.
CardTexts buildFallbackText(const engine::BreakAlert& alert, bool countdown,
                            std::string_view language);

// What a card for the alert says. mode is "alert" or "countdown": water
// alerts use the water texts; alerts try the pools first; countdowns and
// alerts without a pool text use the fixed texts.
CardTexts buildBreakText(const engine::BreakAlert& alert, std::string_view mode,
                         std::string_view language, TimePoint now,
                         const std::function<int(int)>& draw = nullptr);

// The success check asked a few minutes after a break marked done: the
// question for the break type, a subtitle and the two answers.
struct SuccessCheckTexts {
  std::string question, subtitle, yes, no;
  bool operator==(const SuccessCheckTexts&) const = default;
};

// The success-check texts for a break type ("eye", "water", "sitting"; any
// other type gets the general question) in a language: "en"/"en-US",
// "es"/"es-ES", "zh"/"zh-CN", "ja"/"ja-JP", "ko"/"ko-KR"; every other tag
// gets the Vietnamese texts.
SuccessCheckTexts buildSuccessCheckText(std::string_view type, std::string_view language);

}  // namespace lumivane::notifier
