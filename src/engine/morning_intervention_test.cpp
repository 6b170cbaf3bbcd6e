// The morning prompt's decisions one at a time: window, gates, mood, type,
// weights, merging and the template pick.

#include "engine/morning_intervention.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/time_util.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;

// GoogleTest builds a new fixture for each test, so tz_ exists before the test body starts and is
// destroyed after it. This zone has no daylight saving time, so stepping back by multiples of 24
// hours keeps the clock time.
class MorningLogicTest : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
};

TEST_F(MorningLogicTest, WindowRunsFromAQuarterBeforeToThreeQuartersAfterTheStartHour) {
  struct Case {
    int start, end, h, m, s;
    bool want;
  };
  // The rows sit on the window's ends and one second outside them. At 8:00 with a start of 9 the
  // default window would say yes, so that row shows that the given hour is used. The last row
  // shows that an end hour of 0 alone does not bring in the default: 6:50 lies in 6:45 to 7:45.
  const Case cases[] = {
      {0, 0, 7, 44, 59, false}, {0, 0, 7, 45, 0, true},  {0, 0, 8, 45, 0, true},
      {0, 0, 8, 45, 1, false},  {9, 18, 8, 45, 0, true}, {9, 18, 9, 45, 0, true},
      {9, 18, 9, 45, 1, false}, {9, 18, 8, 0, 0, false}, {7, 0, 6, 50, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.h) + ":" + std::to_string(c.m) +
                 ":" + std::to_string(c.s));
    EXPECT_EQ(isMorningWindow(LocalTime(2026, 5, 4, c.h, c.m, c.s), c.start, c.end), c.want);
  }
}

