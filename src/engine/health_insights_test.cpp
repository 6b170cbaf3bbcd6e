/*
 * Checks the breakdown, text, history and trend functions against fixed inputs, then the same
 * records as HealthService delivers them. The function tests are mainly tables of inputs and
 * wanted results run in a loop, where SCOPED_TRACE identifies the failing row. The service tests
 * share a fixture with a fake clock, tracker and store. A test that needs stored data fills the
 * store, attaches it with LoadFromDB, and detaches it with a null store at its end. The JSON tests
 * check the order of the keys as well as their names.
 */
#include "engine/health_insights.h"

#include <gtest/gtest.h>

#include <set>

#include "common/test_support.h"
#include "common/time_util.h"
#include "engine/health_service.h"
#include "engine/insight_texts.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::LogCapture;
using lumivane::testing::ScopedTimeZone;
using testing::FakeStore;
using testing::FakeTracker;

// Each entry is already in normalised form, so it can be passed straight to the text functions.
const char* const kLanguages[] = {"vi-VN", "en-US", "es-ES", "zh-CN", "ja-JP", "ko-KR"};

TEST(HealthBreakdown, ComponentsTargetsAndTotal) {
  // The rows below fill these fields by position, so a new field or another order changes the
  // meaning of every row.
  struct Want {
    int actual, target, score, shortfall;
    const char* status;
    double ratio;
  };
  // A row holds the three inputs, the wanted movement, eyes and activity components, the wanted
  // total, and the ids of the strongest component and of the one needing focus.
  struct Case {
    const char* name;
    int minutes, moves, eyes;
    Want movement, eyesc, activity;
    int total;
    const char* strongest;
    const char* focus;
  };
  // In the first row the targets are 90 / 45 = 2 and 90 / 40 = 2, both met, while 90 of 120
  // minutes is 0.75 and floor(20 * 0.75) = 15 points. Movement and eyes tie at 1.0, so the earlier
  // one is strongest. In "building movement", 3 of 4 breaks earn floor(37.5) = 37 points. The eye
  // component is full there with 4 of 4, but the total expects 180 / 20 = 9 breaks and credits
  // floor(30 * 4 / 9) = 13.
  const Case cases[] = {
      // The eye target counts one break per 40 minutes while the total
      // expects one per 20: a full eye component beside a total of 80.
      {"ninety minutes, two and two",
       90,
       2,
       2,
       {2, 2, 50, 0, "great", 1.0},
       {2, 2, 30, 0, "great", 1.0},
       {90, 120, 15, 30, "building", 0.75},
       80,
       "movement",
       "activity"},
      // Targets of 0: complete, full points.
      {"thirty minutes",
       30,
       0,
       0,
       {0, 0, 50, 0, "great", 1.0},
       {0, 0, 30, 0, "great", 1.0},
       {30, 120, 5, 90, "needs_attention", 0.25},
       55,
       "movement",
       "activity"},
      // Over target: the ratio stops at 1, no shortfall.
      {"all done and more",
       300,
       12,
       10,
       {12, 6, 50, 0, "great", 1.0},
       {10, 7, 30, 0, "great", 1.0},
       {300, 120, 20, 0, "great", 1.0},
       90,
       "movement",
       "movement"},
      {"no breaks in four hours",
       240,
       0,
       1,
       {0, 5, 0, 5, "needs_attention", 0.0},
       {1, 6, 5, 5, "needs_attention", 1.0 / 6},
       {240, 120, 20, 0, "great", 1.0},
       22,
       "activity",
       "movement"},
      {"building movement",
       180,
       3,
       4,
       {3, 4, 37, 1, "building", 0.75},
       {4, 4, 30, 0, "great", 1.0},
       {180, 120, 20, 0, "great", 1.0},
       37 + 13 + 20,
       "eyes",
       "movement"},
      {"nothing yet",
       0,
       0,
       0,
       {0, 0, 50, 0, "great", 1.0},
       {0, 0, 30, 0, "great", 1.0},
       {0, 120, 0, 120, "needs_attention", 0.0},
       50,
       "movement",
       "activity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b =
        buildHealthScoreBreakdownFromValuesForLocale("en-US", c.minutes, c.moves, c.eyes);
    // Stops the test on a wrong size, since the loop below indexes three elements.
    ASSERT_EQ(b.Components.size(), 3u);
    // Both arrays follow the order of Components, which is therefore part of what is checked.
    const Want* want[] = {&c.movement, &c.eyesc, &c.activity};
    const char* ids[] = {"movement", "eyes", "activity"};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(ids[i]);
      const auto& got = b.Components[i];
      EXPECT_EQ(got.ID, ids[i]);
      EXPECT_EQ(got.Actual, want[i]->actual);
      EXPECT_EQ(got.Target, want[i]->target);
      EXPECT_EQ(got.Score, want[i]->score);
      EXPECT_EQ(got.Shortfall, want[i]->shortfall);
      EXPECT_EQ(got.Status, want[i]->status);
      // Allows for the last bits of a double, which matters for a ratio such as 1.0 / 6.
      EXPECT_DOUBLE_EQ(got.ProgressRatio, want[i]->ratio);
    }
    EXPECT_EQ(b.Components[0].MaxScore, 50);
    EXPECT_EQ(b.Components[1].MaxScore, 30);
    EXPECT_EQ(b.Components[2].MaxScore, 20);
    EXPECT_EQ(b.TotalScore, c.total);
    EXPECT_EQ(b.WorkMinutes, c.minutes);
    // In the row "all done and more" all three ratios are 1, so movement is named both strongest
    // and in need of focus.
    EXPECT_EQ(b.StrongestID, c.strongest);
    EXPECT_EQ(b.NeedsFocusID, c.focus);
  }
}

