/*
 * Picks a break message variant and formats it for display. A key "kind:tone:action" and a
 * language lead to a list of variants, with Vietnamese as the fallback both for an unknown
 * language and for a key the language lacks. One variant is then chosen, at random or by a given
 * index, and its placeholders are filled. The pools are built once on first use and only read
 * afterwards.
 */
#include "notifier/break_message_bank.h"

#include <random>

#include "notifier/notify_locale.h"

namespace lumivane::notifier {
namespace {

// Built on first use and kept until the process ends, so references handed out stay valid even
// while other statics are destroyed. std::less<> lets a string_view be looked up without building
// a string.
const std::map<std::string, BreakPools, std::less<>>& AllPools() {
  static const auto* all = new std::map<std::string, BreakPools, std::less<>>{
      {"vi-VN", pools::Vietnamese()}, {"en-US", pools::English()},  {"es-ES", pools::Spanish()},
      {"zh-CN", pools::Chinese()},    {"ja-JP", pools::Japanese()}, {"ko-KR", pools::Korean()},
  };
  return *all;
}

// One generator per thread, so no lock is needed. The distribution includes both ends, hence n -
// 1; n must be at least 1.
int RandomIndex(int n) {
  thread_local std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

}  // namespace

const std::vector<std::string>& BreakMessageKeys() {
  static const std::vector<std::string> keys = {
      "eye:care:look_far",          "eye:care:screen_break",  "eye:soft:look_far",
      "eye:soft:screen_break",      "eye:reminder:look_far",  "eye:reminder:screen_break",
      "sitting:gentle:stand",       "sitting:gentle:walk",    "sitting:motivating:stand",
      "sitting:motivating:walk",    "sitting:steady:stand",   "sitting:steady:walk",
      "stress:gentle_push:breathe", "stress:soft:breathe",    "stress:steady:breathe",
      "water:gentle:morning",       "water:gentle:afternoon", "water:gentle:reminder",
  };
  return keys;
}

// Tags match exactly, so "en" gets Vietnamese, not English. "vi-VN" must stay in the map, because
// the fallback is dereferenced unchecked.
const BreakPools& BreakPoolsFor(std::string_view language) {
  const auto& all = AllPools();
  auto it = all.find(language);
  if (it == all.end()) it = all.find("vi-VN");
  return it->second;
}

// An empty list counts as missing and also falls back. kEmpty is static because a reference to it
// is returned.
const std::vector<breakVariant>& LookupBreakPool(std::string_view key, std::string_view language) {
  static const std::vector<breakVariant> kEmpty;
  const BreakPools& p = BreakPoolsFor(language);
  if (auto it = p.find(key); it != p.end() && !it->second.empty()) return it->second;
  const BreakPools& vi = BreakPoolsFor("vi-VN");
  if (auto it = vi.find(key); it != vi.end() && !it->second.empty()) return it->second;
  return kEmpty;
}

std::string formatBreakBody(std::string_view tmpl, std::string_view duration_text, int steps) {
  const bool has_s = tmpl.find("%s") != std::string_view::npos;
  const bool has_d = tmpl.find("%d") != std::string_view::npos;
  // Plain texts skip the formatter, so a lone percent sign as in "50%" comes back as written.
  if (!has_s && !has_d) return std::string(tmpl);
  return FormatTemplate(tmpl, {duration_text}, {steps});
}

BreakMessage pickBreakMessage(std::string_view kind, std::string_view tone, std::string_view action,
                              int seconds, int steps, std::string_view language,
                              const std::function<int(int)>& draw) {
  std::string key = std::string(kind) + ":" + std::string(tone) + ":" + std::string(action);
  const auto& list = LookupBreakPool(key, language);
  if (list.empty()) return {};
  const int n = static_cast<int>(list.size());
  int index = draw ? draw(n) : RandomIndex(n);
  // Guards the list access against a caller's draw that returns an index outside [0, n).
  if (index < 0 || index >= n) index = 0;
  const breakVariant& v = list[static_cast<size_t>(index)];
  // The id carries the index actually used: "eye", "care", "look_far" with index 2 gives
  // "eye:care:look_far:v2". It does not record the language.
  return {v.title, formatBreakBody(v.body, fmtDuration(seconds, language), steps),
          key + ":v" + std::to_string(index)};
}

// Rebuilds a variant picked earlier from its key and index, without drawing again. An out-of-range
// index is replaced before the id is made, so the id then ends in ":v0".
BreakMessage FormatBreakMessage(std::string_view key, int index, std::string_view language,
                                int seconds, int steps) {
  const auto& list = LookupBreakPool(key, language);
  if (list.empty()) return {};
  if (index < 0 || index >= static_cast<int>(list.size())) index = 0;
  const breakVariant& v = list[static_cast<size_t>(index)];
  return {v.title, formatBreakBody(v.body, fmtDuration(seconds, language), steps),
          std::string(key) + ":v" + std::to_string(index)};
}

}  // namespace lumivane::notifier
