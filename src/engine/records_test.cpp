/*
 * Pins the JSON that ToJson writes for the engine's records. The first test compares complete
 * dumps of one BreakAlert, sparse and then filled. The second checks the key sequence of a default
 * HealthStatus, then fills its optional members and looks at the nested objects. Expected keys are
 * not alphabetical, so a Json type that sorted its keys would fail here.
 */
#include "engine/records.h"

#include <gtest/gtest.h>

namespace lumivane::engine {
namespace {

TEST(Records, BreakAlertKeysOrderAndOmissions) {
  // The values are positional, so moving a field in BreakAlert changes what they mean. The
  // trailing zero and empty values must produce no keys at all.
  BreakAlert a{"sitting", "medium", "breaks.sitting.medium_walk", "walk", 120, 0, "", {}, ""};
  EXPECT_EQ(ToJson(a).dump(),
            R"({"type":"sitting","riskLevel":"medium","messageKey":"breaks.sitting.medium_walk",)"
            R"("action":"walk","durationSec":120})");
  // The same record is reused: once set, the four optional keys appear after durationSec.
  a.Steps = 200;
  a.ToneFamily = "gentle";
  a.ContentClusters = {"mobility"};
  a.VariantID = "v2";
  EXPECT_EQ(ToJson(a).dump(),
            R"({"type":"sitting","riskLevel":"medium","messageKey":"breaks.sitting.medium_walk",)"
            R"("action":"walk","durationSec":120,"steps":200,"toneFamily":"gentle",)"
            R"("contentClusters":["mobility"],"variantId":"v2"})");
}

TEST(Records, HealthStatusKeysInOrder) {
  HealthStatus s;
  Json j = ToJson(s);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // All 26 keys must appear even in a default status. Comparing whole lists also proves that unset
  // optional members add no key.
  const std::vector<std::string> want = {"sittingMinutes",     "sittingRisk",
                                         "nextSittingBreakIn", "screenMinutes",
                                         "eyeStrainLevel",     "nextEyeBreakIn",
                                         "idleSeconds",        "activeApp",
                                         "appCategory",        "totalWorkMinutes",
                                         "standCount",         "eyeBreakCount",
                                         "waterCount",         "nextWaterBreakIn",
                                         "waterStreak",        "waterGoal",
                                         "waterWeekTotal",     "healthScore",
                                         "dndActive",          "dndMinutesLeft",
                                         "dndIndefinite",      "deepWork",
                                         "activityScore",      "appSwitchCount10m",
                                         "desktopDnd",         "inCall"};
  EXPECT_EQ(keys, want);

  // Each optional member needs a value before its fields are reached through the arrow.
  s.PendingAlert = BreakAlert{};
  s.PendingAlert->Action = "look_far";
  s.PendingAppFeedback = model::AppFeedbackRequest{"code", "Code", "development", "Dev", 0.7, 12};
  s.MorningIntervention = MorningInterventionPayload{};
  s.MorningIntervention->Actions = {{"primary", "Go", "start"}, {"secondary", "Later", "later"}};
  j = ToJson(s);
  EXPECT_EQ(j["pendingAlert"]["action"], "look_far");
  EXPECT_EQ(j["pendingAppFeedback"].dump(),
            R"({"processName":"code","displayName":"Code","suggestedCategory":"development",)"
            R"("suggestedLabel":"Dev","confidence":0.7,"usedMinutes":12})");
  // The clusters were never filled, so their key is omitted.
  EXPECT_FALSE(j["morningIntervention"].contains("contentClusters"));
  EXPECT_EQ(j["morningIntervention"]["actions"][1]["value"], "later");
  // Nothing above sets this flag; true is the payload's default.
  EXPECT_TRUE(j["morningIntervention"]["dismissible"].get<bool>());
}

}  // namespace
}  // namespace lumivane::engine
