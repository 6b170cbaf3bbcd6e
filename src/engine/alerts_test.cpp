/*
 * Pins the path from a sitting or eye level to a finished BreakAlert, plus the default policy
 * answers used along the way. The first tests call the recommenders and detectors directly; the
 * AlertBuildTest group sends hand-made candidates through candidateToAlert with a context, a
 * profile and a policy object, and compares the result with an expected Built.
 * DefaultBreakPolicies shows the untouched proposals, while FixedPolicies injects chosen answers
 * to show which of them may override a proposal. Several tests change the same context and
 * policies from one check to the next, so their steps depend on order.
 */
#include "engine/alerts.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/recommenders.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;

// The level sets the base values, then age scales them: critical is 180 s, 200 steps and priority
// 100, and 56_plus makes that 180 * 1.2 = 216 s, 200 * 1.4 = 280 steps and 100 + 20 = 120. A
// trader of that age drops to 60 s and 50 steps but keeps priority 120. For 18_25 the medium walk
// keeps its length and loses 5 priority.
TEST(Recommenders, SittingByLevelAgeAndProfession) {
  struct Case {
    std::string level, age, job;
    bool want_some;
    std::string type;
    int duration, steps;
    std::string message;
    int priority;
  };
  // The levels "none" and "weird" both expect no recommendation, so an unknown level is treated
  // like no risk and does not fall back to a default break.
  const Case cases[] = {
      {"low", "", "", true, "stand", 20, 0, "breaks.sitting.low_stand", 40},
      {"medium", "", "", true, "walk", 60, 40, "breaks.sitting.medium_walk", 60},
      {"high", "", "", true, "walk", 120, 100, "breaks.sitting.high_walk", 80},
      {"critical", "", "", true, "walk", 180, 200, "breaks.sitting.critical_walk", 100},
      {"critical", "46_55", "", true, "walk", 198, 240, "breaks.sitting.critical_walk", 110},
      {"critical", "56_plus", "", true, "walk", 216, 280, "breaks.sitting.critical_walk", 120},
      {"critical", "56_plus", "trader", true, "walk", 60, 50, "breaks.sitting.critical_walk", 120},
      {"medium", "18_25", "", true, "walk", 60, 40, "breaks.sitting.medium_walk", 55},
      {"low", "46_55", "", true, "stand", 22, 0, "breaks.sitting.low_stand", 50},
      {"high", "56_plus", "", true, "walk", 144, 140, "breaks.sitting.high_walk", 100},
      {"none", "", "", false, "", 0, 0, "", 0},
      {"weird", "", "", false, "", 0, 0, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + "/" + c.age + "/" + c.job);
    auto r = sitting::Recommender().GenerateRecommendationForProfile(100, c.level, c.age, c.job);
    // This has to be a fatal assertion: a mismatch ends the test before the optional is read
    // below.
    ASSERT_EQ(r.has_value(), c.want_some);
    if (!r) continue;
    EXPECT_EQ(r->Type, c.type);
    EXPECT_EQ(r->DurationSec, c.duration);
    EXPECT_EQ(r->Steps, c.steps);
    EXPECT_EQ(r->Message, c.message);
    EXPECT_EQ(r->Priority, c.priority);
    EXPECT_EQ(r->RiskLevel, c.level);
  }
}

