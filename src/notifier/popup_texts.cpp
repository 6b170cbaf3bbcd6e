/*
 * Chooses the words for break, water and success-check cards in the user's language.
 * buildBreakText is the way in for breaks: water goes to the locale's variants, a countdown to
 * fixed templates, and an alert to the message bank first, with the same templates as its
 * fallback. The key function and the text builders share the rules for tone and for standing or
 * walking. Nothing is remembered between calls; the time and the draw function come from the
 * caller.
 */
#include "notifier/popup_texts.h"

#include <ctime>

#include "notifier/break_message_bank.h"
#include "notifier/notify_locale.h"

namespace lumivane::notifier {
namespace {

// A tone set on the alert wins. Otherwise the type decides, and steady covers sitting as well as
// types not named here.
std::string ToneOf(const engine::BreakAlert& a) {
  if (!a.ToneFamily.empty()) return a.ToneFamily;
  if (a.Type == "eye") return "care";
  if (a.Type == "stress") return "gentle_push";
  return "steady";
}

// Zero steps counts as standing whatever the action says, so a walk text is never filled with 0
// steps. An action of stand wins even when Steps is 200.
bool Stands(const engine::BreakAlert& a) { return a.Action == "stand" || a.Steps == 0; }

// Gives 0 to 59 in the machine's time zone. localtime_r fills the local tm, so calls on different
// threads don't share a buffer.
int LocalMinute(TimePoint t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_min;
}

// One language's success-check texts: a question per break type, then the
// subtitle and the two answers.
struct SuccessCheckTable {
  // The tables below are filled by position, and the fields are all of one type, so a swapped pair
  // of texts would still compile.
  const char *eye, *water, *sitting, *other, *subtitle, *yes, *no;
};

const SuccessCheckTable kSuccessCheckEn{"Did you actually look away?",
                                        "Did you actually drink water?",
                                        "Did you actually stand up?",
                                        "Did you actually take a break?",
                                        "Your answer helps Lumivane learn your real habits.",
                                        "Yes, I did",
                                        "Not really"};
const SuccessCheckTable kSuccessCheckVi{"Bạn có thực sự nhìn xa không?",
                                        "Bạn có thực sự uống nước không?",
                                        "Bạn có thực sự đứng dậy không?",
                                        "Bạn có thực sự nghỉ ngơi không?",
                                        "Trả lời giúp Lumivane học đúng thói quen thực tế của bạn.",
                                        "Có, đã làm",
                                        "Thật ra chưa"};
const SuccessCheckTable kSuccessCheckEs{
    "¿De verdad miraste a lo lejos?",
    "¿De verdad bebiste agua?",
    "¿De verdad te levantaste?",
    "¿De verdad tomaste un descanso?",
    "Tu respuesta ayuda a Lumivane a conocer tus hábitos reales.",
    "Sí, lo hice",
    "En realidad no"};
const SuccessCheckTable kSuccessCheckZh{"你真的看向远处了吗？",
                                        "你真的喝水了吗？",
                                        "你真的站起来了吗？",
                                        "你真的休息了吗？",
                                        "你的回答能帮助 Lumivane 了解你的真实习惯。",
                                        "是的，做了",
                                        "其实没有"};
const SuccessCheckTable kSuccessCheckJa{
    "本当に遠くを見ましたか？",
    "本当に水を飲みましたか？",
    "本当に立ち上がりましたか？",
    "本当に休憩しましたか？",
    "回答は Lumivane があなたの実際の習慣を学ぶのに役立ちます。",
    "はい、しました",
    "実はまだです"};
const SuccessCheckTable kSuccessCheckKo{"정말 먼 곳을 바라보셨나요?",
                                        "정말 물을 마셨나요?",
                                        "정말 일어나셨나요?",
                                        "정말 휴식을 취하셨나요?",
                                        "답변은 Lumivane이 실제 습관을 배우는 데 도움이 됩니다.",
                                        "네, 했어요",
                                        "사실 아니에요"};

// The short and the regional tag both select a language.
const SuccessCheckTable& SuccessCheckTableFor(std::string_view language) {
  // Tags are matched exactly, case included. Others, such as en-GB or an empty tag, end at the
  // Vietnamese table along with vi and vi-VN.
  if (language == "en" || language == "en-US") return kSuccessCheckEn;
  if (language == "es" || language == "es-ES") return kSuccessCheckEs;
  if (language == "zh" || language == "zh-CN") return kSuccessCheckZh;
  if (language == "ja" || language == "ja-JP") return kSuccessCheckJa;
  if (language == "ko" || language == "ko-KR") return kSuccessCheckKo;
  return kSuccessCheckVi;
}

}  // namespace

std::string alertPoolKey(const engine::BreakAlert& a) {
  const std::string tone = ToneOf(a);
  // Water keys carry a fixed gentle tone and ignore the alert's own. An unknown message key counts
  // as a plain reminder.
  if (a.Type == "water") {
    if (a.MessageKey == "breaks.water.morning") return "water:gentle:morning";
    if (a.MessageKey == "breaks.water.afternoon") return "water:gentle:afternoon";
    return "water:gentle:reminder";
  }
  if (a.Type == "stress") return "stress:" + tone + ":breathe";
  if (a.Type == "eye") {
    // An unknown eye action is folded into look_far, which keeps the key within two endings. An
    // eye alert with no tone and no action gives eye:care:look_far.
    const bool known = a.Action == "look_far" || a.Action == "screen_break";
    return "eye:" + tone + ":" + (known ? a.Action : "look_far");
  }
  // Types not handled above share the sitting keys. A sitting alert with no tone, action walk and
  // 100 steps gives sitting:steady:walk.
  return "sitting:" + tone + ":" + (Stands(a) ? "stand" : "walk");
}

// Expects a non-water alert: water would take the sitting branch here, and buildBreakText sends it
// elsewhere first.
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
  // Returning empty texts here also keeps the remainder below from dividing by zero.
  if (list->empty()) return {};
  // The minute picks the variant, so calls within one minute agree. With 5 variants, minute 43
  // gives 43 % 5 = 3, the fourth one.
  const auto& v = (*list)[static_cast<size_t>(LocalMinute(now)) % list->size()];
  return {v.title, v.msg};
}

CardTexts buildFallbackText(const engine::BreakAlert& a, bool countdown,
                            std::string_view language) {
  const notifyLocale& l = NotifyLocaleFor(language);
  const std::string d = fmtDuration(a.DurationSec, language);
  if (a.Type == "eye") {
    // A long eye break gets the screen text whatever its action: look_far for 120 seconds does,
    // for 20 seconds it doesn't.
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
  // Tested before the mode, so a water card has the same words in an alert and a countdown, and
  // draw isn't used for it.
  if (a.Type == "water") return buildWaterAlertText(a, language, now);
  if (mode != "countdown") {
    CardTexts t = buildAlertText(a, language, draw);
    // A message lacking its title or its body is dropped whole, so bank and fallback texts are
    // never mixed on one card.
    if (!t.title.empty() && !t.body.empty()) return t;
  }
  return buildFallbackText(a, mode == "countdown", language);
}

SuccessCheckTexts buildSuccessCheckText(std::string_view type, std::string_view language) {
  const SuccessCheckTable& t = SuccessCheckTableFor(language);
  // Types without a question of their own, stress among them, get the general one about taking a
  // break.
  const char* question = type == engine::kBreakEye       ? t.eye
                         : type == engine::kBreakWater   ? t.water
                         : type == engine::kBreakSitting ? t.sitting
                                                         : t.other;
  return {question, t.subtitle, t.yes, t.no};
}

}  // namespace lumivane::notifier
