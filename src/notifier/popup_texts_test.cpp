/*
 * Pins the wording and the selection rules of break cards as exact strings, so a changed text or
 * fallback rule shows up as a failed comparison. The tests climb from the parts to the whole:
 * locale tables, duration and template formatting, the message pools with their keys, then the
 * finished card and the success check. Two small helpers build the alerts and replace the random
 * draw, which lets a test name the variant it expects. Unlisted language tags give Vietnamese
 * texts, and several tests rely on that.
 */
#include "notifier/popup_texts.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "notifier/break_message_bank.h"
#include "notifier/notify_locale.h"

namespace lumivane::notifier {
namespace {

// The defaults describe a 20-second break with no steps, tone or message key, so a test spells out
// just the fields its rule depends on. Empty tone and key matter: they trigger the per-type
// defaults.
engine::BreakAlert Alert(std::string type, std::string action = "", int secs = 20, int steps = 0,
                         std::string tone = "", std::string key = "") {
  engine::BreakAlert a;
  a.Type = std::move(type);
  a.Action = std::move(action);
  a.DurationSec = secs;
  a.Steps = steps;
  a.ToneFamily = std::move(tone);
  a.MessageKey = std::move(key);
  return a;
}

// Stands in for the random draw. It ignores the bound it is given, so the caller must pick a
// zero-based index that fits the pool: Always(3) selects the fourth of six variants.
auto Always(int i) {
  return [i](int) { return i; };
}

TEST(NotifyLocale, ExactTagsAndVietnameseFallback) {
  EXPECT_EQ(NotifyLocaleFor("en-US").TrayDefault, "Lumivane AI - Office health");
  EXPECT_EQ(NotifyLocaleFor("vi-VN").TrayDefault, "Lumivane AI - Chăm sóc sức khỏe văn phòng");
  // Tags must match in full and in case: the bare "en" and the miscased "EN-us" both land on
  // Vietnamese, just like an unlisted language.
  EXPECT_EQ(NotifyLocaleFor("en").TrayDefault, "Lumivane AI - Chăm sóc sức khỏe văn phòng");
  EXPECT_EQ(NotifyLocaleFor("EN-us").TrayQuit, "Thoát");
  EXPECT_EQ(NotifyLocaleFor("fr-FR").Skip, "Bỏ qua");
  EXPECT_EQ(NotifyLocaleFor("ko-KR").ZeroSec, "0초");
}

TEST(NotifyLocale, EveryLanguageFillsEveryField) {
  for (const auto& tag : SupportedLanguages()) {
    SCOPED_TRACE(tag);
    const notifyLocale& l = NotifyLocaleFor(tag);
    // The fields are listed by hand, as pointers to avoid copying the strings. A field added to
    // notifyLocale is not checked until its address is added here.
    for (const std::string* s : {&l.TrayDefault,
                                 &l.TrayDNDOn,
                                 &l.TrayDNDMin,
                                 &l.TrayOpen,
                                 &l.TrayDNDLabel,
                                 &l.TrayDND30m,
                                 &l.TrayDND1h,
                                 &l.TrayDNDIndef,
                                 &l.TrayQuit,
                                 &l.TrayOpenTip,
                                 &l.TrayDNDTip,
                                 &l.TrayDND30mTip,
                                 &l.TrayDND1hTip,
                                 &l.TrayDNDIndefTip,
                                 &l.TrayQuitTip,
                                 &l.ZeroSec,
                                 &l.FmtSec,
                                 &l.FmtMin,
                                 &l.FmtMinSec,
                                 &l.InfoEyebrow,
                                 &l.Skip,
                                 &l.EyeEyebrow,
                                 &l.EyePrimary,
                                 &l.StressEyebrow,
                                 &l.StressPrimary,
                                 &l.SitEyebrow,
                                 &l.SitPrimary,
                                 &l.BreakSecondary,
                                 &l.EyeCountdownTitle,
                                 &l.EyeAlertTitle,
                                 &l.EyeLookMsg,
                                 &l.EyeScreenMsg,
                                 &l.StressCountdownTitle,
                                 &l.StressAlertTitle,
                                 &l.StressMsg,
                                 &l.SitCountdownTitle,
                                 &l.SitAlertTitle,
                                 &l.SitStandMsg,
                                 &l.SitWalkMsg,
                                 &l.WaterEyebrow,
                                 &l.WaterPrimary,
                                 &l.WaterSecondary}) {
      EXPECT_FALSE(s->empty());
    }
    EXPECT_EQ(l.WaterRewards.size(), 3u);
    EXPECT_EQ(l.WaterMorning.size(), 2u);
    EXPECT_EQ(l.WaterAfternoon.size(), 2u);
    EXPECT_EQ(l.WaterReminder.size(), 2u);
    // Placeholders every caller relies on.
    EXPECT_NE(l.TrayDNDMin.find("%s"), std::string::npos);
    EXPECT_NE(l.TrayDNDMin.find("%d"), std::string::npos);
    EXPECT_NE(l.SitWalkMsg.find("%d"), std::string::npos);
    // The step count has to come before the duration, as in "walk about 150 steps in 1 min 30
    // sec".
    EXPECT_LT(l.SitWalkMsg.find("%d"), l.SitWalkMsg.find("%s"));
    for (const std::string* m : {&l.EyeLookMsg, &l.EyeScreenMsg, &l.StressMsg, &l.SitStandMsg}) {
      EXPECT_NE(m->find("%s"), std::string::npos) << *m;
    }
  }
}

TEST(FmtDuration, PicksTheUnit) {
  struct Case {
    int secs;
    const char* lang;
    const char* want;
  };
  // Zero and negative durations share the zero text. Below 60 the seconds stand alone, whole
  // minutes drop the seconds, and the rest shows both: 120 gives "2 minutes", while 90 is 60 + 30
  // and gives "1 min 30 sec". The unlisted tag xx-YY is worded in Vietnamese.
  const Case cases[] = {
      {0, "en-US", "0 seconds"},     {20, "en-US", "20 seconds"}, {59, "en-US", "59 seconds"},
      {90, "en-US", "1 min 30 sec"}, {120, "en-US", "2 minutes"}, {61, "vi-VN", "1 phút 1 giây"},
      {-5, "ko-KR", "0초"},          {45, "xx-YY", "45 giây"},    {300, "ja-JP", "5 分"},
      {75, "es-ES", "1 min 15 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.secs) + " " + c.lang);
    EXPECT_EQ(fmtDuration(c.secs, c.lang), c.want);
  }
}

TEST(FormatTemplate, SubstitutesByKindAndNeverOverreads) {
  EXPECT_EQ(FormatTemplate("%s — Do Not Disturb: %d min", {"Lumivane AI"}, {25}),
            "Lumivane AI — Do Not Disturb: 25 min");
  // Strings and numbers come from separate lists, so %d takes 5 and %s takes "x" although the
  // strings are passed first. A doubled percent sign prints one.
  EXPECT_EQ(FormatTemplate("%d%% of %s", {"x"}, {5}), "5% of x");
  // With one string for two %s, the second stays as written instead of reading past the list, and
  // so does the unsupported %n.
  EXPECT_EQ(FormatTemplate("%s and %s and %n", {"a"}), "a and %s and %n");
}

TEST(BreakPools, EveryLanguageHasSixVariantsForEveryKey) {
  for (const auto& tag : SupportedLanguages()) {
    const BreakPools& p = BreakPoolsFor(tag);
    // The total catches an extra pool, which the loop over the known keys would not notice.
    EXPECT_EQ(p.size(), 18u) << tag;
    for (const auto& key : BreakMessageKeys()) {
      SCOPED_TRACE(tag + " " + key);
      auto it = p.find(key);
      // These two checks are ASSERTs because the lines after them dereference the iterator; going
      // on with end() would be undefined behavior. A failure therefore ends the whole test,
      // leaving later languages unchecked.
      ASSERT_NE(it, p.end());
      ASSERT_EQ(it->second.size(), 6u);
      for (const auto& v : it->second) {
        EXPECT_FALSE(v.title.empty());
        EXPECT_FALSE(v.body.empty());
        // Pool bodies carry no step count and at most one duration, though a body may also leave
        // the duration out. Step counts appear in the fixed walking text instead.
        EXPECT_EQ(v.body.find("%d"), std::string::npos);
        auto first = v.body.find("%s");
        if (first != std::string::npos) {
          EXPECT_EQ(v.body.find("%s", first + 1), std::string::npos);
        }
      }
    }
  }
  // Other tags use the Vietnamese pools.
  EXPECT_EQ(&BreakPoolsFor("en"), &BreakPoolsFor("vi-VN"));
}

TEST(BreakPools, KnownTextsStandAsWritten) {
  auto en = FormatBreakMessage("eye:care:look_far", 0, "en-US", 20, 0);
  EXPECT_EQ(en.title, "Eye break");
  EXPECT_EQ(en.body, "Look at something about 6 meters away for 20 seconds — let your eyes relax.");
  // The 100 steps passed here leave no trace, because the body has no placeholder for them; the 60
  // seconds are dropped in the same way.
  auto vi = FormatBreakMessage("sitting:gentle:walk", 1, "vi-VN", 60, 100);
  EXPECT_EQ(vi.title, "Vận động nhẹ");
  EXPECT_EQ(vi.body, "Đứng lên đi lại nhẹ nhàng một chút để cơ thể nghỉ ngơi nhé?");
  auto st = FormatBreakMessage("stress:steady:breathe", 2, "en-US", 90, 0);
  EXPECT_EQ(st.body, "1 min 30 sec of conscious breathing.");
  // Index 5 is the last of the six variants, the upper end of the valid range.
  auto vi_st = FormatBreakMessage("stress:steady:breathe", 5, "vi-VN", 30, 0);
  EXPECT_EQ(vi_st.title, "Dừng lại");
  EXPECT_EQ(vi_st.body, "30 giây thở sâu — đơn giản và hiệu quả.");
}

TEST(BreakPools, FormatAndPick) {
  // An index out of range uses the first variant.
  auto nine = FormatBreakMessage("eye:care:look_far", 9, "en-US", 20, 0);
  EXPECT_EQ(nine.title, "Eye break");
  EXPECT_EQ(FormatBreakMessage("eye:care:look_far", -1, "en-US", 20, 0).title, "Eye break");
  EXPECT_EQ(FormatBreakMessage("nope:x:y", 0, "en-US", 20, 0).title, "");

  // The variant id is type, tone and action joined by colons, plus ":v" and the zero-based index,
  // so a draw of 3 ends in v3.
  auto picked = pickBreakMessage("stress", "soft", "breathe", 60, 0, "en-US", Always(3));
  EXPECT_EQ(picked.variantID, "stress:soft:breathe:v3");
  EXPECT_EQ(picked.title, "Easy breathing");
  EXPECT_EQ(picked.body, "Take 1 minutes to breathe in and out, gently.");
  // A missing pool is reported by empty strings, the id included, not by an error. This is what
  // lets an alert card move on to its fixed texts.
  auto none = pickBreakMessage("eye", "care", "blink", 20, 0, "en-US", Always(0));
  EXPECT_EQ(none.title, "");
  EXPECT_EQ(none.body, "");
  EXPECT_EQ(none.variantID, "");
  // The random draw stays in range.
  for (int i = 0; i < 50; ++i) {
    // With no draw function the index is random, so the loop repeats the pick and checks just what
    // holds for each variant: a title and an id with the right prefix.
    auto r = pickBreakMessage("eye", "soft", "look_far", 20, 0, "ja-JP");
    EXPECT_FALSE(r.title.empty());
    EXPECT_EQ(r.variantID.rfind("eye:soft:look_far:v", 0), 0u);
  }
}

TEST(FormatBreakBody, FillsStepsAndDuration) {
  EXPECT_EQ(formatBreakBody("Walk for %s.", "20 seconds", 300), "Walk for 20 seconds.");
  EXPECT_EQ(formatBreakBody("Đứng dậy và đi khoảng %d bước trong %s nhé?", "1 phút", 100),
            "Đứng dậy và đi khoảng 100 bước trong 1 phút nhé?");
  // Either placeholder may be absent, and its value is then left out: here the duration "x" goes
  // unused.
  EXPECT_EQ(formatBreakBody("Take %d steps.", "x", 7), "Take 7 steps.");
  EXPECT_EQ(formatBreakBody("Just walk.", "x", 7), "Just walk.");
}

TEST(AlertPoolKey, ByTypeToneAndAction) {
  struct Case {
    engine::BreakAlert alert;
    const char* want;
  };
  // Without a tone, eye alerts use care, sitting steady and stress gentle_push. The action is
  // normalized too: blink becomes look_far, walk with 0 steps becomes stand, and stress becomes
  // breathe. Water takes its last part from the message key, where anything other than morning or
  // afternoon, such as hourly, ends up as reminder.
  const Case cases[] = {
      {Alert("eye", "blink"), "eye:care:look_far"},
      {Alert("eye", "screen_break", 20, 0, "soft"), "eye:soft:screen_break"},
      {Alert("eye", "look_far", 20, 0, "reminder"), "eye:reminder:look_far"},
      {Alert("sitting", "walk", 60, 0), "sitting:steady:stand"},
      {Alert("sitting", "walk", 60, 200, "motivating"), "sitting:motivating:walk"},
      {Alert("sitting", "stand", 60, 200, "gentle"), "sitting:gentle:stand"},
      {Alert("stress", "", 60), "stress:gentle_push:breathe"},
      {Alert("stress", "", 60, 0, "soft"), "stress:soft:breathe"},
      {Alert("water", "", 0, 0, "", "breaks.water.morning"), "water:gentle:morning"},
      {Alert("water", "", 0, 0, "", "breaks.water.afternoon"), "water:gentle:afternoon"},
      {Alert("water", "", 0, 0, "", "breaks.water.hourly"), "water:gentle:reminder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(alertPoolKey(c.alert), c.want);
  }
}

TEST(BuildBreakText, PoolsThenFallbacks) {
  // The real time will do here, since no alert in this test is a water alert, the type whose
  // variant follows the minute.
  const TimePoint now = WallClock::now();
  // No pool for this eye action: the alert falls back to the fixed texts.
  auto eye = buildBreakText(Alert("eye", "blink", 20), "alert", "en-US", now, Always(0));
  // A pool hit with draw 0 would give the title "Eye break", so this title proves that the fixed
  // text was used, even though alertPoolKey turns blink into look_far.
  EXPECT_EQ(eye, (CardTexts{"Time for an eye break",
                            "Look at something about 6 meters away for 20 seconds to relax "
                            "your eyes."}));
  // With a pool, the alert card uses it.
  auto pooled = buildBreakText(Alert("eye", "look_far", 20), "alert", "en-US", now, Always(1));
  EXPECT_EQ(pooled, (CardTexts{"Rest your eyes",
                               "Shift your focus to something far away for 20 "
                               "seconds."}));
  // Countdowns always use the fixed texts.
  auto cd = buildBreakText(Alert("eye", "look_far", 120), "countdown", "vi-VN", now);
  EXPECT_EQ(cd,
            (CardTexts{"Thư giãn mắt", "Rời màn hình trong 2 phút để mắt được nghỉ ngơi nhé?"}));
  auto walk = buildBreakText(Alert("sitting", "walk", 90, 150), "countdown", "en-US", now);
  EXPECT_EQ(walk,
            (CardTexts{"Stand up and move", "Stand up and walk about 150 steps in 1 min 30 sec."}));
  // A walk with 0 steps reads as a stand-up break, which avoids telling the user to walk 0 steps.
  // The same rule shapes the pool key.
  auto stand = buildFallbackText(Alert("sitting", "walk", 60, 0), false, "vi-VN");
  EXPECT_EQ(stand, (CardTexts{"Đến lúc đứng dậy", "Đứng dậy, vươn vai nhẹ trong 1 phút nhé?"}));
  auto stress = buildFallbackText(Alert("stress", "", 45), true, "en-US");
  EXPECT_EQ(stress, (CardTexts{"Breathe and relax",
                               "No natural pause in a while — breathe slowly for 45 seconds."}));
}

TEST(BuildBreakText, WaterFollowsTheMinute) {
  // The variant depends on the local minute, so the zone is fixed before any time is built and
  // stays so until the test ends.
  lumivane::testing::ScopedTimeZone tz("UTC");
  auto at = lumivane::testing::LocalTime(2026, 3, 2, 14, 37);
  auto a = Alert("water", "", 0, 0, "", "breaks.water.afternoon");
  EXPECT_EQ(buildBreakText(a, "alert", "en-US", at),
            (CardTexts{"Stay sharp",
                       "Early afternoons can drag — a sip of water helps you stay focused."}));
  auto morning = Alert("water", "", 0, 0, "", "breaks.water.morning");
  EXPECT_EQ(buildWaterAlertText(morning, "vi-VN", lumivane::testing::LocalTime(2026, 3, 2, 8, 10)),
            (CardTexts{"Bắt đầu ngày mới nhẹ nhàng",
                       "Sau một đêm dài, cơ thể cần được bù nước. Uống một ly nước nhé?"}));
  // An alert with no message key gets the general reminder, even at 10:01 in the morning: the key,
  // not the hour, chooses the group.
  EXPECT_EQ(
      buildWaterAlertText(Alert("water"), "en-US", lumivane::testing::LocalTime(2026, 3, 2, 10, 1)),
      (CardTexts{"You're doing great", "Keep going — this is a good moment to drink some water."}));
}

TEST(SuccessCheckText, LanguagesAndTypes) {
  EXPECT_EQ(buildSuccessCheckText("sitting", "en-US").question, "Did you actually stand up?");
  // The short tag "en" works here, unlike in the locale and pool lookups, where it falls back to
  // Vietnamese.
  EXPECT_EQ(buildSuccessCheckText("eye", "en").question, "Did you actually look away?");
  // Stress has no question of its own and gets the general one.
  EXPECT_EQ(buildSuccessCheckText("stress", "en-US").question, "Did you actually take a break?");
  EXPECT_EQ(buildSuccessCheckText("water", "fr-FR").question, "Bạn có thực sự uống nước không?");
  EXPECT_EQ(buildSuccessCheckText("water", "vi-VN").yes, "Có, đã làm");
  EXPECT_EQ(buildSuccessCheckText("eye", "en-US").no, "Not really");
}

}  // namespace
}  // namespace lumivane::notifier