// Age stretches eye breaks more than sitting breaks: at high strain 120 s becomes 120 * 1.2 = 144
// s for 46_55 and 120 * 1.4 = 168 s for 56_plus. Profession can shift priority as well, so these
// rows pin the combined result of both inputs.
TEST(Recommenders, EyeByLevelAgeAndProfession) {
  struct Case {
    std::string level, age, job;
    std::string type;
    int duration;
    std::string message;
    int priority;
  };
  const Case cases[] = {
      {"low", "", "", "look_far", 20, "breaks.eyes.low_look_far", 50},
      {"medium", "", "", "look_far", 20, "breaks.eyes.medium_look_far", 70},
      {"high", "", "", "screen_break", 120, "breaks.eyes.high_break", 90},
      {"high", "56_plus", "", "screen_break", 168, "breaks.eyes.high_break", 110},
      {"high", "46_55", "developer", "screen_break", 144, "breaks.eyes.high_break", 105},
      {"low", "18_25", "banker", "look_far", 20, "breaks.eyes.low_look_far", 52},
      {"low", "56_plus", "nurse", "look_far", 28, "breaks.eyes.low_look_far", 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level + "/" + c.age + "/" + c.job);
    auto r = eyecare::Recommender().GenerateRecommendationForProfile(30, c.level, c.age, c.job);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->Type, c.type);
    EXPECT_EQ(r->DurationSec, c.duration);
    EXPECT_EQ(r->Message, c.message);
    EXPECT_EQ(r->Priority, c.priority);
    EXPECT_EQ(r->StrainLevel, c.level);
  }
  // Strain "none" gives an empty optional, which is what later makes an R038 candidate produce no
  // alert.
  EXPECT_FALSE(eyecare::Recommender().GenerateRecommendationForProfile(30, "none", "", ""));
}

// The lower bound of a level belongs to that level: 29 minutes of sitting is still "none" and 30
// is already "low". Eye strain is measured in multiples of the threshold passed as second
// argument, so with 22 minutes "medium" starts at 44 and "high" at 66.
TEST(Recommenders, Levels) {
  const sitting::Detector sd;
  EXPECT_EQ(sd.CalculateRiskLevel(29), "none");
  EXPECT_EQ(sd.CalculateRiskLevel(30), "low");
  EXPECT_EQ(sd.CalculateRiskLevel(60), "medium");
  EXPECT_EQ(sd.CalculateRiskLevel(90), "high");
  EXPECT_EQ(sd.CalculateRiskLevel(120), "critical");
  const eyecare::Detector ed;
  EXPECT_EQ(ed.CalculateStrainLevel(19, 20), "none");
  EXPECT_EQ(ed.CalculateStrainLevel(20, 20), "low");
  EXPECT_EQ(ed.CalculateStrainLevel(44, 22), "medium");
  EXPECT_EQ(ed.CalculateStrainLevel(66, 22), "high");
  EXPECT_EQ(ed.CalculateStrainLevel(40, 0), "medium") << "threshold 0 counts as 20";
}

// A policy that answers with a fixed learned decision.
class FixedPolicies final : public BreakPolicies {
 public:
  // The tests set these directly; a default-constructed decision leaves tone and clusters empty,
  // which is why some expected alerts below have "" and {} there.
  breakPolicyDecision sitting, eye;
  // Keeps the situation of the latest sitting call, so a test can check what the builder passed to
  // the policy as well as what it got back.
  std::optional<PolicySituation> last_sitting_situation;
  breakPolicyDecision chooseSittingPolicyDecision(const std::optional<sitting::Recommendation>& rec,
                                                  const PolicySituation& s) override {
    last_sitting_situation = s;
    breakPolicyDecision d = sitting;
    // An unset default action is filled from the recommendation, so a test that sets just the
    // chosen action still returns a decision tied to the real proposal. The change is made on the
    // copy, leaving the configured decision as the test wrote it.
    if (d.defaultAction.empty() && rec) d.defaultAction = rec->Type;
    return d;
  }
  breakPolicyDecision chooseEyePolicyDecision(const std::optional<eyecare::Recommendation>&,
                                              const PolicySituation&) override {
    return eye;
  }
  eyeTimingDecision chooseEyeTimingDecision(const PolicySituation&) override { return {}; }
  stressPolicyDecision chooseStressPolicyDecision(const std::string& a, int d, int,
                                                  const PolicySituation& s) override {
    // Stress is not fixed here: the action and duration go through the normal default decision and
    // the unnamed int is ignored.
    return DefaultStressDecision(a, d, s);
  }
};

