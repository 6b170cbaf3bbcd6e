/*
 * Looks up a card's two colours by variant and its emoji by type, through comparisons that end in
 * a default, so an unknown name still gets a complete look.
 */
#include "notify/card_theme.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace lumivane::notify {

VariantTheme VariantTheme::get(std::string_view variant) {
  std::string v(variant);
  // "Warning" matches "warning". The unsigned char matters: tolower is undefined for negative
  // values.
  std::transform(v.begin(), v.end(), v.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (v == "warning") return {{0.90, 0.30, 0.10}, {1.00, 0.88, 0.78}};
  if (v == "achievement") return {{0.52, 0.18, 0.86}, {0.94, 0.88, 1.00}};
  if (v == "smart_suggestion") return {{0.28, 0.56, 0.92}, {0.88, 0.93, 1.00}};
  return {{0.08, 0.60, 0.27}, {0.84, 0.97, 0.88}};
}

// Compared exactly as given, so "Water" would get the final fallback.
const char* typeEmoji(std::string_view t) {
  if (t == "sitting") return "\U0001F6B6";
  if (t == "stress") return "\U0001F32C";
  if (t == "exercise") return "\U0001F4AA";
  if (t == "app_feedback") return "\U0001F9E0";
  if (t == "info") return "\u2139\uFE0F";
  if (t == "morning_energy") return "\U0001F343";
  if (t == "water") return "\U0001F4A7";
  return "\U0001F441";
}

}  // namespace lumivane::notify