TEST_F(MorningLogicTest, QuietEnoughAndWorkTicks) {
  struct Case {
    const char* name;
    morningSignalSnapshot s;
    bool quiet, work;
  };
  // The two expected values are opposite in every row, as the functions are exact complements. The
  // browser row with 20 keys and 9 clicks sits just within the general limits; in a focus category
  // the same input would count as work.
  const Case cases[] = {
      {"coding, light typing after a pause", {60, 5, 2, "coding"}, true, false},
      {"coding, keys 8", {60, 8, 2, "coding"}, false, true},
      {"coding, just typed", {30, 5, 2, "coding"}, false, true},
      {"browser, keys 20 clicks 9", {60, 20, 9, "browser"}, true, false},
      {"browser, keys 25", {60, 25, 9, "browser"}, false, true},
      {"browser, clicks 10", {10, 0, 10, "browser"}, false, true},
      {"idle 90: away from the keyboard", {90, 50, 20, "coding"}, true, false},
      {"idle 299", {299, 0, 0, "other"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(morningInputQuietEnough(c.s), c.quiet);
    EXPECT_EQ(isMorningWorkTick(c.s), c.work);
  }
}

TEST_F(MorningLogicTest, MoodFromTheLastTicks) {
  EXPECT_EQ(detectMorningMoodDecision({}).Mood, "gentle_reentry");

  // Low energy gets 7 for the last idle time, 4 for the average and 5 for no input, 16 in all.
  // Scattered gets 3 + 3 for the category with light input, heavy start 4 for light input. One
  // snapshot is too few for the rules that need two, and the margin is 16 - 6 = 10.
  const morningMoodDecision away = detectMorningMoodDecision({{200, 0, 0, "other"}});
  EXPECT_EQ(away.Mood, "low_energy");
  EXPECT_EQ(away.Scores.at("low_energy"), 16);
  EXPECT_EQ(away.Scores.at("scattered"), 6);
  EXPECT_EQ(away.Scores.at("heavy_start"), 4);
  EXPECT_EQ(away.Margin, 10);

  struct Case {
    const char* name;
    std::vector<morningSignalSnapshot> snaps;
    const char* want;
  };
  // The first three rows win clearly. Scattered reaches 10 against 4 for gentle reentry, whose
  // average rule is missed because 17 clicks over 3 ticks round down to 5. Heavy start gets 4 + 3
  // = 7 with nothing against it, and gentle reentry reaches 14. In the last row 40 idle seconds, 5
  // keys and 2 clicks fall between all limits, so every score is 0 and the default applies.
  const Case cases[] = {
      // Clicking around between browser tabs and chat.
      {"scattered",
       {{10, 2, 6, "browser"}, {8, 3, 5, "communication"}, {5, 2, 6, "browser"}},
       "scattered"},
      // Sitting in the editor, barely touching the keys.
      {"heavy start",
       {{40, 2, 1, "coding"}, {60, 1, 0, "coding"}, {50, 2, 1, "coding"}},
       "heavy_start"},
      // Typing along in a document.
      {"gentle reentry",
       {{5, 14, 3, "writing"}, {3, 20, 4, "writing"}, {2, 22, 5, "writing"}},
       "gentle_reentry"},
      // Scattered 2 and gentle reentry 2: the scanning order decides.
      {"tie", {{10, 2, 4, "coding"}}, "scattered"},
      {"nothing scores", {{40, 5, 2, "coding"}}, "gentle_reentry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(detectMorningMoodDecision(c.snaps).Mood, c.want);
  }
}

TEST_F(MorningLogicTest, SignalWeightsFallWithPositionAndAge) {
  const TimePoint now = LocalTime(2026, 5, 4, 8, 0);
  struct Case {
    size_t i;
    TimePoint shown;
    int want;
  };
  // The ages sit on or just past the limits of 48 hours, 5 days and 10 days, which are inclusive.
  // Position 2 at 49 hours gives 4 + 2 = 6, position 4 at exactly 10 days gives 2 + 1 = 3. A zero
  // time earns no age bonus, leaving the position's own 6 or 1.
  const Case cases[] = {
      {0, now - hours(24), 10},    {1, now - hours(48), 9},      {2, now - hours(49), 6},
      {3, now - hours(24 * 5), 5}, {4, now - hours(24 * 10), 3}, {5, now - hours(24 * 11), 1},
      {9, TimePoint{}, 1},         {0, TimePoint{}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(morningHistorySignalWeight(c.i, c.shown, now), c.want);
  }
}

TEST_F(MorningLogicTest, TypeFollowsProfessionUntilHistorySaysOtherwise) {
  const TimePoint now = LocalTime(2026, 5, 4, 8, 0);
  auto signal = [&](const char* type, const char* action, bool success, int days_ago) {
    morningPromptHistorySignal s;
    s.InterventionType = type;
    s.ActionTaken = action;
    s.ActivationSuccess = success;
    s.ShownAt = now - hours(24 * days_ago);
    return s;
  };
  // At 12 days no signal gets an age bonus, so position alone sets the weights. The three
  // "stretch" entries score nothing but fill positions 2 to 4, which pushes the second tiny start
  // signal to position 5 and weight 1.
  const std::vector<morningPromptHistorySignal> equal = {
      signal("focus", "", false, 12),   signal("tiny_start", "", false, 12),
      signal("stretch", "", false, 12), signal("stretch", "", false, 12),
      signal("stretch", "", false, 12), signal("tiny_start", "", false, 12)};
  struct Case {
    const char* name;
    const char* profession;
    std::vector<morningPromptHistorySignal> signals;
    const char* want;
  };
  // A signal one day old in first place weighs 6 + 4 = 10. The rewarded tiny start therefore
  // scores 80 against 0, and the dismissed focus -30 against 0; both overturn the developer
  // default.
  const Case cases[] = {
      {"developer default", "developer", {}, "focus"},
      {"trader default", "trader", {}, "focus"},
      {"admin default", "admin", {}, "tiny_start"},
      {"no profession", "", {}, "tiny_start"},
      {"rewarded tiny start", "developer", {signal("tiny_start", "accept", true, 1)}, "tiny_start"},
      {"dismissed focus", "developer", {signal("focus", "dismiss", false, 1)}, "tiny_start"},
      // Weights 6 (focus) against 5 + 1 (tiny start): equal scores keep the
      // profession's default.
      {"equal scores, analyst", "analyst", equal, "focus"},
      {"equal scores, admin", "admin", equal, "tiny_start"},
      {"unknown types count for nothing",
       "admin",
       {signal("stretch", "accept", true, 1)},
       "tiny_start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chooseMorningInterventionTypeDecision(c.profession, c.signals, now).Type, c.want);
  }
}

TEST_F(MorningLogicTest, MergeAppendsListsAndKeepsClustersUnique) {
  const morningLocaleBank& bank = *FindMorningBank("en-US");
  const morningContentPack m =
      mergeMorningContentPack(bank.focusBank.at(1), bank.focusMoods.at("gentle_reentry"));
  // The sizes are sums of both packs' lists, so they change whenever entries are added to or
  // removed from these two en-US packs.
  EXPECT_EQ(m.Titles.size(), 3u);
  EXPECT_EQ(m.Leads.size(), 6u);
  EXPECT_EQ(m.Closers.size(), 8u);
  EXPECT_EQ(m.PrimaryLabels.size(), 5u);
  EXPECT_EQ(m.SecondaryLabels.size(), 5u);
  // Comes from the mood pack: Monday's pack alone has the job "choose_one_task", as the fallback
  // test below shows.
  EXPECT_EQ(m.JobToBeDone, "return_to_rhythm");
  EXPECT_EQ(m.ToneFamily, "warm");
  EXPECT_EQ(m.ContentClusters,
            (std::vector<std::string>{"choose_one_task", "return_to_rhythm", "soft_landing"}));
  EXPECT_EQ(m.PrimaryValue, "steady_rhythm");
  // The base has three leads, so position 3 is the first one from the mood pack. This pins the
  // base-first order that template IDs depend on.
  EXPECT_EQ(m.Leads[3], bank.focusMoods.at("gentle_reentry").Leads[0]);
}

TEST_F(MorningLogicTest, TieHashIsFnv1aWithSeparators) {
  EXPECT_EQ(morningTieHash({"a"}), 1327827184u);
  // The parts stand in the picker's order: prefix, type, profession, mood, date, ID. Changing that
  // order or the separator would change which card wins on a given day.
  EXPECT_EQ(morningTieHash({"focus", "focus", "developer", "gentle_reentry", "2026-05-04",
                            "focus_Monday_0_0_0_0_0"}),
            2586130701u);
}

// Without history the pick is the candidate with the highest tie value,
// the first in ID order among equals.
TEST_F(MorningLogicTest, PickWithoutHistoryFollowsTheTieValue) {
  const morningLocaleBank& bank = *FindMorningBank("vi-VN");
  const TimePoint monday = LocalTime(2026, 5, 4, 8, 5);
  // Filled by position, so the values follow the order of the struct's fields; the two empty
  // braces are the recent IDs and the signals.
  morningPickInput in{"focus", "focus", "developer", "low_energy", monday, {}, {}};
  const morningMessageTemplate t = pickMorningTemplateWithSignals(bank, in);

  std::string want;
  uint32_t best = 0;
  // The limits are the list sizes of the merged pack, 3 * 6 * 8 * 5 * 5 = 3600 combinations, and
  // must follow the content. All positions are single digits, so counting up gives the same order
  // as the picker's sort by ID.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 6; ++k)
      for (int l = 0; l < 8; ++l)
        for (int m = 0; m < 5; ++m)
          for (int f = 0; f < 5; ++f) {
            const std::string id = "focus_Monday_" + std::to_string(i) + "_" + std::to_string(k) +
                                   "_" + std::to_string(l) + "_" + std::to_string(m) + "_" +
                                   std::to_string(f);
            const uint32_t tie =
                morningTieHash({"focus", "focus", "developer", "low_energy", "2026-05-04", id}) %
                10;
            // The strict comparison keeps the first ID among equal tie values, just as the picker
            // does.
            if (want.empty() || tie > best) want = id, best = tie;
          }
  EXPECT_EQ(t.ID, want);
  EXPECT_EQ(t.JobToBeDone, "start_small");
  EXPECT_EQ(t.ContentClusters, (std::vector<std::string>{"choose_one_task", "return_to_rhythm",
                                                         "reassure_low_energy", "start_small"}));
  EXPECT_EQ(t.PrimaryValue, "steady_rhythm");
  EXPECT_EQ(t.SecondaryValue, "clear_head");

  // The same inputs give the same card; a recent id is avoided.
  EXPECT_EQ(pickMorningTemplateWithSignals(bank, in).ID, t.ID);
  // With no signals every other candidate scores 0, so the penalty of 120 is enough to rule out
  // the former winner.
  in.RecentIDs = {t.ID};
  EXPECT_NE(pickMorningTemplateWithSignals(bank, in).ID, t.ID);
}

TEST_F(MorningLogicTest, PickLearnsFromTemplatesThatWorked) {
  const morningLocaleBank& bank = *FindMorningBank("vi-VN");
  const TimePoint monday = LocalTime(2026, 5, 4, 8, 5);
  morningPickInput in{"tiny", "tiny_start", "admin", "scattered", monday, {}, {}};
  const std::string first = pickMorningTemplateWithSignals(bank, in).ID;

  // Last Monday another card got the user going; a dismissed one is avoided
  // even when it would have won.
  morningPromptHistorySignal worked;
  // The positions have to exist in the merged Monday and mood pack, otherwise no candidate would
  // carry this ID and the signal could not lift it.
  worked.TemplateID = "tiny_Monday_2_5_7_4_4";
  worked.InterventionType = "tiny_start";
  worked.ActionTaken = "accept";
  worked.ActivationSuccess = true;
  worked.ShownAt = monday - hours(24 * 7);
  in.Signals = {worked};
  // Seven days old in first place weighs 6 + 1 = 7, so this ID gains 18 * 7 + 10 * 7 = 196. That
  // beats any tie value, since ties are looked at only when scores are equal.
  EXPECT_EQ(pickMorningTemplateWithSignals(bank, in).ID, worked.TemplateID);

  morningPromptHistorySignal dismissed = worked;
  dismissed.TemplateID = first;
  dismissed.ActionTaken = "dismiss";
  dismissed.ActivationSuccess = false;
  in.Signals = {dismissed};
  // The dismissal costs 16 * 7 = 112, which puts the former winner behind all other candidates.
  EXPECT_NE(pickMorningTemplateWithSignals(bank, in).ID, first);
}

TEST_F(MorningLogicTest, IncompletePacksFallBackToMondayOrToNothing) {
  // A copy, so that clearing lists below does not touch the bank other tests read.
  morningLocaleBank bank = *FindMorningBank("en-US");
  const TimePoint wednesday = LocalTime(2026, 5, 6, 8, 5);
  // One empty list is enough to make Wednesday's pack incomplete.
  bank.focusBank[3].Closers.clear();
  morningPickInput in{"focus", "focus", "", "unknown_mood", wednesday, {}, {}};
  const morningMessageTemplate t = pickMorningTemplateWithSignals(bank, in);
  // Monday's texts under Wednesday's name; an unknown mood merges nothing.
  EXPECT_EQ(t.ID.rfind("focus_Wednesday_", 0), 0u);
  const auto& monday = bank.focusBank.at(1).Titles;
  EXPECT_NE(std::find(monday.begin(), monday.end(), t.Title), monday.end());
  // The job is Monday's own, which also shows that no mood pack replaced it.
  EXPECT_EQ(t.JobToBeDone, "choose_one_task");

  bank.focusBank[1].Titles.clear();
  // With neither Wednesday's nor Monday's pack complete, the picker returns the empty template.
  EXPECT_TRUE(pickMorningTemplateWithSignals(bank, in).ID.empty());
}

TEST_F(MorningLogicTest, PickMorningTextIsStableForADayAndFallsBackToVietnamese) {
  const TimePoint morning = LocalTime(2026, 5, 4, 8, 5);
  const MorningText en = PickMorningText("en-US", "focus", "scattered", morning);
  // Stops the test here if nothing was found, because the comparisons below would also hold
  // between empty texts.
  ASSERT_FALSE(en.Title.empty());
  const auto& titles = FindMorningBank("en-US")->focusBank.at(1).Titles;
  // Only Monday's own titles are searched, so this relies on the winning title not coming from the
  // mood pack.
  EXPECT_NE(std::find(titles.begin(), titles.end(), en.Title), titles.end());
  // Ten hours later is 18:05 on the same local date, so weekday, date and therefore the tie values
  // are unchanged.
  const MorningText later = PickMorningText("en-US", "focus", "scattered", morning + hours(10));
  EXPECT_EQ(later.Title, en.Title);
  EXPECT_EQ(later.Message, en.Message);
  EXPECT_EQ(later.PrimaryLabel, en.PrimaryLabel);
  EXPECT_EQ(later.SecondaryLabel, en.SecondaryLabel);

  const MorningText vi = PickMorningText("vi-VN", "tiny_start", "low_energy", morning);
  // There is no fr-FR bank, so the texts must equal the vi-VN ones. That holds only because the
  // language code in the prefix is replaced too; otherwise the tie values would differ.
  const MorningText unknown = PickMorningText("fr-FR", "tiny_start", "low_energy", morning);
  EXPECT_EQ(unknown.Title, vi.Title);
  EXPECT_EQ(unknown.Message, vi.Message);
  // An unknown mood has to be normalised before the pick, as it affects both the merged pack and
  // the tie hash.
  EXPECT_EQ(PickMorningText("vi-VN", "tiny_start", "no-such-mood", morning).Message,
            PickMorningText("vi-VN", "tiny_start", "gentle_reentry", morning).Message);
}

}  // namespace
}  // namespace lumivane::engine