// A flat copy of the alert fields under test, in the order used by the brace lists below: type,
// risk, message, action, duration, steps, tone, clusters. Changing the order of the members would
// shift the meaning of those lists.
struct Built {
  std::string type, risk, message, action;
  int duration, steps;
  std::string tone;
  std::vector<std::string> clusters;
};

Built Summary(const std::optional<BreakAlert>& a) {
  // An absent alert becomes type "none" with empty fields, so a table row can expect "no alert" in
  // the same form as a real one.
  if (!a) return {"none", "", "", "", 0, 0, "", {}};
  return {a->Type,        a->RiskLevel, a->MessageKey, a->Action,
          a->DurationSec, a->Steps,     a->ToneFamily, a->ContentClusters};
}

// Compares field by field with non-fatal checks, so one run reports each field that differs.
void ExpectAlert(const std::optional<BreakAlert>& got, const Built& want) {
  const Built g = Summary(got);
  EXPECT_EQ(g.type, want.type);
  EXPECT_EQ(g.risk, want.risk);
  EXPECT_EQ(g.message, want.message);
  EXPECT_EQ(g.action, want.action);
  EXPECT_EQ(g.duration, want.duration);
  EXPECT_EQ(g.steps, want.steps);
  EXPECT_EQ(g.tone, want.tone);
  EXPECT_EQ(g.clusters, want.clusters);
}

// A sitting alert built with the default policies from a medium candidate.
struct SittingCase {
  const char* name;
  int mins;
  std::string risk, age, preferred;
  // Copied to IgnoreCountSitting; the rows use 0 or 3, and 3 is enough to bring in the gentle
  // fallback.
  int ignores;
  bool deep, after_hours;
  Built want;
};

// GoogleTest builds a new fixture for each test, so the default policies carry nothing over from
// one test to another, and the time zone object lives for the whole test body.
class AlertBuildTest : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
  DefaultBreakPolicies defaults_;
  // Gives a context at a chosen local time on a fixed day, so hour-dependent results do not vary
  // with the real clock. Minutes, risk and flags keep their defaults until the test sets them.
  alertBuildContext Ctx(int hour, int minute = 0) {
    alertBuildContext c;
    c.Now = LocalTime(2026, 5, 4, hour, minute);
    c.StressDecision = DefaultStressDecision("breathe", 60, PolicySituation{});
    return c;
  }
  // Taking the array by reference lets the compiler deduce N, so rows can be added without passing
  // a count.
  template <size_t N>
  void ExpectSittingCases(const SittingCase (&cases)[N]) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      alertBuildContext ctx = Ctx(10);
      ctx.SittingMins = c.mins;
      ctx.SittingRisk = c.risk;
      ctx.DeepWork = c.deep;
      ctx.AfterHours = c.after_hours;
      AlertProfile p;
      p.AgeGroup = c.age;
      p.PreferredSittingType = c.preferred;
      p.IgnoreCountSitting = c.ignores;
      // The candidate is the same medium one for all rows, while the expected risk follows the
      // context: the "critical" row gets a critical alert from a medium candidate. The alert's
      // risk therefore comes from SittingRisk here, not from the candidate's level.
      ExpectAlert(
          candidateToAlert({"R026", "sitting", "sitting_medium", "medium", 75}, ctx, p, defaults_),
          c.want);
    }
  }
};

TEST_F(AlertBuildTest, SittingWithDefaultsByRiskAndPreference) {
  // With a stand preference the medium walk turns into a stand that keeps its 60 s but loses its
  // 40 steps, and the message key changes with it. After 3 ignores the high walk of 120 s and 100
  // steps shrinks to a 20 s stand with the medium stand message, yet the reported risk stays
  // "high".
  const SittingCase cases[] = {
      {"critical 46_55",
       125,
       "critical",
       "46_55",
       "",
       0,
       false,
       false,
       {"sitting",
        "critical",
        "breaks.sitting.critical_walk",
        "walk",
        198,
        240,
        "motivating",
        {"move_now", "stand_up"}}},
      {"medium, prefers stand",
       65,
       "medium",
       "",
       "stand",
       0,
       false,
       false,
       {"sitting",
        "medium",
        "breaks.sitting.medium_stand",
        "stand",
        60,
        0,
        "motivating",
        {"move_now", "stand_up"}}},
      {"high, prefers stand: only medium walks become stands",
       95,
       "high",
       "",
       "stand",
       0,
       false,
       false,
       {"sitting",
        "high",
        "breaks.sitting.high_walk",
        "walk",
        120,
        100,
        "motivating",
        {"move_now", "stand_up"}}},
      {"high after 3 ignores",
       95,
       "high",
       "",
       "",
       3,
       false,
       false,
       {"sitting",
        "high",
        "breaks.sitting.medium_stand",
        "stand",
        20,
        0,
        "motivating",
        {"move_now", "stand_up"}}},
  };
  ExpectSittingCases(cases);
}

