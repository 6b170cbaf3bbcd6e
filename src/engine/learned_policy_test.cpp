/*
 * Checks the replay against totals worked out by hand, then the object that remembers history and
 * decisions, and finally the effect inside a running engine. The fixture pins a time zone, a
 * present moment and a situation, and its event builder makes events that match that situation, so
 * a test changes only the fields it is about. Event lists are written newest first, because the
 * position in the list sets the weight. The expected numbers depend on the exact ages and hour
 * buckets, so moving the fixture's time would change many of them.
 */
#include "engine/learned_policy.h"

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "common/time_util.h"
#include "engine/learned_break_policies.h"
#include "engine/policy_json.h"
#include "engine/testing/day_driver.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine {
namespace {

using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using model::BreakResponseEvent;

// A present situation: Tuesday 15:30 in a browser, daytime, not deep.
struct Fixture : ::testing::Test {
  // Members are initialised in this order: the zone stands before the local time is computed, and
  // now is set before the situation uses it.
  ScopedTimeZone tz{"Europe/Berlin"};
  TimePoint now = LocalTime(2026, 3, 10, 15, 30);
  PolicySituation situation{"browser", false, false, now, true};

  // An event shown `ago` before now in the present situation.
  BreakResponseEvent Event(const std::string& type, const std::string& action,
                           const std::string& answer, std::optional<bool> success,
                           Duration ago = hours(1)) const {
    BreakResponseEvent e;
    // Shared by all tests in the process, so no two built events have the same ID.
    static int next_id = 0;
    e.ID = "ev" + std::to_string(++next_id);
    e.BreakType = type;
    // Must be set before the date and the hour bucket, which are derived from it.
    e.ShownAt = now - ago;
    e.PromptDate = LocalDateString(e.ShownAt);
    // Taken from the shown time, not from now. An event one hour old, at 14:30, shares the present
    // 14-16 bucket; one two hours old, at 13:30, does not, and its context match drops from 5 to
    // 4.
    e.HourBucket = breakLearningHourBucket(e.ShownAt);
    e.AppCategory = "browser";
    e.SuggestedAction = action;
    // 60 seconds puts stress events in the middle duration bucket unless a test overrides it.
    e.SuggestedDurationSec = type == "stress" ? 60 : 20;
    e.ActionTaken = answer;
    e.SuccessProxy = success;
    return e;
  }
};

TEST(SignalWeight, FallsWithPositionAndAge) {
  // Well away from the zero time, so subtracting up to 20 days never yields an unset time, which
  // would lose the age bonus.
  const TimePoint now = TimePoint{} + hours(24 * 1000);
  struct Case {
    int i;
    Duration age;
    int want;
  };
  // The cases sit on both sides of each limit. Position 1 at exactly 48 hours is 5 + 4 = 9, and
  // position 4 an hour past it is 2 + 2 = 4. Position 5 at exactly 7 days is 1 + 2 = 3, and
  // position 9 an hour later is 1 + 1 = 2.
  const Case cases[] = {
      {0, hours(1), 10},      {1, hours(48), 9},         {4, hours(49), 4},
      {5, hours(24 * 7), 3},  {9, hours(24 * 7 + 1), 2}, {0, hours(24 * 14), 7},
      {0, hours(24 * 15), 6}, {30, hours(24 * 20), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(sittingHistorySignalWeight(c.i, now - c.age, now), c.want);
  }
  // Position 0 alone gives 6; the 4 for a recent event is missing.
  EXPECT_EQ(sittingHistorySignalWeight(0, TimePoint{}, now), 6) << "unset time: no age bonus";
}

TEST_F(Fixture, WithoutHistoryEveryDecisionIsTheDefault) {
  LearnedBreakPolicies policies;  // no storage: an empty history
  const sitting::Recommendation stand{"stand", 20, 0, "breaks.sitting.low_stand", 0, "low"};
  const breakPolicyDecision d = policies.chooseSittingPolicyDecision(stand, situation);
  EXPECT_TRUE(d.learningEnabled);
  EXPECT_FALSE(d.learned);
  EXPECT_EQ(d.chosenAction, "stand");
  EXPECT_EQ(d.matchedSignals, 0);
  // Only the head start of 10 is there, and the other action is present at 0: the replay ran and
  // found nothing.
  EXPECT_EQ(d.scores, (std::map<std::string, int>{{"stand", 10}, {"walk", 0}}));
  // The default tone's 8 is the bias added after the loop, matching the second reason below.
  EXPECT_EQ(d.toneScores,
            (std::map<std::string, int>{{"motivating", 8}, {"gentle", 0}, {"steady", 0}}));
  EXPECT_EQ(d.contentReasons, (std::vector<std::string>{"default_daytime=>motivating",
                                                        "default_bias motivating +8"}));
  EXPECT_EQ(d.chosenToneFamily, "motivating");

  const eyeTimingDecision t = policies.chooseEyeTimingDecision(situation);
  EXPECT_TRUE(t.learningEnabled);
  EXPECT_FALSE(t.learned);
  EXPECT_EQ(t.thresholdOffsetMin, 0);

  const stressPolicyDecision s = policies.chooseStressPolicyDecision("breathe", 60, 50, situation);
  EXPECT_FALSE(s.learned);
  EXPECT_EQ(s.chosenDurationSec, 60);
  // The default of 60 seconds falls in the middle bucket, which gets the 10 points.
  EXPECT_EQ(s.scores, (std::map<std::string, int>{{"45", 0}, {"60", 10}, {"90", 0}}));
  EXPECT_EQ(s.chosenToneFamily, "gentle_push");

  // The debug status shows the last decision of each policy.
  const Json j = ToJson(policies.Snapshots());
  EXPECT_EQ(j["sittingPolicy"]["chosenAction"], "stand");
  // Checks that the fields keep their written order; sorted by name, chosenAction would come
  // first.
  EXPECT_EQ(j["sittingPolicy"].begin().key(), "learningEnabled");
  EXPECT_EQ(j["stressPolicy"]["scores"]["60"], 10);
  // The eye timing was asked above, but that is a separate decision from the eye policy.
  EXPECT_TRUE(j["eyePolicy"].is_null()) << "not asked yet";
}

TEST_F(Fixture, AcceptedWalkInTheSameSituationWinsOverStand) {
  const sitting::Recommendation stand{"stand", 20, 0, "breaks.sitting.low_stand", 0, "low"};
  // One hour old at position 0, so its weight is 6 + 4 = 10 and its context match 5.
  BreakResponseEvent walk = Event("sitting", "walk", "accept", true);
  walk.SuggestedDurationSec = 300;
  walk.SuggestedSteps = 400;
  const breakPolicyDecision d = chooseSittingPolicyFromHistory(stand, situation, {walk});
  // C = 5 (context) + 6 x 10 + 8 x 10.
  EXPECT_EQ(d.scores.at("walk"), 145);
  EXPECT_EQ(d.scores.at("stand"), 10);
  EXPECT_TRUE(d.learned);
  EXPECT_EQ(d.chosenAction, "walk");
  // The gap between the two actions, 145 - 10.
  EXPECT_EQ(d.confidence, 135);
  // With a single accepted, successful event the weighted mean is that event's own pacing.
  EXPECT_EQ(d.learnedDurationSec, 300);
  EXPECT_EQ(d.learnedSteps, 400);
  EXPECT_EQ(d.evidence, (std::vector<std::string>{"14-16 walk accept"}));
  // The event's empty tone counts for the default tone, so the tone stays.
  EXPECT_EQ(d.toneScores.at("motivating"), 153);
  EXPECT_EQ(d.chosenToneFamily, "motivating");
}

TEST_F(Fixture, ActionEdgeCases) {
  {
    SCOPED_TRACE("an action outside the policy's two is kept");
    const sitting::Recommendation odd{"stretch", 30, 0, "x", 0, "low"};
    const auto d =
        chooseSittingPolicyFromHistory(odd, situation, {Event("sitting", "walk", "accept", true)});
    // The replay returns before reading events when the action is unknown, so even a strong walk
    // has no effect and nothing is matched.
    EXPECT_FALSE(d.learned);
    EXPECT_EQ(d.chosenAction, "stretch");
    EXPECT_EQ(d.scores.at("stretch"), 10);
    EXPECT_EQ(d.matchedSignals, 0);
  }
  {
    SCOPED_TRACE("equal scores keep the default with confidence 0");
    // A snoozed screen break in an unlike situation: C = 0 + 1 x 10 = 10,
    // the same as the default's 10.
    BreakResponseEvent e = Event("eye", "screen_break", "snoozed", std::nullopt);
    // Category, both flags and the bucket are all made different, which brings the context match
    // to 0.
    e.AppCategory = "office";
    e.DeepWork = e.AfterHours = true;
    e.HourBucket = "02-04";
    const eyecare::Recommendation look{"look_far", 20, "breaks.eyes.low_look_far", 0, "low"};
    const auto d = chooseEyePolicyFromHistory(look, situation, {e});
    EXPECT_EQ(d.scores.at("screen_break"), 10);
    EXPECT_EQ(d.scores.at("look_far"), 10);
    EXPECT_EQ(d.confidence, 0);
    EXPECT_EQ(d.chosenAction, "look_far");
    EXPECT_FALSE(d.learned);
  }
  {
    SCOPED_TRACE("a margin of 7 is not enough evidence, 8 is");
    const sitting::Recommendation walk{"walk", 120, 200, "breaks.sitting.medium_walk", 0, "medium"};
    // Snoozed stands: 10 days old at position 0 (t = 7) in the same
    // situation, C = 5 + 7; 20 days old at position 1 (t = 5) in an unlike
    // one, C = 0 + 5. Stand 17 against walk 10.
    BreakResponseEvent a = Event("sitting", "stand", "snoozed", std::nullopt, hours(24 * 10));
    BreakResponseEvent b = Event("sitting", "stand", "snoozed", std::nullopt, hours(24 * 20));
    b.AppCategory = "office";
    b.DeepWork = b.AfterHours = true;
    b.HourBucket = "02-04";
    auto d = chooseSittingPolicyFromHistory(walk, situation, {a, b});
    EXPECT_EQ(d.scores.at("stand"), 17);
    EXPECT_EQ(d.confidence, 7);
    EXPECT_FALSE(d.learned);
    EXPECT_EQ(d.chosenAction, "walk");
    // The matching bucket adds one context point to the second event, so stand rises to 18 against
    // 10 and the margin goes from 7 to 8.
    b.HourBucket = "14-16";
    d = chooseSittingPolicyFromHistory(walk, situation, {a, b});
    EXPECT_EQ(d.confidence, 8);
    EXPECT_TRUE(d.learned);
    EXPECT_EQ(d.chosenAction, "stand");
    // Pacing averages accepted, successful breaks only; snoozed ones choose the action here
    // without changing its length.
    EXPECT_EQ(d.learnedDurationSec, 120) << "no taken stand yet: the default pacing";
  }
}

TEST_F(Fixture, SituationWeighsEachEvent) {
  // The same accepted screen break counted in situations that match the
  // present one less and less: the context term falls from 5 to 0.
  struct Case {
    const char* name;
    std::string category;
    bool deep, after;
    std::string bucket;
    int want_context;
  };
  const Case cases[] = {
      {"same situation", "browser", false, false, "14-16", 5},
      {"other category", "development", false, false, "14-16", 3},
      {"no category", "", false, false, "14-16", 3},
      {"after hours", "browser", false, true, "14-16", 4},
      {"deep work and other bucket", "browser", true, false, "08-10", 3},
      {"nothing alike", "meeting", true, true, "22-24", 0},
  };
  const eyecare::Recommendation look{"look_far", 20, "breaks.eyes.low_look_far", 0, "low"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An ignore with no known outcome contributes a fixed -3 x 10, so differences between the
    // cases come from context alone.
    BreakResponseEvent e = Event("eye", "screen_break", "ignore", std::nullopt);
    e.AppCategory = c.category;
    e.DeepWork = c.deep;
    e.AfterHours = c.after;
    e.HourBucket = c.bucket;
    const auto d = chooseEyePolicyFromHistory(look, situation, {e});
    // The 10 is the weight of an hour-old event at position 0. The full match therefore gives -25
    // and the last case -30.
    EXPECT_EQ(d.scores.at("screen_break"), c.want_context - 3 * 10);
  }
}

TEST_F(Fixture, ShortEyeBreakInDeepWorkIsLearnedWithItsTone) {
  PolicySituation deep = situation;
  // The events below copy this category and flag; otherwise they would lose three context points
  // each.
  deep.DeepWork = true;
  deep.AppCategory = "development";
  // The engine suggests a screen break; the user always takes the short look
  // into the distance, worded softly, and skips the screen breaks.
  std::vector<BreakResponseEvent> events;
  // Ages run 1, 2, 4, 5, 7, 8 hours and so on, which keeps the list newest first. The oldest is 17
  // hours old, so each event gets the full age bonus.
  for (int i = 0; i < 6; ++i) {
    BreakResponseEvent look = Event("eye", "look_far", "accept", true, hours(3 * i + 1));
    look.AppCategory = "development";
    look.DeepWork = true;
    look.ToneFamily = "soft";
    look.SuggestedDurationSec = 30;
    events.push_back(look);
    BreakResponseEvent brk = Event("eye", "screen_break", "dismiss_fast", false, hours(3 * i + 2));
    brk.AppCategory = "development";
    brk.DeepWork = true;
    brk.ToneFamily = "reminder";
    events.push_back(brk);
  }
  const eyecare::Recommendation screen{"screen_break", 300, "breaks.eyes.high_break", 0, "high"};
  const auto d = chooseEyePolicyFromHistory(screen, deep, events);
  EXPECT_TRUE(d.learned);
  EXPECT_EQ(d.chosenAction, "look_far");
  // Only the accepted looks enter the mean, and they all lasted 30 seconds; the dismissed screen
  // breaks and the default of 300 play no part.
  EXPECT_EQ(d.learnedDurationSec, 30);
  EXPECT_EQ(d.defaultToneFamily, "reminder");
  EXPECT_EQ(d.chosenToneFamily, "soft");
  EXPECT_EQ(d.contentClusters, (std::vector<std::string>{"easy_break", "gentle_rest"}));
  // All twelve events are counted although only four are kept as evidence, as the next check
  // shows.
  EXPECT_EQ(d.matchedSignals, 12);
  EXPECT_EQ(d.evidence.size(), 4u);
  ASSERT_EQ(d.contentReasons.size(), 3u);
  EXPECT_EQ(d.contentReasons[0], "deep_work=>reminder");
  EXPECT_EQ(d.contentReasons[1], "default_bias reminder +8");
  // An rfind from position 0 is a prefix test; the winning score at the end is left open.
  EXPECT_EQ(d.contentReasons[2].rfind("winner soft ", 0), 0u);
}

TEST_F(Fixture, PacingIsTheWeightedMeanOfTakenBreaks) {
  // Weights: position 0, 1 h old, same situation: 10 + 5 = 15; position 1,
  // 3 days old, category differs: 5 + 2 + 3 = 10.
  BreakResponseEvent a = Event("sitting", "walk", "accept", true);
  a.SuggestedDurationSec = 200;
  a.SuggestedSteps = 300;
  BreakResponseEvent b = Event("sitting", "walk", "accept", true, hours(72));
  b.AppCategory = "office";
  b.SuggestedDurationSec = 0;  // unknown: the default counts
  b.SuggestedSteps = -1;
  // Accepted but not successful. If it were counted, its 9999 seconds would visibly spoil the
  // mean.
  BreakResponseEvent not_taken = Event("sitting", "walk", "accept", false);
  not_taken.SuggestedDurationSec = 9999;
  const auto [duration, steps] =
      chooseSittingLearnedPacing("walk", 100, 150, {a, b, not_taken}, situation);
  // 4000 / 25 = 160 seconds; the steps below come to 6000 / 25 = 240.
  EXPECT_EQ(duration, (15 * 200 + 10 * 100) / 25);
  EXPECT_EQ(steps, (15 * 300 + 10 * 150) / 25);
  // Neither event is a stand, so the total weight is 0 and the given defaults come back.
  EXPECT_EQ(chooseSittingLearnedPacing("stand", 20, 0, {a, b}, situation),
            (std::pair<int, int>{20, 0}));
}

TEST_F(Fixture, FastAcceptedEyeBreaksBringTheEyeTimingForward) {
  std::vector<BreakResponseEvent> events;
  for (int i = 0; i < 4; ++i) {
    BreakResponseEvent e = Event("eye", "look_far", "accept", true, hours(i + 1));
    // Within 1 to 20 seconds, so each event counts three times its weight instead of twice.
    e.ActionLatencySec = 5;
    events.push_back(e);
  }
  const auto d = chooseEyeTimingFromHistory(situation, events);
  EXPECT_TRUE(d.learned);
  // The newest event alone gives -3 x 15 = -45, which divides to -4 and -5. The limits of -3 and
  // -5 hold however many more accepts follow.
  EXPECT_EQ(d.thresholdOffsetMin, -3);
  EXPECT_EQ(d.cooldownOffsetMin, -5);
  EXPECT_GT(d.confidence, 7);
  EXPECT_EQ(d.matchedSignals, 4);

  // Ignored and failed reminders push them back, capped at 5 and 10.
  for (auto& e : events) {
    // Dismissed and failed add up to six times the weight: the newest event alone brings 90, which
    // divides to 9 and 11 and is cut to 5 and 10.
    e.ActionTaken = "dismiss_fast";
    e.SuccessProxy = false;
  }
  const auto late = chooseEyeTimingFromHistory(situation, events);
  EXPECT_TRUE(late.learned);
  EXPECT_EQ(late.thresholdOffsetMin, 5);
  EXPECT_EQ(late.cooldownOffsetMin, 10);

  // An accept without a true check moves nothing.
  events.resize(1);
  events[0].ActionTaken = "accept";
  // Unset rather than false, since false would add pressure. The short latency stays, but its
  // bonus depends on a confirmed success.
  events[0].SuccessProxy.reset();
  const auto none = chooseEyeTimingFromHistory(situation, events);
  EXPECT_FALSE(none.learned);
  EXPECT_EQ(none.confidence, 0);
}

TEST_F(Fixture, StressBucketsTonesAndRepeatedIgnores) {
  // Checks the last second of each bucket and the first of the next.
  EXPECT_STREQ(StressDurationBucket(50), "45");
  EXPECT_STREQ(StressDurationBucket(51), "60");
  EXPECT_STREQ(StressDurationBucket(74), "60");
  EXPECT_STREQ(StressDurationBucket(75), "90");

  // Two ignores of the "steady" wording in a row (newest first).
  BreakResponseEvent first = Event("stress", "breathe", "ignore", std::nullopt, hours(1));
  // Ninety minutes ago is 14:00, still in the present bucket, so the context match stays 5 as in
  // the trace below.
  BreakResponseEvent second = Event("stress", "breathe", "ignore", std::nullopt, minutes(90));
  first.ToneFamily = second.ToneFamily = "steady";
  const auto d = chooseStressPolicyFromHistory("breathe", 60, situation, {first, second});
  // F = 10 + 5 and 9 + 5; the second ignore makes a streak of 2.
  const int f2 = 14;
  // The sum is -45 - 42 - 28 = -115. The first ignore costs no penalty because a run of 1 is free.
  EXPECT_EQ(d.toneScores.at("steady"), -3 * 15 - 3 * f2 - 2 * f2);
  // Two event lines, and the penalty line fills one of the places left.
  EXPECT_EQ(d.evidence.size(), 3u);
  EXPECT_EQ(d.evidence[0], "14-16 60s steady ignore");
  EXPECT_EQ(d.evidence[2], "repeat_ignore steady -28");
  EXPECT_NE(std::find(d.contentReasons.begin(), d.contentReasons.end(), "repeat_ignore steady -28"),
            d.contentReasons.end());
  // Pressure 2 x 15 + 2 x 14 + 28 / 2 = 72: the threshold moves 7 minutes.
  EXPECT_TRUE(d.learned);
  EXPECT_EQ(d.thresholdOffsetMin, 7);
  // The default keeps its bias of 8, soft stays at 0 and steady is far below, so the tone does not
  // change although the decision is learned.
  EXPECT_EQ(d.chosenToneFamily, "gentle_push");
  // The 60 bucket ends at -45 - 42 + 10 = -77. The buckets 45 and 90 tie at 0 and the first in the
  // list wins.
  EXPECT_EQ(d.chosenDurationSec, 45) << "ignored 60-second breaks: the shorter bucket leads";

  // Accepted 90-second breaks with a "soft" wording win duration and tone.
  std::vector<BreakResponseEvent> taken;
  for (int i = 0; i < 3; ++i) {
    BreakResponseEvent e = Event("stress", "breathe", "accept", true, hours(i + 1));
    // 75 is the lowest value of the top bucket, and the decision answers with that bucket's 90
    // instead of the 75 itself.
    e.SuggestedDurationSec = 75;
    e.ToneFamily = "soft";
    taken.push_back(e);
  }
  const auto t = chooseStressPolicyFromHistory("breathe", 60, situation, taken);
  EXPECT_TRUE(t.learned);
  EXPECT_EQ(t.chosenDurationSec, 90);
  EXPECT_EQ(t.chosenToneFamily, "soft");
  EXPECT_EQ(t.contentClusters, (std::vector<std::string>{"ease_pace", "exhale_reset"}));
  // Accepts lower the pressure: the newest one alone gives -2 x 15 = -30, an offset of -3.
  EXPECT_LT(t.thresholdOffsetMin, 0);
}

TEST_F(Fixture, LearningOffGivesTheDefaultWhateverTheHistory) {
  testing::FakeStore store;
  for (int i = 0; i < 5; ++i) {
    // Each break type gets a one-sided history, strong enough that learning would change all three
    // decisions.
    store.events.push_back(Event("sitting", "walk", "accept", true, hours(i + 1)));
    store.events.push_back(Event("stress", "breathe", "dismiss_fast", false, hours(i + 1)));
    store.events.push_back(Event("eye", "look_far", "dismiss_fast", false, hours(i + 1)));
  }
  LearnedBreakPolicies policies;
  policies.Bind(&store, "local", now);
  PolicySituation off = situation;
  off.LearningEnabled = false;
  const sitting::Recommendation stand{"stand", 20, 0, "breaks.sitting.low_stand", 0, "low"};

  const auto sit = policies.chooseSittingPolicyDecision(stand, off);
  EXPECT_FALSE(sit.learningEnabled);
  EXPECT_FALSE(sit.learned);
  EXPECT_EQ(sit.chosenAction, "stand");
  // Empty tone scores, and below a score for the default action alone, show that no replay ran; a
  // replay would have filled in the others at 0.
  EXPECT_TRUE(sit.toneScores.empty());
  EXPECT_EQ(sit.scores, (std::map<std::string, int>{{"stand", 10}}));
  const auto timing = policies.chooseEyeTimingDecision(off);
  EXPECT_FALSE(timing.learningEnabled);
  EXPECT_EQ(timing.thresholdOffsetMin, 0);
  const auto stress = policies.chooseStressPolicyDecision("breathe", 60, 50, off);
  EXPECT_FALSE(stress.learned);
  EXPECT_TRUE(stress.scores.empty());

  // The same history with learning on changes all three.
  EXPECT_TRUE(policies.chooseSittingPolicyDecision(stand, situation).learned);
  EXPECT_TRUE(policies.chooseEyeTimingDecision(situation).learned);
  EXPECT_TRUE(policies.chooseStressPolicyDecision("breathe", 60, 50, situation).learned);
}

TEST_F(Fixture, RememberedDecisionsEqualAFreshReplay) {
  const TimePoint t0 = LocalTime(2026, 3, 10, 14, 10);
  testing::FakeStore store;
  // Its age passes 2 days at 14:30, within the present hour bucket.
  BreakResponseEvent walk = Event("sitting", "walk", "accept", true);
  // At t0 the walk is 47 hours and 40 minutes old, so it reaches exactly 48 hours 20 minutes
  // later.
  walk.ShownAt = t0 - hours(48) + minutes(20);
  store.events.push_back(walk);
  LearnedBreakPolicies policies;
  policies.Bind(&store, "local", t0);
  const sitting::Recommendation stand{"stand", 20, 0, "breaks.sitting.low_stand", 0, "low"};
  // Taken after binding, so later checks count only the reads that the decisions cause.
  const int reads = policies.StorageReads();

  // Asks the remembering object and a direct replay at the same moment and requires equal scores
  // and action. Returns the walk's score so that the steps below can follow its weight.
  auto decide = [&](TimePoint at) {
    PolicySituation s = situation;
    s.Now = at;
    const auto got = policies.chooseSittingPolicyDecision(stand, s);
    const auto fresh = chooseSittingPolicyFromHistory(stand, s, policies.HistoryFor("sitting", at));
    EXPECT_EQ(got.scores, fresh.scores);
    EXPECT_EQ(got.chosenAction, fresh.chosenAction);
    return got.scores.at("walk");
  };
  const int before = decide(t0);
  // Time has moved but no age limit has been crossed, so the score must be the same.
  EXPECT_EQ(decide(t0 + minutes(19)), before) << "still within 2 days";
  // An accepted success counts 6 + 8 = 14 per unit of weight, so losing two units takes the score
  // from 145 to 117.
  EXPECT_EQ(decide(t0 + minutes(21)), before - 2 * 14) << "the age bonus stepped from 4 to 2";

  // A new event told by the engine counts at once and takes position 0.
  BreakResponseEvent told = Event("sitting", "stand", "", std::nullopt);
  // Later than the walk, so as the newest event it belongs at the front.
  told.ShownAt = t0 + minutes(22);
  // The event is first told without an answer, then its answer and its outcome follow by ID, as
  // separate calls.
  policies.OnBreakResponseCreated(told);
  policies.OnBreakResponseAction("sitting", told.ID, "dismiss_fast", 1);
  policies.OnBreakResponseOutcome("sitting", told.ID, false);
  const auto& history = policies.HistoryFor("sitting", t0 + minutes(22));
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].ID, told.ID);
  EXPECT_EQ(history[0].ActionTaken, "dismiss_fast");
  EXPECT_EQ(history[0].SuccessProxy, std::optional<bool>(false));
  // At position 1 the walk weighs 5 + 2 = 7 instead of 8, so its score falls again, from 117 to 5
  // + 7 x 14 = 103.
  EXPECT_NE(decide(t0 + minutes(23)), before - 2 * 14) << "the walk moved to position 1";
  EXPECT_EQ(policies.StorageReads(), reads) << "told changes need no new read";