TEST(HealthBreakdown, ComponentWithNegativeTargetIsCompleteAndStatusEdges) {
  // The stored target is raised from -4 to 0, and the actual value of 3 plays no part in the
  // score.
  const auto neg = buildHealthScoreComponent("eyes", "Eye breaks", 3, -4, 30, "h");
  EXPECT_EQ(neg.Target, 0);
  EXPECT_EQ(neg.Score, 30);
  EXPECT_EQ(neg.Shortfall, 0);
  EXPECT_EQ(neg.Status, "great");
  // Ratio 0.45 is "building", 0.8 is "great"; the score is floored.
  EXPECT_EQ(buildHealthScoreComponent("m", "", 9, 20, 50, "").Status, "building");
  // 8 / 20 is 0.4, just under the edge that 9 / 20 meets.
  EXPECT_EQ(buildHealthScoreComponent("m", "", 8, 20, 50, "").Status, "needs_attention");
  EXPECT_EQ(buildHealthScoreComponent("m", "", 4, 5, 50, "").Status, "great");
  // 50 / 3 is 16.67; rounding to nearest would give 17.
  EXPECT_EQ(buildHealthScoreComponent("m", "", 1, 3, 50, "").Score, 16);
}

TEST(HealthBreakdown, TextsFollowTheRules) {
  struct Case {
    int total, minutes;
    const char* title;
  };
  // The rows sit on both sides of each edge: 19 and 20 minutes, totals 79 and 80, totals 59 and
  // 60. The first pairs a high total with 19 minutes to show that the minutes decide first.
  const Case summaries[] = {
      {95, 19, "Just getting started"},
      {80, 20, "Your habit rhythm looks strong today"},
      {79, 200, "Your base routine is decent with one clear gap"},
      {60, 200, "Your base routine is decent with one clear gap"},
      {59, 200, "There are still several gaps in today's score"},
  };
  for (const auto& c : summaries) {
    SCOPED_TRACE(c.total);
    EXPECT_EQ(describeHealthBreakdownSummary("en-US", c.total, c.minutes).first, c.title);
  }
  struct Label {
    int score;
    const char* en;
    const char* vi;
  };
  // Pairs of neighbouring scores around 80, 60 and 40, so moving an edge by one point fails a row.
  const Label labels[] = {
      {80, "Very steady", "Rất vững"},       {79, "Doing well", "Đang ổn"},
      {60, "Doing well", "Đang ổn"},         {59, "Needs recovery", "Cần bù thêm"},
      {40, "Needs recovery", "Cần bù thêm"}, {39, "Out of rhythm", "Đang hụt nhịp"}};
  for (const auto& l : labels) {
    SCOPED_TRACE(l.score);
    EXPECT_EQ(describeHealthConsistency("en-US", l.score), l.en);
    EXPECT_EQ(describeHealthConsistency("vi-VN", l.score), l.vi);
  }
  struct Work {
    const char* locale;
    int minutes;
    const char* want;
  };
  // Covers the three forms of the label: hours with minutes (65, 125), whole hours (60, 120) and
  // minutes alone (59, 7, 0).
  const Work work[] = {
      {"en-US", 65, "1h 5m active work"},        {"en-US", 60, "1h active work"},
      {"en-US", 59, "59m active work"},          {"en-US", 0, "0m active work"},
      {"vi-VN", 125, "2g 5p làm việc thực"},     {"vi-VN", 120, "2g làm việc thực"},
      {"vi-VN", 7, "7p làm việc thực"},          {"ja-JP", 65, "実作業 1 時間 5 分"},
      {"es-ES", 59, "59 min de trabajo activo"},
  };
  for (const auto& w : work) {
    SCOPED_TRACE(std::string(w.locale) + " " + std::to_string(w.minutes));
    EXPECT_EQ(formatHealthWorkLabel(w.locale, w.minutes), w.want);
  }

  // describeHealthFocus reads only NeedsFocusID, so the rest of the breakdown can stay at its
  // defaults.
  HealthScoreBreakdown b;
  b.NeedsFocusID = "eyes";
  // The three checks take a different id and a different tuple element each: title, message, then
  // action.
  EXPECT_EQ(std::get<0>(describeHealthFocus("en-US", b)), "Prioritize consistent eye breaks");
  b.NeedsFocusID = "activity";
  EXPECT_EQ(std::get<2>(describeHealthFocus("vi-VN", b)),
            "Tiếp tục làm việc theo nhịp bình thường, đừng cố tối ưu điểm quá sớm.");
  b.NeedsFocusID = "movement";
  EXPECT_EQ(std::get<1>(describeHealthFocus("en-US", b)),
            "Most of the lost score is coming from missed movement breaks. Cutting long sitting "
            "streaks more consistently will lift the total score quickly.");
}

