#include "notifier/popup_texts.h"

#include <ctime>

#include "notifier/break_message_bank.h"
#include "notifier/notify_locale.h"

namespace lumivane::notifier {
namespace {

std::string ToneOf(const engine::BreakAlert& a) {
  if (!a.ToneFamily.empty()) return a.ToneFamily;
  if (a.Type == "eye") return "care";
  if (a.Type == "stress") return "gentle_push";
  return "steady";
}

bool Stands(const engine::BreakAlert& a) { return a.Action == "stand" || a.Steps == 0; }

int LocalMinute(TimePoint t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_min;
}

}  // namespace

std::string alertPoolKey(const engine::BreakAlert& a) {
  const std::string tone = ToneOf(a);
  if (a.Type == "water") {
    if (a.MessageKey == "breaks.water.morning") return "water:gentle:morning";
    if (a.MessageKey == "breaks.water.afternoon") return "water:gentle:afternoon";
    return "water:gentle:reminder";
  }
  if (a.Type == "stress") return "stress:" + tone + ":breathe";
  if (a.Type == "eye") {
    const bool known = a.Action == "look_far" || a.Action == "screen_break";
    return "eye:" + tone + ":" + (known ? a.Action : "look_far");
  }
  return "sitting:" + tone + ":" + (Stands(a) ? "stand" : "walk");
}

CardTexts buildAlertText(const engine::BreakAlert& a, std::string_view language,
                         const std::function<int(int)>& draw) {
  const std::string tone = ToneOf(a);
  BreakMessage m;
  if (a.Type == "eye") {
    m = pickBreakMessage("eye", tone, a.Action, a.DurationSec, a.Steps, language, draw);
  } else if (a.Type == "stress") {
    m = pickBreakMessage("stress", tone, "breathe", a.DurationSec, a.Steps, language, draw);
  } else {
    m = pickBreakMessage("sitting", tone, Stands(a) ? "stand" : "walk", a.DurationSec, a.Steps,
                         language, draw);
  }
  return {m.title, m.body};
}

CardTexts buildWaterAlertText(const engine::BreakAlert& a, std::string_view language,
                              TimePoint now) {
  const notifyLocale& l = NotifyLocaleFor(language);
  const std::vector<waterVariant>* list = &l.WaterReminder;
  if (a.MessageKey == "breaks.water.morning") list = &l.WaterMorning;
  if (a.MessageKey == "breaks.water.afternoon") list = &l.WaterAfternoon;
  if (list->empty()) return {};
  const auto& v = (*list)[static_cast<size_t>(LocalMinute(now)) % list->size()];
  return {v.title, v.msg};
}

CardTexts buildFallbackText(const engine::BreakAlert& a, bool countdown,
                            std::string_view language) {
  const notifyLocale& l = NotifyLocaleFor(language);
  const std::string d = fmtDuration(a.DurationSec, language);
  if (a.Type == "eye") {
    const bool screen = a.Action == "screen_break" || a.DurationSec >= 90;
    return {countdown ? l.EyeCountdownTitle : l.EyeAlertTitle,
            FormatTemplate(screen ? l.EyeScreenMsg : l.EyeLookMsg, {d})};
  }
  if (a.Type == "stress") {
    return {countdown ? l.StressCountdownTitle : l.StressAlertTitle,
            FormatTemplate(l.StressMsg, {d})};
  }
  return {countdown ? l.SitCountdownTitle : l.SitAlertTitle,
          Stands(a) ? FormatTemplate(l.SitStandMsg, {d})
                    : FormatTemplate(l.SitWalkMsg, {d}, {a.Steps})};
}

CardTexts buildBreakText(const engine::BreakAlert& a, std::string_view mode,
                         std::string_view language, TimePoint now,
                         const std::function<int(int)>& draw) {
  if (a.Type == "water") return buildWaterAlertText(a, language, now);
  if (mode != "countdown") {
    CardTexts t = buildAlertText(a, language, draw);
    if (!t.title.empty() && !t.body.empty()) return t;
  }
  return buildFallbackText(a, mode == "countdown", language);
}

}  // namespace lumivane::notifier
