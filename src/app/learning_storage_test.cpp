// The learning components over a real database: the break policies replay
// what storage holds, and the selector's arms outlive the program run.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/storage_session.h"
#include "common/test_support.h"
#include "common/time_util.h"
#include "engine/learned_break_policies.h"
#include "learning/bandit.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;

// Runs the learning code against a real StorageSession in a fresh temporary directory for each
// test. One test writes break events through the store and asks the policies for a decision based
// on them; the other writes bandit arms, closes the session and reads them back through a second
// one. The zone is fixed to UTC so that local dates and hour buckets do not depend on the
// machine's setting.
class LearningStorageTest : public ::testing::Test {
 protected:
  lumivane::testing::TempDir tmp_{"lv-learn"};
  fs::path dir_ = tmp_.path() / "Lumivane";
  lumivane::testing::ScopedTimeZone tz_{"UTC"};
};

TEST_F(LearningStorageTest, PoliciesReplayTheStoredHistory) {
  // Storage dates its window by the real clock.
  const TimePoint now = std::chrono::floor<seconds>(WallClock::now());
  auto started = StorageSession::Start(dir_.string());
  ASSERT_TRUE(started.session);
  engine::HealthStore* store = started.session->Store();
  ASSERT_TRUE(store);
  const std::string user = started.user_id;

  // The user walks whenever a sitting reminder comes during deep work in the
  // editor; a dismissed walk from a month ago is outside the window.
  auto add = [&](const std::string& id, Duration ago, const std::string& answer, bool success) {
    model::BreakResponseEvent e;
    e.ID = id;
    e.UserID = user;
    e.BreakType = "sitting";
    e.ShownAt = now - ago;
    e.PromptDate = LocalDateString(e.ShownAt);
    e.HourBucket = engine::breakLearningHourBucket(e.ShownAt);
    e.AppCategory = "development";
    e.DeepWork = true;
    e.SuggestedAction = "walk";
    e.SuggestedDurationSec = 180;
    e.SuggestedSteps = 250;
    e.ToneFamily = "steady";
    // The event is created first because the action and the outcome refer to it by id. A failed
    // ASSERT here leaves only the lambda, so the test body still runs on, though the test is
    // marked as failed.
    ASSERT_TRUE(store->CreateBreakResponseEvent(e));
    ASSERT_TRUE(store->RecordBreakResponseAction(id, answer, answer, 12, e.ShownAt + seconds(12)));
    ASSERT_TRUE(store->RecordBreakResponseOutcome(id, success, e.ShownAt + minutes(10)));
  };
  // The events walk0, walk1 and walk2 land one, two and three hours back, which makes walk0 the
  // newest and the one expected first in the evidence.
  for (int i = 0; i < 3; ++i) add("walk" + std::to_string(i), hours(i + 1), "accept", true);
  add("old", hours(24 * 30), "dismiss_fast", false);

  const engine::PolicySituation deep{"development", true, false, now, true};
  // The starting recommendation is to stand, so a walk of 180 seconds and 250 steps in the
  // decision can only come from the stored events.
  const engine::sitting::Recommendation stand{"stand", 20,      0, "breaks.sitting.medium_stand",
                                              0,       "medium"};
  engine::LearnedBreakPolicies policies;
  policies.Bind(store, user, now);
  const engine::breakPolicyDecision d = policies.chooseSittingPolicyDecision(stand, deep);
  EXPECT_EQ(d.matchedSignals, 3) << "the month-old event is outside the 21 days";
  EXPECT_TRUE(d.learned);
  EXPECT_EQ(d.chosenAction, "walk");
  EXPECT_EQ(d.learnedDurationSec, 180);
  EXPECT_EQ(d.learnedSteps, 250);
  EXPECT_EQ(d.chosenToneFamily, "steady");
  ASSERT_FALSE(d.evidence.empty());
  EXPECT_EQ(d.evidence[0], engine::breakLearningHourBucket(now - hours(1)) + " walk accept");

  // Learning off: the stored history changes nothing.
  engine::PolicySituation off = deep;
  off.LearningEnabled = false;
  // The same bound policies object is asked again with one flag changed, which shows that the flag
  // takes effect at decision time and needs no new Bind.
  const engine::breakPolicyDecision plain = policies.chooseSittingPolicyDecision(stand, off);
  EXPECT_FALSE(plain.learned);
  EXPECT_EQ(plain.chosenAction, "stand");
  started.session->Close();
}

TEST_F(LearningStorageTest, ArmsSurviveARestart) {
  const std::string id =
      learning::ArmID("eye:care:look_far", 3, "10-12:development:deep:medium:mid");
  {
    auto started = StorageSession::Start(dir_.string());
    ASSERT_TRUE(started.session && started.session->Arms());
    learning::Bandit bandit(started.session->Arms(), 1);
    bandit.Update(id, 1.0);
    bandit.Update(id, -0.8);
    // The rewarded arm is a sitting one, but it shares its context with the eye arm above, which
    // is how the 0.25 reaches that arm.
    bandit.CrossReward(
        learning::ArmID("sitting:steady:walk", 0, "10-12:development:deep:medium:mid"), "eye",
        0.25);
    started.session->Close();  // waits for the queued saves
  }
  auto again = StorageSession::Start(dir_.string());
  ASSERT_TRUE(again.session && again.session->Arms());
  learning::Bandit bandit(again.session->Arms(), 2);
  const auto arm = bandit.GetArm(id);
  ASSERT_TRUE(arm);
  EXPECT_EQ(arm->TotalShown, 2);
  // With Alpha and Beta both starting at 1, Alpha is 1 + 1.0 + 0.25 and Beta is 1 + 0.8. The cross
  // reward moves Alpha without counting as a showing, so TotalShown stays at 2.
  EXPECT_DOUBLE_EQ(arm->Alpha, 2.25);
  EXPECT_DOUBLE_EQ(arm->Beta, 1.8);
  EXPECT_EQ(arm->PoolKey, "eye:care:look_far");
  EXPECT_EQ(arm->VariantIdx, 3);
  EXPECT_EQ(arm->ContextKey, "10-12:development:deep:medium:mid");
  again.session->Close();
}

}  // namespace
}  // namespace lumivane::app