// Every language has every text, and each template keeps its placeholders.
TEST(HealthBreakdown, SixLanguagesAreCompleteAndDistinct) {
  // Collects one label from each language. The count of six at the end fails if a language shares
  // another's label, for example by falling back to Vietnamese.
  std::set<std::string> movement_labels;
  for (const char* lang : kLanguages) {
    SCOPED_TRACE(lang);
    EXPECT_EQ(normalizeInsightLocale(lang), lang);
    const auto b = buildHealthScoreBreakdownFromValuesForLocale(lang, 90, 1, 0);
    for (const auto& c : b.Components) {
      EXPECT_FALSE(c.Label.empty());
      EXPECT_FALSE(c.Hint.empty());
    }
    movement_labels.insert(b.Components[0].Label);
    EXPECT_FALSE(b.SummaryTitle.empty());
    // 125 minutes is 2 hours and 5 minutes, so the template with both placeholders is used. A '{'
    // left in the text would mean a placeholder that was not filled.
    const std::string work = formatHealthWorkLabel(lang, 125);
    EXPECT_NE(work.find('2'), std::string::npos);
    EXPECT_NE(work.find('5'), std::string::npos);
    EXPECT_EQ(work.find('{'), std::string::npos) << work;
    // One eye bucket with 5 shown and a rate of 80 passes both thresholds, so it yields exactly a
    // peak sentence and a best-acceptance sentence. Peaks come first, so the rate is looked for in
    // the second.
    const auto insights = buildTrendInsights(lang, {{"08-10", "eye", 5, 4, 1, 80}});
    ASSERT_EQ(insights.size(), 2u);
    for (const auto& text : insights) EXPECT_EQ(text.find('{'), std::string::npos) << text;
    EXPECT_NE(insights[1].find("80"), std::string::npos) << insights[1];
  }
  EXPECT_EQ(movement_labels.size(), 6u);
  // Spaces and letter case are ignored and a bare "EN" or "JA" is enough, but "zh-tw" does not
  // lead to zh-CN: it gets the Vietnamese default, like the empty and the unknown name.
  for (const char* other : {"", "fr", " EN ", "JA", "zh-tw"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(normalizeInsightLocale(other), std::string(other) == " EN " ? "en-US"
                                             : std::string(other) == "JA" ? "ja-JP"
                                                                          : "vi-VN");
  }
}

TEST(HealthHistory, EntryFromStoredDay) {
  model::DailyHealthStat d;
  d.StatDate = "2026-03-02";
  d.ActiveMinutes = 90;
  d.CompletedBreakCount = 5;
  d.MovementBreakCount = 2;
  d.EyeBreakCount = 2;
  d.WaterCount = 3;
  // The counter is 0 while 3 responses exist, so the rates must use the events: 1 * 100 / 3 = 33.
  d.ReminderShownCount = 0;
  d.ResponseEventCount = 3;
  d.ReminderAcceptCount = 1;
  d.ReminderIgnoreCount = 2;
  d.ReminderSuppressedCount = 4;
  d.ReminderSuccessCount = 1;
  d.AvgAcceptLatencySec = 12.5;
  // Lies exactly on a half, so rounding up to 80 also moves the label from "Doing well" to "Very
  // steady".
  d.WellnessScore = 79.5;
  const auto e = buildHealthHistoryEntry("en-US", d);
  EXPECT_EQ(e.Score, 80);
  EXPECT_EQ(e.ScoreLabel, "Very steady");
  EXPECT_EQ(e.AcceptanceRate, 33) << "shown is the larger of the counter and the events";
  EXPECT_EQ(e.SuccessRate, 33);
  EXPECT_EQ(e.ReminderShownCount, 0) << "the stored counter is copied as it is";
  EXPECT_EQ(e.WorkLabel, "1h 30m active work");
  // This 80 is computed from 90 minutes and two breaks of each kind; the stored 79.5 merely rounds
  // to the same number.
  EXPECT_EQ(e.Breakdown.TotalScore, 80);
  EXPECT_EQ(e.Breakdown.Components[0].Actual, 2);

  struct Case {
    double wellness;
    int shown, events, accepted, successes;
    int score, acceptance, success;
    const char* label;
  };
  // In the first row the counter of 10 is larger than the 3 events, so 5 accepted is 50 % and 2
  // successes 20 %. The scores 79.4, 64.5 and 39.49 round to 79, 65 and 39, which decides their
  // labels.
  const Case cases[] = {
      {79.4, 10, 3, 5, 2, 79, 50, 20, "Doing well"},
      {0, 0, 0, 0, 0, 0, 0, 0, "Out of rhythm"},
      // Counters that disagree (an answer counted after a restart) never
      // give more than 100 %.
      {64.5, 2, 2, 3, 5, 65, 100, 100, "Doing well"},
      {39.49, 7, 0, 7, 0, 39, 100, 0, "Out of rhythm"},
      // 29 of 100 is 29 %, not the 28 a floating-point division gives.
      {100, 100, 0, 29, 0, 100, 29, 0, "Very steady"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wellness);
    // Only these five fields change between rows; the others keep the values set at the top of the
    // test.
    d.WellnessScore = c.wellness;
    d.ReminderShownCount = c.shown;
    d.ResponseEventCount = c.events;
    d.ReminderAcceptCount = c.accepted;
    d.ReminderSuccessCount = c.successes;
    const auto got = buildHealthHistoryEntry("en-US", d);
    EXPECT_EQ(got.Score, c.score);
    EXPECT_EQ(got.AcceptanceRate, c.acceptance);
    EXPECT_EQ(got.SuccessRate, c.success);
    EXPECT_EQ(got.ScoreLabel, c.label);
  }
}

TEST(HealthTrends, InsightChoice) {
  using P = HourlyPattern;
  struct Case {
    const char* name;
    const char* locale;
    std::vector<P> hourly;
    std::vector<std::string> want;
  };
  // Patterns are listed as bucket, type, shown, accepted, ignored, rate. In the third case the two
  // sitting buckets tie at 5 shown, so the earlier one is the peak, and the sitting rate of 80
  // beats the eye rate of 50. In the stress case the water bucket has the most reminders and a
  // rate of 100, yet gives no sentence.
  const Case cases[] = {
      {"sitting peak of three",
       "en-US",
       {{"14-16", "sitting", 3, 0, 3, 0}},
       {"Long sitting peaks at 14:00–16:00"}},
      {"a peak of two says nothing", "en-US", {{"14-16", "sitting", 2, 2, 0, 100}}, {}},
      {"eye first, then sitting, then the best rate",
       "en-US",
       {{"08-10", "eye", 4, 1, 3, 25},
        {"10-12", "eye", 6, 3, 3, 50},
        {"08-10", "sitting", 5, 4, 1, 80},
        {"16-18", "sitting", 5, 0, 5, 0}},
       {"Eye strain peaks at 10:00–12:00", "Long sitting peaks at 8:00–10:00",
        "Best break acceptance at 8:00–10:00 (80%)"}},
      {"stress is never a peak but can be the best",
       "en-US",
       {{"20-22", "stress", 9, 9, 0, 100}, {"02-04", "water", 20, 20, 0, 100}},
       {"Best break acceptance at 20:00–22:00 (100%)"}},
      {"a best rate below 50 is not worth saying",
       "en-US",
       {{"12-14", "eye", 3, 1, 2, 33}},
       {"Eye strain peaks at 12:00–14:00"}},
      {"Vietnamese",
       "vi-VN",
       {{"14-16", "sitting", 4, 2, 2, 50}},
       {"Ngồi lâu nhiều nhất vào 14h–16h", "Chấp nhận nghỉ tốt nhất vào 14h–16h (50%)"}},
      {"nothing at all", "en-US", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildTrendInsights(c.locale, c.hourly), c.want);
  }
  // The leading zero goes because the hours are read as numbers; a bucket without numbers is
  // returned untouched.
  EXPECT_EQ(hourBucketLabel(false, "08-10"), "8:00–10:00");
  EXPECT_EQ(hourBucketLabel(true, "22-24"), "22h–24h");
  EXPECT_EQ(hourBucketLabel(false, "night"), "night");
}

TEST(HealthTrends, RecordFromGroupsAndItsJson) {
  // These groups put the break type before the bucket, the reverse of HourlyPattern. Both are
  // strings, so a swapped pair would still compile.
  const std::vector<model::HourlyBreakStat> groups = {
      {"eye", "08-10", 3, 1, 1}, {"sitting", "14-16", 4, 4, 0}, {"water", "10-12", 0, 0, 0}};
  const auto t = buildAnalyticsTrends("en-US", groups, 30, "2026-03-02T10:00:00Z");
  // 3 + 4 + 0 reminders shown; accepted and ignored counts are not added.
  EXPECT_EQ(t.TotalEvents, 7);
  EXPECT_EQ(t.DataDays, 30);
  ASSERT_EQ(t.Hourly.size(), 3u);
  EXPECT_EQ(t.Hourly[0].AcceptRate, 33);
  EXPECT_EQ(t.Hourly[1].AcceptRate, 100);
  // Nothing was shown, so the rate is 0 and no division by zero takes place.
  EXPECT_EQ(t.Hourly[2].AcceptRate, 0);
  const Json j = ToJson(t);
  // Comparing the whole text pins the key names, their order and the number format together. The
  // best acceptance is the sitting bucket, whose 100 beats the 33 of the eye bucket.
  EXPECT_EQ(
      j.dump(),
      R"j({"generatedAt":"2026-03-02T10:00:00Z","dataDays":30,"totalEvents":7,"hourly":[)j"
      R"j({"hourBucket":"08-10","breakType":"eye","shownCount":3,"acceptCount":1,"ignoreCount":1,"acceptRate":33},)j"
      R"j({"hourBucket":"14-16","breakType":"sitting","shownCount":4,"acceptCount":4,"ignoreCount":0,"acceptRate":100},)j"
      R"j({"hourBucket":"10-12","breakType":"water","shownCount":0,"acceptCount":0,"ignoreCount":0,"acceptRate":0}],)j"
      R"j("insights":["Eye strain peaks at 8:00–10:00","Long sitting peaks at 14:00–16:00",)j"
      R"j("Best break acceptance at 14:00–16:00 (100%)"]})j");
  // Empty lists must appear as null, not as [].
  const Json empty = ToJson(AnalyticsTrends{"x", 0, 0, {}, {}});
  EXPECT_TRUE(empty["hourly"].is_null());
  EXPECT_TRUE(empty["insights"].is_null());
}

TEST(HealthHistory, JsonKeysInOrder) {
  model::DailyHealthStat d;
  d.StatDate = "2026-03-02";
  d.ActiveMinutes = 30;
  const Json j = ToJson(buildHealthHistoryEntry("en-US", d));
  std::vector<std::string> keys;
  // Iteration gives the keys in the order they were assigned, so moving an assignment in ToJson
  // fails this test.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "date", "score", "activeMinutes", "completedBreaks", "movementBreaks", "eyeBreaks",
                "waterBreaks", "reminderShownCount", "reminderAcceptCount", "reminderIgnoreCount",
                "reminderSuppressedCount", "reminderSuccessCount", "avgAcceptLatencySec",
                "acceptanceRate", "successRate", "workLabel", "scoreLabel", "breakdown"}));
  std::vector<std::string> bkeys;
  for (auto it = j["breakdown"].begin(); it != j["breakdown"].end(); ++it)
    bkeys.push_back(it.key());
  EXPECT_EQ(bkeys,
            (std::vector<std::string>{"totalScore", "workMinutes", "components", "strongestId",
                                      "needsFocusId", "summaryTitle", "summaryMessage"}));
  std::vector<std::string> ckeys;
  const Json& c = j["breakdown"]["components"][0];
  for (auto it = c.begin(); it != c.end(); ++it) ckeys.push_back(it.key());
  EXPECT_EQ(ckeys, (std::vector<std::string>{"id", "label", "actual", "target", "score", "maxScore",
                                             "shortfall", "status", "progressRatio", "hint"}));
  // The explicit vector type selects the overload for the whole history.
  EXPECT_TRUE(ToJson(std::vector<HealthHistoryEntry>{}).is_null());
}

