#pragma once

// The break message pools: for each language, six title/body variants for
// each of eighteen message keys "kind:tone:action", and the functions that
// pick and format a variant.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane::notifier {

struct breakVariant {
  std::string title;
  std::string body;  // at most one "%s": the break's duration
};

using BreakPools = std::map<std::string, std::vector<breakVariant>, std::less<>>;

// The eighteen keys, identical in every language.
const std::vector<std::string>& BreakMessageKeys();

// The pools of a language: "ja-JP", "ko-KR", "zh-CN", "en-US" and "es-ES"
// have their own; any other tag gets the Vietnamese pools.
const BreakPools& BreakPoolsFor(std::string_view language);

// The variants under key in the language, falling back to the Vietnamese
// list; empty when neither has one.
const std::vector<breakVariant>& LookupBreakPool(std::string_view key, std::string_view language);

// Fills a variant body: "%d" (steps) and "%s" (duration text), each where
// it stands; a template without placeholders comes back unchanged.
std::string formatBreakBody(std::string_view tmpl, std::string_view duration_text, int steps);

struct BreakMessage {
  std::string title;
  std::string body;
  std::string variantID;  // "<key>:v<index>"
};

// Picks a variant uniformly at random. `draw(n)` returns an index in [0, n);
// by default a random one. Empty texts when no pool exists for the key.
BreakMessage pickBreakMessage(std::string_view kind, std::string_view tone, std::string_view action,
                              int seconds, int steps, std::string_view language,
                              const std::function<int(int)>& draw = nullptr);

// The variant at index (0 when the index is out of range), formatted.
BreakMessage FormatBreakMessage(std::string_view key, int index, std::string_view language,
                                int seconds, int steps);

namespace pools {
BreakPools Vietnamese();
BreakPools English();
BreakPools Spanish();
BreakPools Chinese();
BreakPools Japanese();
BreakPools Korean();
}  // namespace pools

}  // namespace lumivane::notifier