  // After a failed write the history is read again.
  policies.OnBreakHistoryUncertain();
  decide(t0 + minutes(24));
  // Exactly one more read: the uncertain history is fetched afresh for the next decision.
  EXPECT_EQ(policies.StorageReads(), reads + 1);
}

TEST_F(Fixture, TheWindowMovesAtMidnight) {
  testing::FakeStore store;
  // Shown at the same clock time on 17 February, 21 calendar days before now.
  BreakResponseEvent old = Event("eye", "look_far", "ignore", std::nullopt, hours(24 * 21));
  store.events.push_back(old);
  LearnedBreakPolicies policies;
  policies.Bind(&store, "local", now);
  EXPECT_EQ(policies.HistoryFor("eye", now).size(), 1u) << "21 local days back is still in";
  const TimePoint tomorrow = LocalTime(2026, 3, 11, 9, 0);
  // On 11 March the event lies 22 local days back. It is less than 22 times 24 hours old, so the
  // check depends on calendar days and not on elapsed hours.
  EXPECT_TRUE(policies.HistoryFor("eye", tomorrow).empty());
}

// A week of answers through the engine itself: learning on moves the eye
// timing and the stress wording; learning off leaves every alert as it was.
TEST(LearnedPoliciesInTheEngine, AWeekOfAnswersChangesWhatTheUserGets) {
  ScopedTimeZone tz("Europe/Berlin");
  // Plays the same scripted days with learning on or off, and returns the alert lines with one eye
  // threshold per day.
  auto run_week = [](bool learning) {
    testing::DayDriver day(LocalTime(2026, 3, 2, 9, 0));
    day.store.settings.LearningEnabled = learning;
    day.store.settings.SittingModuleEnabled = true;
    day.store.settings.EyeModuleEnabled = true;
    day.store.settings.StressModuleEnabled = true;
    // Water and morning are switched off, leaving the three modules whose breaks are learned.
    day.store.settings.WaterModuleEnabled = false;
    day.store.settings.MorningModuleEnabled = false;
    day.Bind();
    std::vector<std::string> eye_thresholds;
    for (int d = 0; d < 5; ++d) {
      const TimePoint start = LocalTime(2026, 3, 2 + d, 9, 0);
      // Jumps to nine o'clock of the next day; the hours between are not played.
      day.clock.Set(start);
      day.RunUntil(start + hours(6), [&](TimePoint t, testing::FakeTracker::State& st) {
        // The eye threshold an hour into the day, before the day's own
        // hours lower it.
        if (t == start + hours(1))
          eye_thresholds.push_back(std::to_string(day.svc->DebugTimers().EyeThreshold));
        // The same steady activity is fed in at each step of both runs, so input cannot explain a
        // difference.
        st.idle = 1;
        st.keys = 60;
        st.clicks = 10;
        st.category = "development";
        st.app = st.process = "code";
        const HealthStatus status = day.svc->GetStatus();
        // Answers come in the step where the alert is seen, which makes eye breaks quick accepts
        // and the others refusals.
        if (status.PendingAlert) {
          // The user takes every eye break at once and dismisses the rest.
          if (status.PendingAlert->Type == kBreakEye)
            day.svc->MarkBreakTaken(kBreakEye);
          else
            day.svc->MarkBreakIgnored(status.PendingAlert->Type);
          day.svc->SetNotifierBusy(status.PendingAlert->Type, false);
        }
      });
    }
    day.svc->DrainWrites(std::chrono::seconds(10));
    return std::make_pair(day.AlertLines(), eye_thresholds);
  };
  // The runs differ only in the learning setting, so any gap between them comes from the learned
  // decisions.
  const auto [off_alerts, off_thresholds] = run_week(false);
  const auto [on_alerts, on_thresholds] = run_week(true);
  // One sample per day; the assertion stops the test before the loop would index a shorter list.
  ASSERT_EQ(on_thresholds.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Must hold on each day, the first included: at ten o'clock, the answers of the first hour
    // must already have lowered the threshold.
    EXPECT_LT(std::stoi(on_thresholds[i]), std::stoi(off_thresholds[i]))
        << "eye breaks taken at once bring the eye reminder forward";
  }
  // Asks only that the alerts differ somewhere, without fixing which ones, so tuning the weights
  // need not break it.
  EXPECT_NE(on_alerts, off_alerts);
}

}  // namespace
}  // namespace lumivane::engine
