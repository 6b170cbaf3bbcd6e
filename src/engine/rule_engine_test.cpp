/*
 * Checks the default engine from end to end: each case starts with an open context, applies small
 * setup functions, evaluates it and compares "ID:priority" strings in ranked order. An expected
 * list is complete, so an extra candidate fails a case as surely as a lost one. The flags and
 * levels are set by hand rather than derived from minutes, which lets a case combine them freely.
 * The last two tests step outside this scheme and use hand-made candidates and rules.
 */
#include "engine/rule_engine.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/test_support.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;

// A context in which every gate is open and nothing is due yet.
RuleContext OpenContext() {
  RuleContext c;
  // At 10:00 every rule tied to the clock is silent: the morning rule stops after hour 9, the
  // afternoon rule covers hours 14 to 17 and the evening rules begin at 20.
  c.Now = LocalTime(2026, 5, 4, 10, 0);
  c.SittingEnabled = c.EyeEnabled = c.WaterEnabled = true;
  c.SittingCooldownReady = c.EyeCooldownReady = c.StressCooldownReady = c.WaterCooldownReady = true;
  // R082 speaks only while this flag is false, so true keeps it quiet when a case moves the clock.
  c.WaterFirstToday = true;
  return c;
}

// Puts rule, priority and rank into one comparable list, so a single comparison checks all three.
std::vector<std::string> Ids(const std::vector<Candidate>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.RuleID + ":" + std::to_string(c.Priority));
  return out;
}

using Setup = std::function<void(RuleContext&)>;

// A sitting stint of mins minutes at the risk level, over its threshold.
Setup sitting(int mins, const char* risk) {
  // The copy captures only the pointer in risk, so callers must pass text that outlives the
  // function, such as a literal. Overdue flags stay untouched; cases add them separately.
  return [=](RuleContext& c) {
    c.SittingMins = mins;
    c.SittingRisk = risk;
    c.SittingThresholdMet = true;
  };
}

// Screen time of mins minutes at the strain level, over its threshold.
Setup eye(int mins, const char* strain) {
  // The strain text is held by pointer here too. Minutes matter beyond the threshold flag, since
  // R043 also wants 40 of them.
  return [=](RuleContext& c) {
    c.ScreenMins = mins;
    c.EyeStrainLevel = strain;
    c.EyeThresholdMet = true;
  };
}

// An open context changed by setup, and the candidates it must give.
struct RuleCase {
  const char* name;
  std::vector<Setup> setup;
  std::vector<std::string> want;  // "ID:priority", best first
};

// Each case gets a fresh context, while the engine is shared within a test; that works because
// Evaluate is const and the rules keep no state.
class RuleEngineTest : public ::testing::Test {
 protected:
  template <size_t N>
  void ExpectCases(const RuleCase (&cases)[N]) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      RuleContext ctx = OpenContext();
      // Setups run in list order, so a later one can override a field set by an earlier one.
      for (const auto& f : c.setup) f(ctx);
      EXPECT_EQ(Ids(engine_.Evaluate(ctx)), c.want);
    }
  }

  // The clock rules compare local hours, so the zone is fixed for the fixture's lifetime and hours
  // do not depend on the machine.
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
  Engine engine_ = NewDefaultRuleEngine();
};

// Registration order settles equal priorities, so it is pinned here: eight sitting rules, seven
// eye, five stress and five water.
TEST_F(RuleEngineTest, RegistrationOrderAndSets) {
  std::vector<std::string> ids;
  for (const auto& r : engine_.Rules()) ids.push_back(r->ID());
  const std::vector<std::string> want = {"R025", "R026", "R027", "R028", "S006", "R029", "R030",
                                         "R032", "R035", "R036", "R037", "R038", "R039", "R043",
                                         "R044", "R045", "R046", "R048", "R050", "R052", "R080",
                                         "R081", "R082", "R083", "R085"};
  EXPECT_EQ(ids, want);
  std::vector<std::string> suppress;
  // Read from the set itself, because Engine gives access only to its proposing rules.
  for (const auto& s : SuppressRules()) suppress.push_back(s->ID());
  EXPECT_EQ(suppress, (std::vector<std::string>{"R059", "R060", "R061"}));
}

TEST_F(RuleEngineTest, EmptyContextYieldsNothing) {
  // In a default context sitting, eye and water are disabled, and stress, which has no enable
  // flag, is held by its cooldown. The open context lifts these holds, yet no threshold, count or
  // event is present.
  EXPECT_TRUE(engine_.Evaluate(RuleContext{}).empty());
  EXPECT_TRUE(engine_.Evaluate(OpenContext()).empty());
}

