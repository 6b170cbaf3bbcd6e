/*
 * Checks the sampler statistically and the selector through its public calls. Fixed seeds make
 * each run draw the same numbers, so the tolerances below don't fail at random. The selector tests
 * feed evidence with Update, read the effect back through Select, GetArm and ArmCount, and use an
 * in-memory store where saves or a restart matter.
 */
#include "learning/bandit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "common/test_support.h"

namespace lumivane::learning {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;

// Arms kept in memory as a database would keep them.
class MemoryArmStore final : public ArmStore {
 public:
  std::map<std::string, Arm> rows;
  int saves = 0;
  bool fail_load = false;
  // Rows come back in id order from the map; fail_load returns an error in place of them.
  Result<std::vector<Arm>> LoadArms() override {
    if (fail_load) return Error{"load bandit arms: disk I/O error"};
    std::vector<Arm> out;
    for (const auto& [id, arm] : rows) out.push_back(arm);
    return out;
  }
  void SaveArm(const Arm& arm) override {
    // Counts calls rather than rows, so a test can tell how many arms one reward saved.
    ++saves;
    rows[arm.ArmID] = arm;
  }
};

TEST(BetaSampler, MatchesBetaMeansAndVariances) {
  struct Case {
    double a, b;
  };
  // Every branch: Johnk (both at most 1), gamma draws (small and large, one
  // below 1), and the normal approximation above 80.
  const Case cases[] = {{0.5, 0.5}, {1, 1},  {0.5, 5}, {2, 3},
                        {30, 40},   {75, 2}, {500, 2}, {100, 5}};
  Generator rng(20261215);
  constexpr int kDraws = 20000;
  // The cases share one generator, so adding or reordering them changes the draws of later cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Beta(" << c.a << ", " << c.b << ")");
    double sum = 0, sum_sq = 0, lo = 1, hi = 0;
    for (int i = 0; i < kDraws; ++i) {
      const double x = betaSample(rng, c.a, c.b);
      sum += x;
      sum_sq += x * x;
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    const double mean = sum / kDraws;
    const double var = sum_sq / kDraws - mean * mean;
    const double s = c.a + c.b;
    const double want_mean = c.a / s;
    const double want_var = c.a * c.b / (s * s * (s + 1));
    // Five standard errors of the mean; the variance within 15 %. The
    // normal approximation's clamp at 0.999 cuts the tail of Beta(500, 2):
    // there the bounds are looser.
    const bool clamped = c.a > 80 || c.b > 80;
    // For Beta(1, 1) five standard errors are 5 * sqrt((1/12) / 20000), about 0.0102; 1e-4 is
    // added on top.
    EXPECT_NEAR(mean, want_mean, clamped ? 1e-3 : 5 * std::sqrt(want_var / kDraws) + 1e-4);
    EXPECT_NEAR(var, want_var, (clamped ? 0.4 : 0.15) * want_var + 1e-6);
    EXPECT_GE(lo, 0.0);
    EXPECT_LE(hi, 1.0);
    if (c.a > 80 || c.b > 80) {
      EXPECT_GE(lo, 0.001);
      EXPECT_LE(hi, 0.999);
    }
  }
}

TEST(BetaSampler, OddParametersCountAsOne) {
  // Beta(1, 1) is uniform: mean 1/2, variance 1/12.
  for (const auto& [a, b] :
       std::vector<std::pair<double, double>>{{0, -3}, {-1, 0}, {NAN, 1}, {INFINITY, -INFINITY}}) {
    SCOPED_TRACE(::testing::Message() << a << ", " << b);
    Generator rng(7);
    double sum = 0, sum_sq = 0;
    for (int i = 0; i < 10000; ++i) {
      const double x = betaSample(rng, a, b);
      sum += x;
      sum_sq += x * x;
    }
    // One standard error is about 0.0029 here, so 0.02 leaves nearly seven.
    EXPECT_NEAR(sum / 10000, 0.5, 0.02);
    // Uses the exact mean squared, 0.25, instead of the measured one.
    EXPECT_NEAR(sum_sq / 10000 - 0.25, 1.0 / 12, 0.01);
  }
  // Degenerate tiny parameters end (with a value in [0, 1]) instead of
  // looping.
  Generator rng(1);
  // Positive and finite, so the parameters are kept. The exponent 1e300 turns each power into 0,
  // the rounds run out and the mean, 0.5, comes back.
  const double x = betaSample(rng, 1e-300, 1e-300);
  EXPECT_GE(x, 0.0);
  EXPECT_LE(x, 1.0);
}

TEST(ArmIDs, ParseBuildAndRelax) {
  struct Case {
    std::string id, pool;
    int index;
    std::string context;
  };
  // A missing index and context become 0 and "global"; "v12abc" keeps only its leading digits, and
  // "vx" has none, which gives 0.
  const Case cases[] = {
      {"eye:care:look_far:v3:14-16:browser:deep:medium:mid", "eye:care:look_far", 3,
       "14-16:browser:deep:medium:mid"},
      {"sitting:steady:walk:v2:global", "sitting:steady:walk", 2, "global"},
      {"water:gentle:morning", "water:gentle:morning", 0, "global"},
      {"stress:soft:breathe:v5", "stress:soft:breathe", 5, "global"},
      {"stress:soft:breathe:vx:ctx", "stress:soft:breathe", 0, "ctx"},
      {"eye:care:look_far:v12abc:08-10", "eye:care:look_far", 12, "08-10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const ParsedArmID p = parseArmID(c.id);
    EXPECT_EQ(p.pool_key, c.pool);
    EXPECT_EQ(p.variant_idx, c.index);
    EXPECT_EQ(p.context_key, c.context);
  }
  EXPECT_EQ(ArmID("eye:care:look_far", 4, "global"), "eye:care:look_far:v4:global");
  EXPECT_EQ(relaxContext("14-16:developer:deep:medium:mid"), "14-16:developer:deep:medium");
  EXPECT_EQ(relaxContext("global"), "global");
  EXPECT_EQ(relaxContext("plain"), "plain");
}

TEST(ComputeContext, FiveParts) {
  // The slot depends on the local hour, so the zone is fixed for the length of the test.
  ScopedTimeZone tz("Asia/Ho_Chi_Minh");
  struct Case {
    int hour;
    std::string category;
    int worked;
    bool deep;
    double tolerance;
    std::string want;
  };
  // The limits themselves are covered: 4 worked hours is medium and 7 is high, while tolerances of
  // exactly 0.35 and 0.65 are still mid.
  const Case cases[] = {
      {15, "developer", 5, true, 0.5, "14-16:developer:deep:medium:mid"},
      {0, "", 3, false, 0.34, "00-02:other:normal:low:low"},
      {23, "browser", 7, false, 0.66, "22-24:browser:normal:high:high"},
      {9, "office", 4, false, 0.35, "08-10:office:normal:medium:mid"},
      {9, "office", 6, false, 0.65, "08-10:office:normal:medium:mid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ComputeContext(LocalTime(2026, 5, 4, c.hour, 30), c.category, c.worked, c.deep,
                             c.tolerance),
              c.want);
  }
}

TEST(Bandit, FallsBackFromContextToRelaxedToGlobalToUniform) {
  const std::string ctx = "08-10:browser:normal:low:mid";
  const std::string pool = "eye:care:look_far";
  {
    SCOPED_TRACE("no evidence anywhere: a uniform pick carrying the full context");
    Bandit b(nullptr, 1);
    for (int i = 0; i < 50; ++i) {
      auto [index, id] = b.Select(pool, ctx, 6);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, 6);
      EXPECT_EQ(id, ArmID(pool, index, ctx));
    }
    EXPECT_EQ(b.ArmCount(), 0u) << "a uniform pick creates no arm";
  }
  {
    SCOPED_TRACE("4 rewards in the context are not enough; 5 in global are");
    Bandit b(nullptr, 2);
    // Four rewards stay below the minimum of 5, and the relaxed key has none, so Select goes on to
    // global.
    for (int i = 0; i < 4; ++i) b.Update(ArmID(pool, 1, ctx), 1);
    for (int i = 0; i < 5; ++i) b.Update(ArmID(pool, 2, "global"), 1);
    auto [index, id] = b.Select(pool, ctx, 6);
    // The index is left open, since sampling may pick an unrewarded variant; the id shows which
    // level answered.
    EXPECT_EQ(id, ArmID(pool, index, "global"));
    EXPECT_TRUE(b.GetArm(ArmID(pool, 5, "global"))) << "sampled arms now exist in memory";
  }
  {
    SCOPED_TRACE("the relaxed context comes before global");
    Bandit b(nullptr, 3);
    // Both coarser levels have enough evidence, so the id reveals the order in which they are
    // tried.
    for (int i = 0; i < 5; ++i) b.Update(ArmID(pool, 0, relaxContext(ctx)), 1);
    for (int i = 0; i < 5; ++i) b.Update(ArmID(pool, 2, "global"), 1);
    auto [index, id] = b.Select(pool, ctx, 6);
    EXPECT_EQ(id, ArmID(pool, index, relaxContext(ctx)));
  }
  Bandit b(nullptr, 4);
  EXPECT_EQ(b.Select(pool, ctx, 0), (std::pair<int, std::string>{0, ""}));
}

