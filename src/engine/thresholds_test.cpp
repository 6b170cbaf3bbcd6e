/*
 * Checks the threshold and cooldown rules as plain function calls, with no engine or clock. Tables
 * pin exact results for chosen profiles, a sweep checks that the limits hold when offsets pile up,
 * and the remaining tests cover learned eye timing and the numbers that depend on profession.
 */
#include "engine/thresholds.h"

#include <gtest/gtest.h>

namespace lumivane::engine {
namespace {

TEST(Thresholds, FollowHourProfileAndWorkedHours) {
  struct Case {
    const char* name;
    int hour;
    std::string age, job;
    int worked_h;
    bool after_hours;
    std::string classifier;
    int want_q, want_s;
  };
  // The afternoon developer gets 40 + 5 = 45 and 17 + 5 = 22. The late trader's sitting offsets
  // cancel out, 45 - 5 + 5 - 5 - 5 + 10 = 45, while the eye sum 20 - 3 - 3 - 2 + 5 - 15 = 2 is
  // raised to 15.
  const Case cases[] = {
      {"afternoon developer", 14, "26_35", "developer", 2, false, "", 45, 22},
      {"late trader after hours", 21, "56_plus", "trader", 9, true, "", 45, 15},
      {"morning default", 9, "", "", 0, false, "", 45, 20},
      {"15h is the dip too", 15, "", "", 0, false, "", 40, 17},
      {"46_55", 10, "46_55", "", 0, false, "", 42, 18},
      {"4 or 5 hours", 10, "", "", 5, false, "", 43, 19},
      {"6 or 7 hours", 10, "", "", 7, false, "", 42, 18},
      {"8 hours", 10, "", "", 8, false, "", 40, 17},
      {"evening", 20, "", "", 0, false, "", 40, 18},
      {"after hours raises both", 7, "", "", 0, true, "", 55, 25},
      {"banker eyes", 10, "", "banker", 0, false, "", 45, 15},
      {"designer", 10, "", "designer", 0, false, "", 50, 15},
      {"classifier development", 10, "", "", 0, false, "development", 45, 18},
      {"classifier master data", 10, "", "", 0, false, "master_data", 45, 17},
      {"lowest sitting", 21, "56_plus", "banker", 9, false, "", 30, 15},
      {"highest sitting", 10, "", "developer", 0, true, "", 60, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ThresholdInputs in;
    in.LocalHour = c.hour;
    in.AgeGroup = c.age;
    in.Profession = c.job;
    // The extra 59 seconds check that a started hour does not count: 5 hours and 59 seconds stays
    // in the band of 4 or 5 hours.
    in.TotalWorkSeconds = c.worked_h * 3600 + 59;
    in.AfterHours = c.after_hours;
    in.ClassifierCategory = c.classifier;
    const Thresholds t = ComputeThresholds(in);
    EXPECT_EQ(t.Sitting, c.want_q);
    EXPECT_EQ(t.Eye, c.want_s);
  }
}

TEST(Thresholds, BoundsHoldForEveryCombination) {
  const char* ages[] = {"", "18_25", "46_55", "56_plus"};
  const char* jobs[] = {"", "developer", "designer", "trader", "banker", "nurse"};
  const char* cats[] = {"", "development", "master_data"};
  for (int hour = 0; hour < 24; ++hour)
    for (const char* age : ages)
      for (const char* job : jobs)
        for (const char* cat : cats)
          for (int worked : {0, 4, 6, 8, 12})
            for (bool after : {false, true}) {
              // Filled by position, so the values must follow the member order of ThresholdInputs;
              // the last braces leave the eye timing at its defaults. ASSERT ends the test at the
              // first broken limit instead of reporting thousands of combinations.
              ThresholdInputs in{hour, age, job, worked * 3600, after, cat, {}};
              const Thresholds t = ComputeThresholds(in);
              ASSERT_GE(t.Sitting, 25);
              ASSERT_LE(t.Sitting, 65);
              ASSERT_GE(t.Eye, 15);
            }
}

TEST(Thresholds, LearnedEyeTimingMovesThresholdAndCooldownWithFloors) {
  ThresholdInputs in;
  in.LocalHour = 10;
  in.EyeTiming.learned = true;
  in.EyeTiming.thresholdOffsetMin = -3;
  EXPECT_EQ(ComputeThresholds(in).Eye, 17);
  in.Profession = "trader";  // 20 - 15 = 5 -> 15, then -3 stays at the floor
  EXPECT_EQ(ComputeThresholds(in).Eye, 15);
  // The offset of -3 is still set but must be ignored once learned is false.
  in.EyeTiming.learned = false;
  EXPECT_EQ(ComputeThresholds(in).Eye, 15);

  eyeTimingDecision timing;
  EXPECT_EQ(EyeCooldown(20, 0, timing), minutes(25));
  EXPECT_EQ(EyeCooldown(15, 2, timing), minutes(30)) << "max(S+5, 20) plus 5 per ignore";
  timing.learned = true;
  timing.cooldownOffsetMin = -5;
  // 20 - 5 lands exactly on the 15 minute floor.
  EXPECT_EQ(EyeCooldown(15, 0, timing), minutes(15));
  timing.cooldownOffsetMin = 10;
  // 25 from the threshold, 5 for the ignore and 10 learned.
  EXPECT_EQ(EyeCooldown(20, 1, timing), minutes(40));
}

TEST(Thresholds, Cooldowns) {
  struct Case {
    int ignore, eye_breaks;
    int want_sitting, want_stress, want_water;
  };
  // In the last row each kind behaves differently after six ignores: sitting is cut from 80 to 60,
  // stress reaches 60 with no cap, and water is cut from 210 to 120.
  const Case cases[] = {
      {0, 0, 20, 30, 30},  {0, 2, 15, 30, 30},  {1, 2, 20, 35, 60},
      {3, 5, 40, 45, 120}, {6, 0, 60, 60, 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ignore);
    EXPECT_EQ(SittingCooldown(c.ignore, c.eye_breaks), minutes(c.want_sitting));
    EXPECT_EQ(StressCooldown(c.ignore), minutes(c.want_stress));
    EXPECT_EQ(WaterCooldown(c.ignore), minutes(c.want_water));
  }
}

TEST(Thresholds, DeepWorkStressAndWaterByProfession) {
  EXPECT_DOUBLE_EQ(DeepWorkKeyRate("developer", 0), 200);
  // A full score takes off a fifth, 100 to 80, and half a score a tenth, 150 to 135.
  EXPECT_DOUBLE_EQ(DeepWorkKeyRate("trader", 1), 80);
  EXPECT_DOUBLE_EQ(DeepWorkKeyRate("", 0.5), 135);
  EXPECT_EQ(StressEngagementMinutes("banker", false), 40);
  EXPECT_EQ(StressEngagementMinutes("designer", true), 70);
  EXPECT_EQ(StressEngagementMinutes("nurse", false), 50);
  EXPECT_EQ(WaterGoal("teacher"), 10);
  EXPECT_EQ(WaterGoal("trader"), 6);
  EXPECT_EQ(WaterGoal("developer"), 8);
}

}  // namespace
}  // namespace lumivane::engine