// Graded rules start from 60 for low and 75 for medium risk. Extreme overdue adds 8, three ignores
// subtract 15, and both together subtract 7: medium gives 83, 60 and 68. High and critical risk
// have fixed priorities.
TEST_F(RuleEngineTest, SittingRules) {
  const RuleCase cases[] = {
      {"sitting low", {sitting(50, "low")}, {"R025:60"}},
      {"sitting low silenced by grace",
       {sitting(50, "low"), [](RuleContext& c) { c.SittingGraceActive = true; }},
       {}},
      {"sitting high ignores grace",
       {sitting(95, "high"), [](RuleContext& c) { c.SittingGraceActive = true; }},
       {"R027:90"}},
      {"sitting medium extreme",
       {sitting(70, "medium"), [](RuleContext& c) { c.SittingExtremelyOverdue = true; }},
       {"R026:83"}},
      {"sitting medium after 3 ignores",
       {sitting(70, "medium"), [](RuleContext& c) { c.IgnoreCountSitting = 3; }},
       {"R026:60"}},
      {"sitting low after 3 ignores, extreme",
       {sitting(50, "low"),
        [](RuleContext& c) {
          // Both conditions at once give 60 - 7 = 53, between the 45 of ignores alone and the
          // plain 60.
          c.IgnoreCountSitting = 3;
          c.SittingExtremelyOverdue = true;
        }},
       {"R025:53"}},
      {"sitting low, extreme",
       {sitting(50, "low"), [](RuleContext& c) { c.SittingExtremelyOverdue = true; }},
       {"R025:68"}},
      {"sitting low after 3 ignores",
       {sitting(50, "low"), [](RuleContext& c) { c.IgnoreCountSitting = 3; }},
       {"R025:45"}},
      {"150 minutes critical", {sitting(150, "critical")}, {"S006:96", "R028:95"}},
      {"sitting gate closed by cooldown",
       {sitting(150, "critical"), [](RuleContext& c) { c.SittingCooldownReady = false; }},
       {}},
      {"sitting gate closed by busy",
       {sitting(150, "critical"), [](RuleContext& c) { c.SittingBusy = true; }},
       {}},
      {"sitting risk none", {sitting(20, "none")}, {}},
      {"meeting just ended",
       {[](RuleContext& c) {
         // Three sets answer the same event without any threshold flag. 30 seated minutes and a 45
         // minute meeting just reach the limits of R029 and R045. Both score 65, and sitting is
         // registered before stress, so R029 leads.
         c.MeetingJustEnded = true;
         c.SittingMins = 30;
         c.MeetingJustEndedDurationMins = 45;
       }},
       {"R029:65", "R045:65", "R044:35"}},
      {"engagement an hour",
       {sitting(50, "low"), [](RuleContext& c) { c.EngagementStreakMins = 60; }},
       {"R030:68", "R025:60"}},
      {"lunch return",
       {[](RuleContext& c) {
         c.LunchReturn = true;
         // 60 is the lowest value accepted. SittingMins stays 0, since R032 looks at the stint
         // before the return.
         c.PreReturnSittingMins = 60;
       }},
       {"R032:60"}},
      {"lunch return too short",
       {[](RuleContext& c) {
         c.LunchReturn = true;
         // One minute under the limit of R032.
         c.PreReturnSittingMins = 59;
       }},
       {}},
  };
  ExpectCases(cases);
}

// R035, R036 and R037 split by strain level, and grace silences all three. The evening case reads
// hour 20 and 40 screen minutes, the lowest values R043 accepts, so it joins R035 and outranks it,
// 66 to 60.
TEST_F(RuleEngineTest, EyeRules) {
  const RuleCase cases[] = {
      {"eye high, extreme",
       {eye(70, "high"), [](RuleContext& c) { c.EyeExtremelyOverdue = true; }},
       {"R039:93", "R037:90"}},
      {"eye high, extreme, grace",
       {eye(70, "high"),
        [](RuleContext& c) {
          c.EyeExtremelyOverdue = true;
          // Grace removes R037 but not R039, which leaves only the 93.
          c.EyeGraceActive = true;
        }},
       {"R039:93"}},
      {"eye low", {eye(25, "low")}, {"R035:60"}},
      {"eye medium after 3 ignores",
       {eye(45, "medium"), [](RuleContext& c) { c.IgnoreCountEye = 3; }},
       {"R036:60"}},
      {"master data without threshold",
       {[](RuleContext& c) {
         // Strain is still "none" and the threshold flag false, so the rules behind EyeGate are
         // silent; R038 needs only the category and 40 minutes.
         c.AppCategory = "master_data";
         c.ScreenMins = 40;
       }},
       {"R038:75"}},
      {"evening eye",
       {eye(40, "low"), [](RuleContext& c) { c.Now = LocalTime(2026, 5, 4, 20, 5); }},
       {"R043:66", "R035:60"}},
  };
  ExpectCases(cases);
}