// The three operations on the engine, with and without storage.
class HealthViewsTest : public ::testing::Test {
 protected:
  HealthViewsTest() : clock_(LocalTime(2026, 3, 2, 11, 0)) {
    svc_ = std::make_unique<HealthService>(clock_, std::make_unique<FakeTracker>());
  }
  // The order of the members matters. The time zone is set before the constructor computes a local
  // time for clock_, and svc_, declared last, is destroyed first, while the clock and the store
  // still exist.
  ScopedTimeZone tz_{"Europe/Berlin"};
  FakeClock clock_;
  FakeStore store_;
  std::unique_ptr<HealthService> svc_;
};

TEST_F(HealthViewsTest, WithoutStorageTheReadsAreEmpty) {
  EXPECT_TRUE(svc_->GetRecentHealthHistory(7).empty());
  const auto t = svc_->GetAnalyticsTrends(30);
  EXPECT_EQ(t.GeneratedAt, FormatRFC3339(clock_.Now()));
  // Without storage the record reports 0 days, not the 30 asked for, though it still carries the
  // current time.
  EXPECT_EQ(t.DataDays, 0);
  EXPECT_TRUE(t.Hourly.empty());
}

TEST_F(HealthViewsTest, InsightsOfTheCurrentDayInTheUsersLanguage) {
  model::HealthSession s;
  s.StandCount = 2;
  s.EyeBreakCount = 2;
  // The 59 spare seconds must be dropped, leaving 90 minutes.
  s.TotalWorkSeconds = 90 * 60 + 59;
  s.LastSittingBreak = s.LastEyeBreak = s.UpdatedAt = clock_.Now();
  // The session has to be in the store before LoadFromDB, which takes it from there.
  store_.session = s;
  svc_->LoadFromDB(&store_, "local");
  // Spaces and lower case check that the insights normalise the language: the texts below are
  // those of ko-KR.
  svc_->SetLanguage(" ko-kr ");
  const auto in = svc_->GetHealthInsights();
  EXPECT_EQ(in.GeneratedAt, FormatRFC3339(clock_.Now()));
  EXPECT_EQ(in.Breakdown.WorkMinutes, 90);
  EXPECT_EQ(in.Breakdown.TotalScore, 80);
  EXPECT_EQ(in.Breakdown.NeedsFocusID, "activity");
  EXPECT_EQ(in.Breakdown.Components[0].Label, "움직임 휴식");
  EXPECT_EQ(in.FocusTitle, "점수는 아직 시작 단계예요");
  // The label follows the score in the service's status, not the breakdown's total.
  EXPECT_EQ(in.ConsistencyLabel, describeHealthConsistency("ko-KR", svc_->GetStatus().HealthScore));
  EXPECT_EQ(svc_->Language(), "vi-VN") << "the engine's own texts stay in two languages";
  const Json j = ToJson(in);
  EXPECT_EQ(j["status"], ToJson(svc_->GetStatus()));
  svc_->LoadFromDB(nullptr, "");
}

