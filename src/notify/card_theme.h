#pragma once

// Colours per variant and emoji per card type.

#include <string_view>

namespace lumivane::notify {

struct Rgb {
  double r, g, b;
  bool operator==(const Rgb&) const = default;
};

struct VariantTheme {
  Rgb accent;
  Rgb background;
  // "warning", "achievement", "smart_suggestion"; anything else is the
  // gentle reminder's green.
  static VariantTheme get(std::string_view variant);
};

// The emoji shown in a card's tile, by (lower-case) card type.
const char* typeEmoji(std::string_view notifyType);

}  // namespace lumivane::notify