TEST_F(AlertBuildTest, SittingWithDefaultsToneAndNoRisk) {
  // Three ignores leave the low break as it is, because it already is a 20 s stand. The second row
  // sets both deep work and after hours and expects "gentle", so after hours wins over the
  // "steady" tone of deep work. Risk "none" yields no alert even though a sitting candidate was
  // chosen.
  const SittingCase cases[] = {
      {"low after 3 ignores stays a stand",
       40,
       "low",
       "",
       "",
       3,
       true,
       false,
       {"sitting",
        "low",
        "breaks.sitting.low_stand",
        "stand",
        20,
        0,
        "steady",
        {"quick_reset", "brief_stand"}}},
      {"after hours tone",
       65,
       "medium",
       "",
       "",
       0,
       true,
       true,
       {"sitting",
        "medium",
        "breaks.sitting.medium_walk",
        "walk",
        60,
        40,
        "gentle",
        {"easy_does_it", "gentle_rise"}}},
      {"risk none: no alert",
       20,
       "none",
       "",
       "",
       0,
       false,
       false,
       {"none", "", "", "", 0, 0, "", {}}},
  };
  ExpectSittingCases(cases);
}

// Runs three checks on one context and one policy object. The learned duration of 45 s and 99
// steps stay set throughout, so what changes is whether the builder accepts them.
TEST_F(AlertBuildTest, SittingPolicyOverridesAndRecentEyeBreak) {
  FixedPolicies policies;
  alertBuildContext ctx = Ctx(10);
  ctx.SittingMins = 65;
  ctx.SittingRisk = "medium";
  ctx.DeepWork = true;
  // Set together with DeepWork so that the two conflict: the situation handed to the policy must
  // then report no deep work.
  ctx.RecentEyeBreak = true;
  AlertProfile p;

  // Learned stand at medium risk replaces the walk; its learned duration
  // then applies.
  policies.sitting.learned = true;
  policies.sitting.chosenAction = "stand";
  policies.sitting.learnedDurationSec = 45;
  // Deliberately non-zero while the chosen action is a stand: the expected alert has 0 steps, so
  // learned steps must not leak into a stand.
  policies.sitting.learnedSteps = 99;
  policies.sitting.chosenToneFamily = "gentle";
  policies.sitting.contentClusters = {"easy_does_it", "gentle_rise"};
  ExpectAlert(
      candidateToAlert({"R026", "sitting", "sitting_medium", "medium", 75}, ctx, p, policies),
      {"sitting",
       "medium",
       "breaks.sitting.medium_stand",
       "stand",
       45,
       0,
       "gentle",
       {"easy_does_it", "gentle_rise"}});
  ASSERT_TRUE(policies.last_sitting_situation);
  EXPECT_FALSE(policies.last_sitting_situation->DeepWork)
      << "a recent eye break already interrupted the deep work";

  // Same action as the recommendation: learned pacing replaces duration and
  // steps of a walk.
  policies.sitting.learned = false;
  // The learned flag is now off, yet 45 s and 99 steps still replace the recommended 60 s and 40.
  // Pacing applies because the chosen action equals the recommended one.
  policies.sitting.chosenAction = "walk";
  ctx.RecentEyeBreak = false;
  ExpectAlert(
      candidateToAlert({"R026", "sitting", "sitting_medium", "medium", 75}, ctx, p, policies),
      {"sitting",
       "medium",
       "breaks.sitting.medium_walk",
       "walk",
       45,
       99,
       "gentle",
       {"easy_does_it", "gentle_rise"}});
  // With no recent eye break the deep work flag reaches the policy unchanged.
  EXPECT_TRUE(policies.last_sitting_situation->DeepWork);

  // A learned stand proposed outside medium risk changes nothing.
  policies.sitting.learned = true;
  policies.sitting.chosenAction = "stand";
  ctx.SittingMins = 95;
  // At high risk the stand is refused, and since the actions then differ the pacing is refused
  // too: the walk keeps 120 s and 100 steps instead of 45 and 99. Tone and clusters still come
  // from the policy.
  ctx.SittingRisk = "high";
  ExpectAlert(
      candidateToAlert({"R027", "sitting", "sitting_critical", "critical", 90}, ctx, p, policies),
      {"sitting",
       "high",
       "breaks.sitting.high_walk",
       "walk",
       120,
       100,
       "gentle",
       {"easy_does_it", "gentle_rise"}});
}