TEST_F(HealthViewsTest, HistoryAndTrendsFromTheStore) {
  // Ten days from the 28th back to the 19th with scores 60 to 69, more than the default week, so
  // the limit shows in the result.
  for (int i = 0; i < 10; ++i) {
    model::DailyHealthStat d;
    d.StatDate = "2026-02-" + std::to_string(28 - i);
    d.WellnessScore = 60 + i;
    store_.history.push_back(d);
  }
  store_.hourly = {{"sitting", "14-16", 3, 0, 3}};
  svc_->LoadFromDB(&store_, "local");
  svc_->SetLanguage("en-US");

  // A limit of 0 becomes 7, both in the request to the store and in the size of the result.
  const auto week = svc_->GetRecentHealthHistory(0);
  EXPECT_EQ(store_.history_limit_asked, 7);
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week.front().Date, "2026-02-28") << "newest first, as stored";
  // The seventh entry has i = 6, hence 60 + 6.
  EXPECT_EQ(week.back().Score, 66);

  // A request for 365 days is cut to 90, and the record reports the days really read.
  EXPECT_EQ(svc_->GetAnalyticsTrends(365).DataDays, 90);
  EXPECT_EQ(store_.hourly_days_asked, 90);
  const auto t = svc_->GetAnalyticsTrends(30);
  EXPECT_EQ(store_.hourly_days_asked, 30);
  // Three reminders are enough for a peak, but none was accepted, so there is no best-acceptance
  // sentence.
  EXPECT_EQ(t.Insights, std::vector<std::string>{"Long sitting peaks at 14:00–16:00"});
  EXPECT_EQ(t.TotalEvents, 3);

  // A marker that a read for 0 days would overwrite; finding it unchanged proves that the store
  // was not asked.
  store_.hourly_days_asked = -1;
  const auto none = svc_->GetAnalyticsTrends(0);
  EXPECT_EQ(store_.hourly_days_asked, -1) << "no read for 0 days";
  EXPECT_TRUE(none.Hourly.empty());
  EXPECT_FALSE(none.GeneratedAt.empty());

  // Must exist before the failing calls, or their messages would not be captured.
  LogCapture log;
  // With the store failing, both reads give empty results and log the error under the name of the
  // operation.
  store_.fail_all = Error{"disk I/O error"};
  EXPECT_TRUE(svc_->GetRecentHealthHistory(7).empty());
  EXPECT_TRUE(svc_->GetAnalyticsTrends(7).Hourly.empty());
  EXPECT_TRUE(log.Contains("LoadRecentDailyHealthStats: disk I/O error"));
  EXPECT_TRUE(log.Contains("GetAnalyticsTrends: disk I/O error"));
  // Clears the injected error before the service lets go of the store.
  store_.fail_all.reset();
  svc_->LoadFromDB(nullptr, "");
}

}  // namespace
}  // namespace lumivane::engine