TEST(Bandit, SeededDrawsAreReproducible) {
  auto run = [](uint64_t seed) {
    Bandit b(nullptr, seed);
    std::vector<int> picks;
    for (int i = 0; i < 200; ++i) {
      auto [index, id] = b.Select("sitting:steady:walk", "global", 6);
      // Rewards feed back into later draws, so one differing pick would spread through the rest of
      // the run.
      b.Update(id, index == 2 ? 1.0 : -0.2);
      picks.push_back(index);
    }
    return picks;
  };
  EXPECT_EQ(run(42), run(42));
  EXPECT_NE(run(42), run(43));
}

TEST(Bandit, LearnsTheVariantTheUserAccepts) {
  // The user completes breaks worded as variant 3 and dismisses the rest at
  // once.
  Bandit b(nullptr, 99);
  const std::string ctx = "10-12:development:deep:medium:mid";
  int chosen_late = 0;
  for (int round = 0; round < 1000; ++round) {
    auto [index, id] = b.Select("eye:reminder:look_far", ctx, 6);
    b.Update(id, index == 3 ? 1.0 : -0.8);
    // Only the last 200 rounds count, which leaves 800 to learn in.
    if (round >= 800 && index == 3) ++chosen_late;
  }
  EXPECT_GE(chosen_late, 140) << "at least 70 % of the last 200 rounds";
}