// R032 builds an alert although the sitting risk is "none" and the sitting time is 0, where the
// R026 row above gives nothing. It is reported as "low" with the low stand message.
TEST_F(AlertBuildTest, LunchReturnIsAShortStand) {
  FixedPolicies policies;
  alertBuildContext ctx = Ctx(12, 40);
  ctx.SittingMins = 0;
  ctx.SittingRisk = "none";
  AlertProfile p;
  ExpectAlert(candidateToAlert({"R032", "sitting", "sitting_soft", "soft", 60}, ctx, p, defaults_),
              {"sitting",
               "low",
               "breaks.sitting.low_stand",
               "stand",
               20,
               0,
               "motivating",
               {"move_now", "stand_up"}});
  // A matching action lets the learned 35 s replace the 20 s. The learned flag is left off, and
  // the empty tone and clusters are those of the unset decision.
  policies.sitting.chosenAction = "stand";
  policies.sitting.learnedDurationSec = 35;
  ExpectAlert(candidateToAlert({"R032", "sitting", "sitting_soft", "soft", 60}, ctx, p, policies),
              {"sitting", "low", "breaks.sitting.low_stand", "stand", 35, 0, "", {}});
}

// The checks share the 56_plus profile and the policy object, moving from high strain to low and
// then to none. The first one uses the default policies and gets the age-scaled 120 * 1.4 = 168 s.
TEST_F(AlertBuildTest, Eye) {
  FixedPolicies policies;
  alertBuildContext ctx = Ctx(10);
  ctx.ScreenMins = 70;
  ctx.EyeStrainLevel = "high";
  AlertProfile p;
  p.AgeGroup = "56_plus";
  ExpectAlert(candidateToAlert({"R037", "eye", "eye_critical", "critical", 90}, ctx, p, defaults_),
              {"eye",
               "high",
               "breaks.eyes.high_break",
               "screen_break",
               168,
               0,
               "care",
               {"look_away", "rest_eyes"}});

  // A learned look-far at high strain takes the medium message.
  policies.eye.learned = true;
  // Replaces a screen break at high strain. There is no high look-far message in the expected
  // results, so the alert takes the medium key while its risk stays "high".
  policies.eye.chosenAction = "look_far";
  policies.eye.learnedDurationSec = 30;
  policies.eye.chosenToneFamily = "soft";
  ExpectAlert(candidateToAlert({"R037", "eye", "eye_critical", "critical", 90}, ctx, p, policies),
              {"eye", "high", "breaks.eyes.medium_look_far", "look_far", 30, 0, "soft", {}});
  ctx.EyeStrainLevel = "low";
  ctx.ScreenMins = 25;
  // A learned duration of 0 means nothing was learned: the recommended look-far time remains, 20 *
  // 1.4 = 28 s for this age group.
  policies.eye.learnedDurationSec = 0;
  ExpectAlert(candidateToAlert({"R035", "eye", "eye_soft", "soft", 60}, ctx, p, policies),
              {"eye", "low", "breaks.eyes.low_look_far", "look_far", 28, 0, "soft", {}});

  // Three ignored eye alerts: the gentlest suggestion whatever was learned.
  p.IgnoreCountEye = 3;
  policies.eye.chosenAction = "screen_break";
  // A long learned break that must lose to the ignore fallback. The expected 20 s is also below
  // the age-scaled 28 s, so the fallback is a fixed value, while the tone is still the policy's
  // "soft".
  policies.eye.learnedDurationSec = 300;
  ExpectAlert(candidateToAlert({"R035", "eye", "eye_soft", "soft", 60}, ctx, p, policies),
              {"eye", "low", "breaks.eyes.low_look_far", "look_far", 20, 0, "soft", {}});

  // R038 can fire at strain "none": no recommendation, no alert.
  ctx.EyeStrainLevel = "none";
  // The ignore count is still 3 here, so the gentle fallback does not stand in for a missing
  // recommendation.
  EXPECT_FALSE(candidateToAlert({"R038", "eye", "eye_medium", "medium", 75}, ctx, p, defaults_));
}