TEST_F(RuleEngineTest, StressRules) {
  const RuleCase cases[] = {
      {"app switching", {[](RuleContext& c) { c.AppSwitchCount10m = 18; }}, {"R046:75"}},
      {"app switching after ignores",
       {[](RuleContext& c) {
         // 18 switches are the fewest that count, and the third ignore is the first to lower the
         // priority, from 75 to 60.
         c.AppSwitchCount10m = 18;
         c.IgnoreCountStress = 3;
       }},
       {"R046:60"}},
      {"long day, ignored stress",
       {[](RuleContext& c) {
         // R048 needs both values; with fewer than two ignores a six hour day alone stays silent.
         c.WorkHoursToday = 6;
         c.IgnoreCountStress = 2;
       }},
       {"R048:62"}},
      {"engagement break", {[](RuleContext& c) { c.EngagementBreakReady = true; }}, {"R050:60"}},
      {"stress suppressed",
       {[](RuleContext& c) {
         c.EngagementBreakReady = true;
         c.SuppressStress = true;
       }},
       {}},
      {"evening engagement",
       {[](RuleContext& c) {
         // A streak of 120 would also satisfy R030, but that rule sits behind the sitting
         // threshold, which is not met here.
         c.Now = LocalTime(2026, 5, 4, 21, 0);
         c.EngagementStreakMins = 120;
       }},
       {"R052:75"}},
  };
  ExpectCases(cases);
}

TEST_F(RuleEngineTest, WaterRules) {
  const RuleCase cases[] = {
      {"water due",
       {[](RuleContext& c) {
         c.WaterMinutes = 90;
         c.WaterThresholdMet = true;
       }},
       {"R080:40"}},
      {"water due while typing fast",
       {[](RuleContext& c) {
         c.WaterMinutes = 90;
         c.WaterThresholdMet = true;
         // 81 is just over the limit of 80, and R080 itself declines before any suppress rule is
         // asked.
         c.KeysPerMin = 81;
       }},
       {}},
      {"water after long sitting",
       {[](RuleContext& c) {
         // Both values are the lowest R081 accepts. Sitting rules stay silent because minutes
         // alone do not set their threshold flag.
         c.SittingMins = 90;
         c.WaterMinutes = 45;
       }},
       {"R081:60"}},
      {"first water of the morning",
       {[](RuleContext& c) {
         // 9:59 still reads as hour 9, the last one R082 allows.
         c.Now = LocalTime(2026, 5, 4, 9, 59);
         c.WaterFirstToday = false;
       }},
       {"R082:65"}},
      {"afternoon water, short pause",
       {[](RuleContext& c) {
         c.Now = LocalTime(2026, 5, 4, 15, 10);
         c.WaterMinutes = 45;
         // Idle time from 30 to 90 seconds, both ends included, earns 65 instead of 62.
         c.IdleSec = 30;
       }},
       {"R083:65"}},
      {"afternoon water, typing",
       {[](RuleContext& c) {
         // Hour 17 counts to its last minute; with no idle time the lower 62 applies.
         c.Now = LocalTime(2026, 5, 4, 17, 59);
         c.WaterMinutes = 45;
       }},
       {"R083:62"}},
      {"water gate closed after 3 ignores, R085 still asks",
       {[](RuleContext& c) {
         // Three ignores close WaterGate, so R080 is silent although its threshold is met. R085
         // does not use that gate and asks after 120 minutes.
         c.IgnoreCountWater = 3;
         c.WorkHoursToday = 2;
         c.WaterMinutes = 120;
         c.WaterThresholdMet = true;
       }},
       {"R085:70"}},
      {"R085 sooner and higher after 5 ignores",
       {[](RuleContext& c) {
         // Five ignores lower the limit of R085 from 120 to 90 minutes and raise its priority from
         // 70 to 80.
         c.IgnoreCountWater = 5;
         c.WorkHoursToday = 2;
         c.WaterMinutes = 90;
       }},
       {"R085:80"}},
  };
  ExpectCases(cases);
}

