// The morning texts every language ships: complete packs, the fixed
// structure, the defaults, and nothing a translator could break unnoticed.

#include "engine/morning_content.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lumivane::engine {
namespace {

// The embedded texts must have exactly as many entries as this list, so a newly embedded language
// has to be added here too.
const char* const kLocales[] = {"vi-VN", "en-US", "es-ES", "zh-CN", "ja-JP", "ko-KR"};

// Every text of a bank with a name for its place ("focus Monday leads 2").
std::vector<std::pair<std::string, std::string>> AllTexts(const morningLocaleBank& b) {
  std::vector<std::pair<std::string, std::string>> out;
  // Maps iterate in key order and the kinds come in a fixed order, so two complete banks list
  // their texts in the same sequence. The completeness test relies on this when it compares them
  // by index.
  auto add = [&](const std::string& where, const morningContentPack& p) {
    for (const auto& [kind, list] :
         {std::pair{"titles", &p.Titles}, std::pair{"leads", &p.Leads},
          std::pair{"closers", &p.Closers}, std::pair{"primary", &p.PrimaryLabels},
          std::pair{"secondary", &p.SecondaryLabels}})
      for (size_t i = 0; i < list->size(); ++i)
        out.emplace_back(where + " " + kind + " " + std::to_string(i), (*list)[i]);
  };
  for (const auto& [d, p] : b.focusBank) add("focus " + std::string(WeekdayName(d)), p);
  for (const auto& [d, p] : b.tinyStartBank) add("tiny " + std::string(WeekdayName(d)), p);
  for (const auto& [m, p] : b.focusMoods) add("focus mood " + m, p);
  for (const auto& [m, p] : b.tinyStartMoods) add("tiny mood " + m, p);
  out.emplace_back("defaultPrimary", b.DefaultPrimary);
  out.emplace_back("defaultSecondary", b.DefaultSecondary);
  out.emplace_back("eyebrow", b.Eyebrow);
  return out;
}

// Placeholders a template language could use: %s, %d, {name}, {{name}}.
std::vector<std::string> Placeholders(const std::string& text) {
  // Covers printf forms with flags, width and precision, such as "%5.1f" and "%%", and names in
  // one or two braces. A space counts as a flag, so "% d" matches as well.
  static const std::regex re(R"(%[-+ #0-9.]*[sdfi%]|\{\{?[A-Za-z_][A-Za-z0-9_]*\}?\})");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back(it->str());
  return out;
}

// Checks each language on its own with CheckMorningBank, then against the reference place by
// place, and last for repeats within a weekday pack.
TEST(MorningContent, EveryLanguageShipsCompleteBanks) {
  // Catches an embedded language that the list lacks; the loop below catches a listed one that has
  // no bank.
  EXPECT_EQ(EmbeddedMorningTexts().size(), std::size(kLocales));
  // When the loop reaches vi-VN itself, the comparison with the reference holds trivially, but the
  // checks on completeness, spaces and repeats still count.
  const morningLocaleBank* reference = FindMorningBank("vi-VN");
  ASSERT_NE(reference, nullptr);
  const auto reference_texts = AllTexts(*reference);
  for (const char* locale : kLocales) {
    SCOPED_TRACE(locale);
    const morningLocaleBank* bank = FindMorningBank(locale);
    ASSERT_NE(bank, nullptr) << "no bank (the JSON did not parse?)";
    for (const std::string& problem : CheckMorningBank(*bank)) ADD_FAILURE() << problem;

    // Same places as the reference, the same placeholders in each, and no
    // stray white space around a text.
    const auto texts = AllTexts(*bank);
    // The loop indexes both vectors with i, so unequal sizes have to end the test here. A complete
    // bank gives 14 weekday packs of 16 texts, 8 mood packs of 11 and 3 single texts: 315.
    ASSERT_EQ(texts.size(), reference_texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i].first);
      EXPECT_EQ(texts[i].first, reference_texts[i].first);
      // The lists are compared in order, so a translation that swaps two different placeholders
      // fails too.
      EXPECT_EQ(Placeholders(texts[i].second), Placeholders(reference_texts[i].second));
      const std::string& t = texts[i].second;
      // Calling front or back on an empty string is undefined, so this check must be fatal and
      // come first.
      ASSERT_FALSE(t.empty());
      EXPECT_NE(t.front(), ' ');
      EXPECT_NE(t.back(), ' ');
    }

    // A title or a lead repeated inside one pack would make two candidates
    // the same card.
    for (const auto* packs : {&bank->focusBank, &bank->tinyStartBank}) {
      for (const auto& [day, p] : *packs) {
        // Labels may repeat, and so may texts in different packs: the same lead on two days
        // passes.
        for (const auto* list : {&p.Titles, &p.Leads, &p.Closers}) {
          std::set<std::string> unique(list->begin(), list->end());
          EXPECT_EQ(unique.size(), list->size()) << WeekdayName(day);
        }
      }
    }
  }
}

