#pragma once

// A show request turned into a complete card configuration: modes, types,
// variants and placements normalised, every missing text filled with a
// localised default, the duration picked. Pure data; no window system here.

#include <optional>
#include <string>
#include <string_view>

#include "notifier/pipe_msg.h"

namespace lumivane::notify {

enum class NotifyMode { kAlert, kInfo, kCountdown };

// "alert", "info", "countdown"; any other text gives none.
std::optional<NotifyMode> NotifyModeFromText(std::string_view text);
const char* NotifyModeText(NotifyMode mode);

struct ShowConfig {
  std::string id;
  NotifyMode mode = NotifyMode::kCountdown;
  std::string notifyType;  // lower-case
  std::string locale;
  std::string eyebrow;
  std::string title;
  std::string message;
  std::string primary;
  std::string secondary;
  std::string skip;
  std::optional<std::string> detail;  // absent when not given or empty
  std::string placement;              // "default" or "elevated"
  int duration = 20;                  // seconds: countdown length or time until auto-close
  bool sound = true;                  // allowed; the helper plays none
  std::string variant;  // "warning", "achievement", "smart_suggestion", "gentle_reminder"

  // Never fails: every absent field gets its default.
  static ShowConfig from(const link::PipeMsg& msg);

  bool operator==(const ShowConfig&) const = default;
};

// The variant if it is one of the four (case-insensitive), else derived from
// the card type.
std::string resolveVariant(const std::optional<std::string>& variant, std::string_view notifyType);

// Card height in points for a mode: alert 128, info 80, countdown 152.
int CardHeight(NotifyMode mode);

}  // namespace lumivane::notify
