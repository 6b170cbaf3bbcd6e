/*
 * Turns a show request from the link into a complete ShowConfig. ShowConfig::from settles type,
 * mode, locale and variant first, because the default texts and duration depend on them, then
 * takes each remaining field from the message or from a default. A text that is present but empty
 * is kept as it is; only an empty detail is dropped.
 */
#include "notify/show_config.h"

#include <algorithm>
#include <cctype>

#include "notify/locale_strings.h"

namespace lumivane::notify {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Matches lower-case names only, so from lowers the text before calling.
std::optional<NotifyMode> NotifyModeFromText(std::string_view text) {
  if (text == "alert") return NotifyMode::kAlert;
  if (text == "info") return NotifyMode::kInfo;
  if (text == "countdown") return NotifyMode::kCountdown;
  return std::nullopt;
}

const char* NotifyModeText(NotifyMode mode) {
  switch (mode) {
    case NotifyMode::kAlert:
      return "alert";
    case NotifyMode::kInfo:
      return "info";
    case NotifyMode::kCountdown:
      // Countdown leaves the switch for the shared return, which also covers a value outside the
      // enum.
      break;
  }
  return "countdown";
}

int CardHeight(NotifyMode mode) {
  switch (mode) {
    case NotifyMode::kAlert:
      return 128;
    case NotifyMode::kInfo:
      return 80;
    case NotifyMode::kCountdown:
      break;
  }
  return 152;
}

// An unknown variant is dropped and the type decides: "loud" with type "stress" gives "warning".
// The type is compared as it stands, so it must already be in lower case.
std::string resolveVariant(const std::optional<std::string>& variant, std::string_view type) {
  if (variant) {
    std::string v = Lower(*variant);
    if (v == "warning" || v == "achievement" || v == "smart_suggestion" || v == "gentle_reminder") {
      return v;
    }
  }
  if (type == "sitting" || type == "stress") return "warning";
  if (type == "app_feedback" || type == "info" || type == "morning_energy") {
    return "smart_suggestion";
  }
  if (type == "achievement") return "achievement";
  return "gentle_reminder";
}

ShowConfig ShowConfig::from(const link::PipeMsg& m) {
  ShowConfig c;
  c.notifyType = m.type ? Lower(*m.type) : "eye";
  // Kept as text because the default duration below is chosen from it. An unknown mode such as
  // "banner" becomes a countdown and gets 20 seconds.
  const std::string mode_text = m.mode ? Lower(*m.mode) : "countdown";
  c.mode = NotifyModeFromText(mode_text).value_or(NotifyMode::kCountdown);
  c.locale = m.locale.value_or("vi-VN");
  const LocaleStrings& s = LocaleStrings::get(c.locale);
  c.variant = resolveVariant(m.variant, c.notifyType);
  c.id = m.id ? *m.id : link::NewRequestId();
  const std::string& t = c.notifyType;

  if (m.eyebrow) {
    c.eyebrow = *m.eyebrow;
  } else if (t == "morning_energy") {
    c.eyebrow = s.eyebrowMorning;
  } else if (c.variant == "warning") {
    c.eyebrow = s.eyebrowWarning;
  } else if (c.variant == "achievement") {
    c.eyebrow = s.eyebrowAchievement;
  } else if (c.variant == "smart_suggestion") {
    c.eyebrow = s.eyebrowSmart;
  } else {
    c.eyebrow = s.eyebrowGentle;
  }

  if (m.title) {
    c.title = *m.title;
  } else {
    // Types without a title of their own, such as "achievement", get the eye texts here and for
    // the message.
    c.title = t == "sitting"        ? s.titleSitting
              : t == "stress"       ? s.titleStress
              : t == "exercise"     ? s.titleExercise
              : t == "app_feedback" ? s.titleAppFeedback
                                    : s.titleEye;
  }
  if (m.message) {
    c.message = *m.message;
  } else {
    c.message = t == "sitting"        ? s.messageSitting
                : t == "stress"       ? s.messageStress
                : t == "exercise"     ? s.messageExercise
                : t == "app_feedback" ? s.messageAppFeedback
                                      : s.messageEye;
  }
  if (m.primary) {
    c.primary = *m.primary;
  } else {
    // Unlike the title, an unlisted type does not fall back to the eye text: "exercise" gets
    // acceptDefault.
    c.primary = t == "eye"            ? s.acceptEye
                : t == "sitting"      ? s.acceptSitting
                : t == "stress"       ? s.acceptStress
                : t == "app_feedback" ? s.acceptAppFeedback
                                      : s.acceptDefault;
  }
  if (m.secondary) {
    c.secondary = *m.secondary;
  } else {
    c.secondary = t == "app_feedback"     ? s.snoozeAppFeedback
                  : t == "morning_energy" ? s.snoozeMorning
                                          : s.snoozeDefault;
  }
  c.skip = m.skip ? *m.skip : s.skip;
  if (m.detail && !m.detail->empty()) c.detail = *m.detail;
  c.placement = m.placement && Lower(*m.placement) == "elevated" ? "elevated" : "default";
  if (m.duration) {
    // Taken unchanged, even zero or negative; NotifyViewModel does the clamping when it sets its
    // countdown and timers.
    c.duration = *m.duration;
  } else {
    c.duration = mode_text == "alert" ? 90 : mode_text == "info" ? 5 : 20;
  }
  c.sound = m.sound.value_or(true);
  return c;
}

}  // namespace lumivane::notify