// The defaults differ by language, while the structure is compared with the same literals for each
// one, since it comes from the tables and not from the JSON.
TEST(MorningContent, BanksCarryTheSharedStructureAndTheirDefaults) {
  struct Case {
    const char* locale;
    const char* primary;
    const char* secondary;
    const char* eyebrow;
  };
  const Case cases[] = {
      {"vi-VN", "Thực hiện", "Nhắc lại sau", "GỢI Ý HIỆU QUẢ"},
      {"en-US", "Let's do it", "Remind me later", "PRODUCTIVITY TIP"},
      {"es-ES", "¡Vamos!", "Recordarme después", "ENERGÍA MATUTINA"},
      {"ja-JP", "実行する", "後で通知", "朝のエネルギー"},
      {"ko-KR", "실행하기", "나중에 알림", "아침 에너지"},
      {"zh-CN", "开始", "稍后提醒", "早晨能量"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const morningLocaleBank* b = FindMorningBank(c.locale);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DefaultPrimary, c.primary);
    EXPECT_EQ(b->DefaultSecondary, c.secondary);
    EXPECT_EQ(b->Eyebrow, c.eyebrow);

    // Sunday is 0, so 3 is Wednesday and 5, used below, is Friday.
    const morningContentPack& wed_focus = b->focusBank.at(3);
    EXPECT_EQ(wed_focus.JobToBeDone, "reduce_pressure");
    EXPECT_EQ(wed_focus.ToneFamily, "soft");
    EXPECT_EQ(wed_focus.ContentClusters,
              (std::vector<std::string>{"reduce_pressure", "soft_landing"}));
    EXPECT_EQ(wed_focus.PrimaryValue, "steady_rhythm");
    EXPECT_EQ(wed_focus.SecondaryValue, "clear_head");
    const morningContentPack& fri_tiny = b->tinyStartBank.at(5);
    EXPECT_EQ(fri_tiny.JobToBeDone, "soft_landing");
    EXPECT_EQ(fri_tiny.ToneFamily, "warm");
    EXPECT_EQ(fri_tiny.PrimaryValue, "energy_received");
    EXPECT_EQ(fri_tiny.SecondaryValue, "gentle_energy");
    // The two types differ for this mood: the focus pack's job is reduce_pressure, this one's is
    // start_small, so swapped columns in the mood table would fail here.
    const morningContentPack& heavy_tiny = b->tinyStartMoods.at("heavy_start");
    EXPECT_EQ(heavy_tiny.JobToBeDone, "start_small");
    EXPECT_EQ(heavy_tiny.ContentClusters,
              (std::vector<std::string>{"reduce_pressure", "start_small"}));
    EXPECT_TRUE(heavy_tiny.PrimaryValue.empty());  // mood packs keep the weekday's values
  }
  // The examples the product's voice is built on are there word for word.
  EXPECT_EQ(FindMorningBank("en-US")->focusBank.at(1).Titles.front(), "Pick one thing for Monday");
  EXPECT_EQ(FindMorningBank("vi-VN")->focusMoods.at("low_energy").Closers.back(),
            "Làm nhẹ trước, năng lượng sẽ theo sau.");
}

TEST(MorningContent, ReadingTextsReportsShapeErrorsAndGaps) {
  // The three inputs fail at different points: the JSON parser, the check that a list is an array,
  // and the check that its elements are strings.
  EXPECT_FALSE(ParseMorningBank("not json"));
  EXPECT_FALSE(ParseMorningBank(R"({"focus": {"monday": {"titles": "one"}}})"));
  EXPECT_FALSE(ParseMorningBank(R"({"focus": {"monday": {"titles": [1, 2]}}})"));

  // Whole sections, six weekdays and some of Monday's lists are absent, yet the parse must
  // succeed, because gaps are left for CheckMorningBank to report.
  auto partial = ParseMorningBank(
      R"({"eyebrow": "E", "defaultPrimary": "P", "defaultSecondary": "S",
          "focus": {"monday": {"titles": ["a", "b"], "leads": ["l1", "l2", "l3"]}}})");
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->focusBank.at(1).Leads.size(), 3u);
  const auto problems = CheckMorningBank(*partial);
  // Whole strings are compared, so the wording of CheckPack's messages is part of what this test
  // fixes.
  EXPECT_NE(std::find(problems.begin(), problems.end(), "focus Monday: 2 titles, want 3"),
            problems.end());
  // The input has no tinyStartMoods section, but the parser still creates the pack with empty
  // lists. The problem is therefore a count of 0 leads and not "missing".
  EXPECT_NE(
      std::find(problems.begin(), problems.end(), "tiny start mood scattered: 0 leads, want 3"),
      problems.end());
}

}  // namespace
}  // namespace lumivane::engine