// R044 differs from R038: at strain "none" it still gives a low look-far break of 20 s.
TEST_F(AlertBuildTest, MeetingReturnEyeAlwaysBuilds) {
  alertBuildContext ctx = Ctx(11);
  ctx.EyeStrainLevel = "none";
  AlertProfile p;
  p.IgnoreCountEye = 5;
  ExpectAlert(candidateToAlert({"R044", "eye", "eye_soft", "soft", 35}, ctx, p, defaults_),
              {"eye",
               "low",
               "breaks.eyes.low_look_far",
               "look_far",
               20,
               0,
               "care",
               {"look_away", "rest_eyes"}});
  FixedPolicies policies;
  policies.eye.learned = true;
  // The learned screen break of 90 s is kept in spite of 5 ignores, so the fallback seen for R035
  // does not override it for this rule. The message follows the action, while the risk stays
  // "low".
  policies.eye.chosenAction = "screen_break";
  policies.eye.learnedDurationSec = 90;
  ExpectAlert(candidateToAlert({"R044", "eye", "eye_soft", "soft", 35}, ctx, p, policies),
              {"eye", "low", "breaks.eyes.high_break", "screen_break", 90, 0, "", {}});
}

// Water alerts carry no duration, steps, tone or clusters, and their risk is "low" even for the
// medium R085 candidate. The message key is the part that varies.
TEST_F(AlertBuildTest, WaterMessageByRuleAndHour) {
  struct Case {
    int hour, minute;
    Candidate c;
    std::string want;
  };
  // The 17:59 and 18:00 rows fix the end of the afternoon wording: one minute later the plain
  // reminder is used. At 11:00 the plain reminder applies as well.
  const Case cases[] = {
      {15, 10, {"R083", "water", "water_reminder", "soft", 65}, "breaks.water.afternoon"},
      {8, 0, {"R082", "water", "water_morning", "soft", 65}, "breaks.water.morning"},
      {11, 0, {"R081", "water", "water_reminder", "soft", 60}, "breaks.water.reminder"},
      {17, 59, {"R080", "water", "water_reminder", "soft", 40}, "breaks.water.afternoon"},
      {18, 0, {"R085", "water", "water_reminder", "medium", 70}, "breaks.water.reminder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want + " " + std::to_string(c.hour));
    ExpectAlert(candidateToAlert(c.c, Ctx(c.hour, c.minute), {}, defaults_),
                {"water", "low", c.want, "drink", 0, 0, "", {}});
  }
}

// The stress decision is prepared in the context, and its action, 60 s duration, tone and clusters
// appear unchanged in the alert until the ignores reach 3.
TEST_F(AlertBuildTest, StressFromDecisionOrGentleAfterIgnores) {
  alertBuildContext ctx = Ctx(10);
  ctx.StressDecision =
      DefaultStressDecision("breathe", 60, PolicySituation{"development", false, false, {}, false});
  AlertProfile p;
  const Candidate c{"R050", "stress", "stress_soft", "soft", 60};
  ExpectAlert(candidateToAlert(c, ctx, p, defaults_), {"stress",
                                                       "high",
                                                       "breaks.stress.sustained_engagement",
                                                       "breathe",
                                                       60,
                                                       0,
                                                       "steady",
                                                       {"micro_reset", "loosen_focus"}});
  // The fallback keeps the message and the breathing action but cuts the time to 30 s and replaces
  // the tone with "soft" and the clusters with a single entry.
  p.IgnoreCountStress = 3;
  ExpectAlert(candidateToAlert(c, ctx, p, defaults_), {"stress",
                                                       "high",
                                                       "breaks.stress.sustained_engagement",
                                                       "breathe",
                                                       30,
                                                       0,
                                                       "soft",
                                                       {"breathe"}});
  // An unknown kind gives no alert, even with the stress ignore count still at 3.
  EXPECT_FALSE(candidateToAlert({"X", "posture", "t", "soft", 1}, ctx, p, defaults_));
}

TEST(Policy, DefaultTonesAndHourBucket) {
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  struct Case {
    PolicyKind kind;
    PolicySituation s;
    std::string tone, reason;
  };
  // After hours is tested against deep work in the first row and wins. The "writing" and
  // "development" rows have both flags off and still expect the deep work reason, so the category
  // alone can trigger it.
  const Case cases[] = {
      {PolicyKind::kSitting, {"writing", true, true, {}, false}, "gentle", "after_hours=>gentle"},
      {PolicyKind::kSitting, {"writing", false, false, {}, false}, "steady", "deep_work=>steady"},
      {PolicyKind::kEye, {"browser", false, false, {}, false}, "care", "default_daytime=>care"},
      {PolicyKind::kEye, {"browser", true, false, {}, false}, "reminder", "deep_work=>reminder"},
      {PolicyKind::kStress,
       {"development", false, false, {}, false},
       "steady",
       "deep_work=>steady"},
      {PolicyKind::kStress, {"", false, true, {}, false}, "soft", "after_hours=>soft"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const ToneDefault t = DefaultTone(c.kind, c.s);
    EXPECT_EQ(t.Tone, c.tone);
    EXPECT_EQ(t.Reason, c.reason);
  }
  EXPECT_EQ(ClustersForTone(PolicyKind::kEye, "soft"),
            (std::vector<std::string>{"easy_break", "gentle_rest"}));
  // An unknown tone gets the same clusters as the eye tone "care" rather than an empty list.
  EXPECT_EQ(ClustersForTone(PolicyKind::kEye, "loud"),
            (std::vector<std::string>{"look_away", "rest_eyes"}));
  // Buckets are two hours wide and exclude their upper end: 09:59 is still in 08-10. The last one
  // is written 22-24, and midnight opens 00-02.
  EXPECT_EQ(breakLearningHourBucket(LocalTime(2026, 5, 4, 9, 59)), "08-10");
  EXPECT_EQ(breakLearningHourBucket(LocalTime(2026, 5, 4, 23, 0)), "22-24");
  EXPECT_EQ(breakLearningHourBucket(LocalTime(2026, 5, 4, 0, 0)), "00-02");

  // Without learning, the decision repeats the recommendation, including its 40 steps. That is why
  // the builder can apply the decision's pacing under default policies and leave the alert
  // unchanged. The recommended action gets a score of 10.
  const auto d = DefaultSittingDecision(sitting::Recommendation{"walk", 60, 40, "m", 60, "medium"},
                                        PolicySituation{});
  EXPECT_FALSE(d.learned);
  EXPECT_EQ(d.chosenAction, "walk");
  EXPECT_EQ(d.learnedSteps, 40);
  EXPECT_EQ(d.scores.at("walk"), 10);
}

}  // namespace
}  // namespace lumivane::engine