TEST(Bandit, RewardsAndCrossRewards) {
  MemoryArmStore store;
  Bandit b(&store, 5);
  const std::string ctx = "08-10:browser:normal:low:mid";
  const std::string sitting_arm = ArmID("sitting:gentle:stand", 1, ctx);

  b.Update(sitting_arm, 0);
  auto arm = b.GetArm(sitting_arm);
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->TotalShown, 1) << "a reward of 0 still counts";
  EXPECT_EQ(arm->Alpha, 1);
  EXPECT_EQ(arm->Beta, 1);
  b.Update(sitting_arm, -0.8);
  EXPECT_DOUBLE_EQ(b.GetArm(sitting_arm)->Beta, 1.8);
  EXPECT_EQ(store.saves, 2);

  // Eye arms in the same context, in another context, and a sitting arm.
  const std::string same = ArmID("eye:care:look_far", 0, ctx);
  const std::string other_pool = ArmID("eye:soft:screen_break", 4, ctx);
  const std::string other_ctx = ArmID("eye:care:look_far", 0, ctx + "x");
  const std::string relaxed = ArmID("eye:care:look_far", 0, relaxContext(ctx));
  // A reward of 0 creates each arm with Alpha and Beta still at 1, and one save apiece.
  for (const auto& id : {same, other_pool, other_ctx, relaxed}) b.Update(id, 0);
  const int saves = store.saves;

  // Of the four eye arms only same and other_pool share the exact context; the longer and the
  // relaxed keys don't match.
  b.CrossReward(sitting_arm, "eye", 0.25);
  EXPECT_DOUBLE_EQ(b.GetArm(same)->Alpha, 1.25);
  EXPECT_DOUBLE_EQ(b.GetArm(other_pool)->Alpha, 1.25);
  EXPECT_EQ(b.GetArm(same)->TotalShown, 1) << "cross-rewards do not count as shown";
  EXPECT_DOUBLE_EQ(b.GetArm(other_ctx)->Alpha, 1);
  EXPECT_DOUBLE_EQ(b.GetArm(relaxed)->Alpha, 1);
  EXPECT_DOUBLE_EQ(b.GetArm(sitting_arm)->Alpha, 1) << "only the target family moves";
  EXPECT_EQ(store.saves, saves + 2);

  b.CrossReward(sitting_arm, "eye", -0.2);
  EXPECT_DOUBLE_EQ(b.GetArm(same)->Beta, 1.2);
  const size_t arms = b.ArmCount();
  // These four calls must change nothing: no arm has the new context, and a zero reward, an empty
  // prefix and an empty id return at once.
  b.CrossReward(ArmID("sitting:gentle:stand", 1, "new-context"), "eye", 0.25);
  b.CrossReward(sitting_arm, "eye", 0);
  b.CrossReward(sitting_arm, "", 1);
  b.Update("", 1);
  EXPECT_EQ(b.ArmCount(), arms) << "nothing is created";
  EXPECT_DOUBLE_EQ(b.GetArm(same)->Alpha, 1.25);
}

TEST(Bandit, ArmsSurviveARestart) {
  MemoryArmStore store;
  const std::string id = ArmID("stress:soft:breathe", 2, "global");
  {
    Bandit b(&store, 1);
    for (int i = 0; i < 3; ++i) b.Update(id, 1);
  }
  // Built from the rows the first selector saved; its different seed has no effect on the loaded
  // values.
  Bandit again(&store, 2);
  auto arm = again.GetArm(id);
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->TotalShown, 3);
  // The starting 1 plus three rewards of 1.
  EXPECT_DOUBLE_EQ(arm->Alpha, 4);
  EXPECT_EQ(arm->PoolKey, "stress:soft:breathe");
  EXPECT_EQ(arm->VariantIdx, 2);

  // The saved row is still in the store, so an empty selector can only come from the failed load.
  store.fail_load = true;
  Bandit empty(&store, 3);
  EXPECT_EQ(empty.ArmCount(), 0u) << "a failed load starts without arms";
}

TEST(Bandit, EqualSamplesKeepTheLowerIndex) {
  // Huge equal posteriors clamp every sample to 0.999: the first arm wins.
  Bandit b(nullptr, 8);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 20000; ++k) b.Update(ArmID("water:gentle:reminder", i, "global"), 1);
  // Each posterior is Beta(20001, 1), whose mean 0.99995 lies about 19 deviations of 0.00005 above
  // the clamp. The normal branch therefore yields 0.999 for each arm, and the strict comparison
  // keeps index 0.
  for (int round = 0; round < 20; ++round)
    EXPECT_EQ(b.Select("water:gentle:reminder", "global", 3).first, 0);
}

}  // namespace
}  // namespace lumivane::learning
