/*
 * Checks the helper's pure logic against fixed tables: finding a flag's value, filling a
 * ShowConfig from a PipeMsg, choosing a language, and picking colours and emoji. No socket, window
 * or thread takes part and the tests share no state, so they can run in any order. The ShowConfig
 * tests go only through from(), and so also cover the variant and locale choices it makes on the
 * way. Expected texts are spelled out in full, so changing a default text means changing it here
 * as well.
 */
#include "notify/show_config.h"

#include <gtest/gtest.h>

#include <regex>

#include "notify/card_theme.h"
#include "notify/cli_arg.h"
#include "notify/locale_strings.h"

namespace lumivane::notify {
namespace {

using link::PipeMsg;

// The value is simply the next argument after the first match. It is not checked for looking like
// a flag itself, so "--pipe --daemon" yields "--daemon", while a flag in last place has nothing
// after it and yields none.
TEST(CliArg, FindsTheValueAfterTheFirstFlag) {
  using Args = std::vector<std::string>;
  struct Case {
    Args args;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {{"lumivane-notify", "--pipe", "/run/x.sock"}, "/run/x.sock"},
      {{"lumivane-notify", "--namespace", "lumivane", "--daemon", "--pipe", "/tmp/a.sock"},
       "/tmp/a.sock"},
      {{"lumivane-notify", "--pipe", "first", "--pipe", "second"}, "first"},
      {{"lumivane-notify", "--pipe"}, std::nullopt},
      {{"lumivane-notify"}, std::nullopt},
      {{"--pipe", "self"}, "self"},  // the program's own path is searched too
      {{"lumivane-notify", "--pipe", "--daemon"}, "--daemon"},
  };
  for (const auto& c : cases) {
    // The table has no name column, so the printed argument list tells which case failed.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(cliArg(c.args, "--pipe"), c.want);
  }
}

// Pins the full set of defaults. Callers that send only an id rely on all of them together, and
// the texts follow from the two base choices, type "eye" and locale "vi-VN".
TEST(ShowConfig, OnlyIdAndOpGiveAVietnameseEyeCountdown) {
  auto c = ShowConfig::from(PipeMsg{.id = "r1", .op = "show"});
  EXPECT_EQ(c.id, "r1");
  EXPECT_EQ(c.mode, NotifyMode::kCountdown);
  EXPECT_EQ(c.notifyType, "eye");
  EXPECT_EQ(c.locale, "vi-VN");
  EXPECT_EQ(c.title, "Thư giãn mắt");
  EXPECT_EQ(c.message, "Nhìn xa 6m, không nhìn màn hình");
  EXPECT_EQ(c.primary, "Nghỉ mắt ngay");
  EXPECT_EQ(c.secondary, "Để sau");
  EXPECT_EQ(c.skip, "Bỏ qua");
  EXPECT_EQ(c.eyebrow, "NHẮC NHẸ");
  EXPECT_EQ(c.variant, "gentle_reminder");
  EXPECT_EQ(c.duration, 20);
  EXPECT_TRUE(c.sound);
  EXPECT_EQ(c.placement, "default");
  EXPECT_FALSE(c.detail);
}

// Each message sets only the fields under test; the rest stay absent and take their defaults.
// Three rules show in the rows. The default duration follows the mode: alert 90, info 5, countdown
// 20, but a given value is kept even when negative. An unknown variant counts as absent, so "neon"
// on water becomes "gentle_reminder". The eyebrow normally follows the variant, yet
// "morning_energy" keeps "PRODUCTIVITY TIP" even with variant "warning".
TEST(ShowConfig, NormalisesModeTypeVariantPlacementAndDuration) {
  struct Case {
    const char* name;
    PipeMsg msg;
    NotifyMode mode;
    const char* type;
    const char* variant;
    const char* eyebrow;
    int duration;
    const char* placement;
  };
  const Case cases[] = {
      {"capital mode",
       {.mode = "ALERT"},
       NotifyMode::kAlert,
       "eye",
       "gentle_reminder",
       "NHẮC NHẸ",
       90,
       "default"},
      {"info mode",
       {.mode = "info", .type = "info"},
       NotifyMode::kInfo,
       "info",
       "smart_suggestion",
       "GỢI Ý HIỆU QUẢ",
       5,
       "default"},
      {"unknown mode",
       {.mode = "banner"},
       NotifyMode::kCountdown,
       "eye",
       "gentle_reminder",
       "NHẮC NHẸ",
       20,
       "default"},
      {"capital type",
       {.type = "Sitting", .locale = "en-US"},
       NotifyMode::kCountdown,
       "sitting",
       "warning",
       "HEADS UP",
       20,
       "default"},
      {"stress",
       {.type = "stress", .locale = "en-US"},
       NotifyMode::kCountdown,
       "stress",
       "warning",
       "HEADS UP",
       20,
       "default"},
      {"capital variant on water",
       {.type = "water", .locale = "en-US", .variant = "Warning"},
       NotifyMode::kCountdown,
       "water",
       "warning",
       "HEADS UP",
       20,
       "default"},
      {"unknown variant on water",
       {.type = "water", .variant = "neon"},
       NotifyMode::kCountdown,
       "water",
       "gentle_reminder",
       "NHẮC NHẸ",
       20,
       "default"},
      {"achievement type",
       {.type = "achievement", .locale = "en-US"},
       NotifyMode::kCountdown,
       "achievement",
       "achievement",
       "ACHIEVEMENT",
       20,
       "default"},
      {"morning with warning",
       {.type = "morning_energy", .locale = "en-US", .variant = "warning"},
       NotifyMode::kCountdown,
       "morning_energy",
       "warning",
       "PRODUCTIVITY TIP",
       20,
       "default"},
      {"app feedback",
       {.type = "app_feedback", .locale = "en-US"},
       NotifyMode::kCountdown,
       "app_feedback",
       "smart_suggestion",
       "SMART TIP",
       20,
       "default"},
      {"negative duration kept",
       {.mode = "alert", .duration = -3},
       NotifyMode::kAlert,
       "eye",
       "gentle_reminder",
       "NHẮC NHẸ",
       -3,
       "default"},
      {"elevated",
       {.placement = "Elevated"},
       NotifyMode::kCountdown,
       "eye",
       "gentle_reminder",
       "NHẮC NHẸ",
       20,
       "elevated"},
      {"other placement",
       {.placement = "top"},
       NotifyMode::kCountdown,
       "eye",
       "gentle_reminder",
       "NHẮC NHẸ",
       20,
       "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = ShowConfig::from(c.msg);
    // The checks are EXPECT rather than ASSERT, so one wrong field does not hide the others of the
    // same case.
    EXPECT_EQ(got.mode, c.mode);
    EXPECT_EQ(got.notifyType, c.type);
    EXPECT_EQ(got.variant, c.variant);
    EXPECT_EQ(got.eyebrow, c.eyebrow);
    EXPECT_EQ(got.duration, c.duration);
    EXPECT_EQ(got.placement, c.placement);
  }
}

// Each text falls back on its own, not as a set. "water" has no title or message of its own and
// borrows those of the eye card, but its primary button reads "Do it" instead of "Take a break".
// "morning_energy" does the same and also has its own secondary text. The skip text is the same
// for every type listed.
TEST(ShowConfig, DefaultTextsFollowTheType) {
  struct Case {
    const char* type;
    const char* title;
    const char* message;
    const char* primary;
    const char* secondary;
  };
  const Case cases[] = {
      {"eye", "Eye break", "Look 6 m away — away from the screen", "Take a break", "Later"},
      {"sitting", "Stand up and move", "Stand up and walk around gently", "Stand up now", "Later"},
      {"stress", "You've been at it a while", "Breathe slowly, relax a little", "Breathe now",
       "Later"},
      {"exercise", "Light exercise", "Follow the guide", "Do it", "Later"},
      {"app_feedback", "Personalise", "Confirm your work category so the app can learn",
       "Yes, correct", "Don't ask again"},
      {"morning_energy", "Eye break", "Look 6 m away — away from the screen", "Do it",
       "Remind me later"},
      {"water", "Eye break", "Look 6 m away — away from the screen", "Do it", "Later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto got = ShowConfig::from(PipeMsg{.type = c.type, .locale = "en-US"});
    EXPECT_EQ(got.title, c.title);
    EXPECT_EQ(got.message, c.message);
    EXPECT_EQ(got.primary, c.primary);
    EXPECT_EQ(got.secondary, c.secondary);
    EXPECT_EQ(got.skip, "Skip");
  }
}

// A present but empty text is a choice, not a gap: eyebrow "" stays "" and is not replaced by the
// default. Detail is the exception, since an empty one is turned into an absent one.
TEST(ShowConfig, GivenTextsWinEvenWhenEmpty) {
  PipeMsg m{.id = "x",
            .eyebrow = "",
            .title = "T",
            .message = "M",
            .primary = "P",
            .secondary = "S",
            .skip = "K",
            .sound = false,
            .detail = "D"};
  auto c = ShowConfig::from(m);
  EXPECT_EQ(c.eyebrow, "");
  EXPECT_EQ(c.title, "T");
  EXPECT_EQ(c.message, "M");
  EXPECT_EQ(c.primary, "P");
  EXPECT_EQ(c.secondary, "S");
  EXPECT_EQ(c.skip, "K");
  EXPECT_EQ(c.detail, "D");
  EXPECT_FALSE(c.sound);
  // Separate message, because the one above needs a non-empty detail to show that it is passed
  // through.
  EXPECT_FALSE(ShowConfig::from(PipeMsg{.detail = ""}).detail);
}

TEST(ShowConfig, MissingIdGetsAFreshOne) {
  auto c = ShowConfig::from(PipeMsg{});
  // regex_match must cover the whole string, so the id has to be exactly 36 characters of
  // lower-case hex digits and dashes; the position of the dashes is not checked.
  EXPECT_TRUE(std::regex_match(c.id, std::regex("[0-9a-f-]{36}")));
}

// Case does not matter, but the region does: "en" and "en-US" give English, while "en-GB" is not
// cut down to "en" and falls back to Vietnamese, as do unknown and empty tags.
TEST(LocaleStrings, PicksTheLanguageByTag) {
  struct Case {
    const char* tag;
    const char* titleEye;
  };
  const Case cases[] = {
      {"en-US", "Eye break"},    {"EN", "Eye break"},          {"en", "Eye break"},
      {"en-GB", "Thư giãn mắt"}, {"fr-FR", "Thư giãn mắt"},    {"vi-VN", "Thư giãn mắt"},
      {"", "Thư giãn mắt"},      {"es-ES", "Descanso visual"}, {"ES", "Descanso visual"},
      {"ja-JP", "目の休憩"},     {"ja", "目の休憩"},           {"zh-CN", "眼部休息"},
      {"zh", "眼部休息"},        {"ko-KR", "눈 휴식"},         {"ko", "눈 휴식"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    EXPECT_STREQ(LocaleStrings::get(c.tag).titleEye, c.titleEye);
  }
}

// Walks the struct as an array of 24 text pointers, so a text left out of one language's table is
// found without naming each field. The assertion on the size stops the build when a field is added
// or removed; the loop bound must then change with it.
TEST(LocaleStrings, EveryLanguageHasEveryText) {
  for (const char* tag : {"vi-VN", "en-US", "es-ES", "zh-CN", "ja-JP", "ko-KR"}) {
    SCOPED_TRACE(tag);
    const LocaleStrings& s = LocaleStrings::get(tag);
    const char* const* texts = reinterpret_cast<const char* const*>(&s);
    static_assert(sizeof(LocaleStrings) == 24 * sizeof(const char*));
    for (int i = 0; i < 24; ++i) {
      // Null needs its own check, because EXPECT_STRNE treats a null pointer and "" as different
      // and would let it pass.
      ASSERT_NE(texts[i], nullptr) << i;
      EXPECT_STRNE(texts[i], "") << i;
    }
    // Catches a tag that silently falls back to the Vietnamese table, which would pass the checks
    // above.
    if (std::string(tag) != "vi-VN") {
      EXPECT_STRNE(s.titleEye, LocaleStrings::get("vi-VN").titleEye);
    }
  }
}

// An unknown variant still gets a theme, and an unknown type still gets an emoji. The emoji lookup
// does not fold case, so it must be given the lower-cased notifyType that ShowConfig::from
// produces, not the raw type from the message.
TEST(CardTheme, ColoursAndEmoji) {
  EXPECT_EQ(VariantTheme::get("warning").accent, (Rgb{0.90, 0.30, 0.10}));
  EXPECT_EQ(VariantTheme::get("warning").background, (Rgb{1.00, 0.88, 0.78}));
  EXPECT_EQ(VariantTheme::get("achievement").accent, (Rgb{0.52, 0.18, 0.86}));
  EXPECT_EQ(VariantTheme::get("smart_suggestion").background, (Rgb{0.88, 0.93, 1.00}));
  EXPECT_EQ(VariantTheme::get("gentle_reminder").accent, (Rgb{0.08, 0.60, 0.27}));
  EXPECT_EQ(VariantTheme::get("anything").background, (Rgb{0.84, 0.97, 0.88}));

  EXPECT_STREQ(typeEmoji("sitting"), "🚶");
  EXPECT_STREQ(typeEmoji("stress"), "🌬");
  EXPECT_STREQ(typeEmoji("exercise"), "💪");
  EXPECT_STREQ(typeEmoji("app_feedback"), "🧠");
  EXPECT_STREQ(typeEmoji("info"), "ℹ️");
  EXPECT_STREQ(typeEmoji("morning_energy"), "🍃");
  EXPECT_STREQ(typeEmoji("water"), "💧");
  EXPECT_STREQ(typeEmoji("eye"), "👁");
  EXPECT_STREQ(typeEmoji("Sitting"), "👁");  // exact, case-sensitive
}

}  // namespace
}  // namespace lumivane::notify