TEST_F(RuleEngineTest, OrderingAndSuppression) {
  const RuleCase cases[] = {
      {"equal priorities keep registration order",
       {eye(45, "medium"),
        [](RuleContext& c) {
          // Three ignores bring R036 down to 75 - 15 = 60, the same as R081. Eye rules are
          // registered before water rules, so R036 comes first.
          c.IgnoreCountEye = 3;
          c.SittingMins = 90;
          c.WaterMinutes = 45;
        }},
       {"R036:60", "R081:60"}},
      {"fast typing drops soft sitting",
       {sitting(50, "low"), [](RuleContext& c) { c.KeysPerMin = 90; }},
       {}},
      {"fast typing keeps extreme soft sitting",
       {sitting(50, "low"),
        [](RuleContext& c) {
          c.KeysPerMin = 90;
          // The overdue flag does two things: it exempts the candidate from R059 and lifts it to
          // 60 + 8 = 68.
          c.SittingExtremelyOverdue = true;
        }},
       {"R025:68"}},
      {"fast typing: eye extreme does not save sitting",
       {sitting(50, "low"),
        [](RuleContext& c) {
          c.KeysPerMin = 90;
          // R059 matches the overdue flag to the candidate's own kind.
          c.EyeExtremelyOverdue = true;
        }},
       {}},
      {"fast typing keeps medium",
       {sitting(70, "medium"), [](RuleContext& c) { c.KeysPerMin = 200; }},
       {"R026:75"}},
      {"three prompts: only criticals survive",
       {sitting(150, "critical"), eye(70, "high"),
        [](RuleContext& c) {
          // R081 and R085 also propose water here, at 60 and 70, but neither is critical, so both
          // are vetoed. Grace holds back R037; the other criticals ignore it.
          c.PromptsLastHour = 3;
          c.KeysPerMin = 200;
          c.EyeExtremelyOverdue = true;
          c.SittingExtremelyOverdue = true;
          c.SittingGraceActive = true;
          c.EyeGraceActive = true;
          c.WaterMinutes = 200;
          c.WaterThresholdMet = true;
          c.WorkHoursToday = 3;
        }},
       {"S006:96", "R028:95", "R039:93"}},
      {"no water while a sitting card is on screen",
       {[](RuleContext& c) {
         c.WaterMinutes = 90;
         c.WaterThresholdMet = true;
         // R080 still proposes its 40; R061 is what removes it.
         c.SittingBusy = true;
       }},
       {}},
      {"suppressed breaks hold sitting, eye and water",
       {sitting(150, "critical"), eye(70, "high"),
        [](RuleContext& c) {
          // The meeting and master data values address R029, R044 and R038, which bypass the
          // shared gates and must test this flag themselves. Stress is not covered by it; R045
          // stays silent because the meeting length is 0.
          c.SuppressBreaks = true;
          c.WaterMinutes = 200;
          c.WorkHoursToday = 3;
          c.MeetingJustEnded = true;
          c.AppCategory = "master_data";
        }},
       {}},
  };
  ExpectCases(cases);
}

TEST_F(RuleEngineTest, CriticalsSurviveEverySuppressRule) {
  RuleContext ctx = OpenContext();
  // These values meet the trigger of every suppress rule, so severity alone must save the
  // candidate.
  ctx.PromptsLastHour = 10;
  ctx.KeysPerMin = 500;
  ctx.SittingBusy = true;
  ctx.EyeBusy = true;
  for (const char* kind : {"sitting", "eye", "stress", "water"}) {
    // Built by hand because no stress or water rule proposes a critical candidate.
    const Candidate c{"X", kind, "t", "critical", 99};
    for (const auto& s : SuppressRules()) {
      SCOPED_TRACE(s->ID() + " " + kind);
      EXPECT_FALSE(s->ShouldSuppress(ctx, c));
    }
  }
}

TEST_F(RuleEngineTest, StableSortKeepsRegistrationOrderOfEqualPriorities) {
  // A bare engine has no suppress rules, so all four proposals reach the sort.
  Engine e;
  e.Register(
      {std::make_shared<ruleFunc>("A",
                                  [](const RuleContext&) -> std::optional<Candidate> {
                                    return Candidate{"A", "eye", "eye_soft", "soft", 50};
                                  }),
       std::make_shared<ruleFunc>("B",
                                  [](const RuleContext&) -> std::optional<Candidate> {
                                    return Candidate{"B", "water", "water_reminder", "soft", 70};
                                  }),
       std::make_shared<ruleFunc>("C",
                                  [](const RuleContext&) -> std::optional<Candidate> {
                                    return Candidate{"C", "sitting", "sitting_soft", "soft", 50};
                                  }),
       std::make_shared<ruleFunc>("D", [](const RuleContext&) -> std::optional<Candidate> {
         return Candidate{"D", "stress", "stress_soft", "soft", 50};
       })});
  // B moves to the front, while A, C and D keep their order at 50.
  EXPECT_EQ(Ids(e.Evaluate({})), (std::vector<std::string>{"B:70", "A:50", "C:50", "D:50"}));
}

}  // namespace
}  // namespace lumivane::engine
