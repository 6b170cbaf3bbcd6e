// The debug backend through the application object: the gate, the Debug*
// dashboard operations and the loopback HTTP server.

#include "app/debug_api.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <set>

#include "app/app.h"
#include "app/dashboard_api.h"
#include "common/test_support.h"
#include "engine/testing/fakes.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LogCapture;

// Runs a whole App on a fake clock and a fake tracker and calls the operations through
// DashboardAPI, so their registration is tested along with their bodies. Each test must call Start
// first, since the gate setting differs between tests.
class DebugBackendTest : public ::testing::Test {
 protected:
  void Start(bool debug) {
    App::Options options;
    options.debug_enabled = debug;
    options.debug_port = 0;  // a free port: tests may run side by side
    // The tracker's state is filled in before the move below, which hands its ownership to the
    // App.
    auto tracker = std::make_unique<engine::testing::FakeTracker>();
    tracker->state().app = "Code";
    tracker->state().process = "code";
    tracker->state().category = "coding";
    app_ = std::make_unique<App>(clock_, std::move(tracker), options);
    app_->startup(nullptr);
    api_ = std::make_unique<DashboardAPI>(*app_);
  }
  void TearDown() override {
    // A test may have released the App itself, as the HTTP test does, so the pointer is checked
    // first.
    if (app_) app_->shutdown(nullptr);
    api_.reset();
    app_.reset();
  }
  // Counts an error result as a test failure, so it suits only calls that should succeed; the
  // bad-argument check goes to api_ directly.
  nlohmann::ordered_json Call(const std::string& op,
                              nlohmann::json args = nlohmann::json::array()) {
    auto r = api_->Call(op, args);
    EXPECT_TRUE(r) << op << ": " << r.error().message;
    return r ? *r : nullptr;
  }

  // Members are destroyed in reverse order, so declaring the log capture and the clock first keeps
  // both alive for as long as the App.
  LogCapture logs_;
  FakeClock clock_;
  std::unique_ptr<App> app_;
  std::unique_ptr<DashboardAPI> api_;
};

TEST_F(DebugBackendTest, DisabledRefusesEveryOperationAndRunsNoServer) {
  Start(false);
  // With the backend off no port is bound, and the accessor reports 0.
  EXPECT_EQ(app_->debugServerPort(), 0);
  EXPECT_EQ(Call("DebugGetStatus"), (nlohmann::ordered_json{{"debugEnabled", false}}));
  EXPECT_TRUE(
      logs_.Contains("[DEBUG] blocked DebugGetStatus because LUMIVANE_DEBUG is not enabled"));
  EXPECT_EQ(Call("DebugGetMorningState"), (nlohmann::ordered_json{{"debugEnabled", false}}));
  EXPECT_EQ(Call("DebugGetMorningHistory"), nlohmann::ordered_json::array());

  // The offset staying at zero and the missing log line together show that the operation's body
  // never ran.
  EXPECT_EQ(Call("DebugTimeSkip", {90}), nullptr);
  EXPECT_EQ(app_->healthService().DebugTimeOffset(), Duration{});
  EXPECT_FALSE(logs_.Contains("Time offset set"));

  // The trigger says it was called before the gate refuses it.
  Call("DebugTriggerBreakAlert", {"water"});
  EXPECT_TRUE(logs_.Contains("[DEBUG] DebugTriggerBreakAlert called: water notifAllowed=true"));
  EXPECT_TRUE(logs_.Contains("[DEBUG] blocked DebugTriggerBreakAlert"));
  EXPECT_FALSE(logs_.Contains("runBreakAlertFlow"));
}

TEST_F(DebugBackendTest, StatusMapAndTestClock) {
  Start(true);
  EXPECT_TRUE(logs_.Contains("[DEBUG] backend debug APIs enabled"));
  const auto st = Call("DebugGetStatus");
  std::set<std::string> keys;
  for (const auto& [k, v] : st.items()) keys.insert(k);
  // The sets are compared exactly, so adding or removing a status key means updating this list.
  // The last two keys come from the operation, the rest from the health service.
  EXPECT_EQ(keys, (std::set<std::string>{
                      "sittingMinutes", "screenMinutes", "nextSittingBreakIn", "nextEyeBreakIn",
                      "healthScore", "standCount", "eyeBreakCount", "totalWorkMin", "activeApp",
                      "appCategory", "hasAppFeedback", "learningEnabled", "learningMetrics",
                      "sittingPolicy", "eyePolicy", "stressPolicy", "alertGate",
                      "notificationsEnabled", "debugEnabled"}));
  EXPECT_EQ(st["debugEnabled"], true);
  EXPECT_EQ(st["notificationsEnabled"], true);
  EXPECT_TRUE(st["alertGate"].contains("sitting"));
  EXPECT_TRUE(st["learningMetrics"]["ignoreCounts"].contains("water"));

  // The offset is set, not added.
  Call("DebugTimeSkip", {30});
  Call("DebugTimeSkip", {30});
  EXPECT_EQ(app_->healthService().DebugTimeOffset(), std::chrono::minutes(30));
  EXPECT_TRUE(logs_.Contains("[DEBUG] Time offset set to +30 minutes"));

  Call("DebugSetTickSpeed", {10});
  // The speed shortens the interval: at 10 a tick comes every 3 seconds.
  EXPECT_EQ(app_->healthService().TickInterval(), std::chrono::seconds(3));
  EXPECT_TRUE(logs_.Contains("[DEBUG] Tick speed set to 10x"));

  // A word where a number is needed is one of the few things that make a debug operation fail.
  EXPECT_FALSE(api_->Call("DebugTimeSkip", {"soon"}));
}

TEST_F(DebugBackendTest, ClassifierQuestionOnDemand) {
  Start(true);
  // Twelve minutes of an application the classifier is unsure about (office
  // work typed like writing, 0.78): the session closes and its category
  // question becomes the status's.
  Call("DebugSimulateAppCollection", {"erp.exe", "office", 90, 5, 0});
  const engine::HealthStatus st = app_->healthService().GetStatus();
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(st.PendingAppFeedback);
  EXPECT_EQ(st.PendingAppFeedback->ProcessName, "erp.exe");
  EXPECT_EQ(Call("DebugGetStatus")["hasAppFeedback"], true);
}

TEST_F(DebugBackendTest, MorningPreviewsAndState) {
  Start(true);
  Call("DebugTriggerMorningInterventionScenario", {"focus", "low_energy"});
  // The match ends at the opening quote, so the wording of the title can change without breaking
  // the test.
  EXPECT_TRUE(logs_.Contains("[DEBUG] Preview morning type=focus mood=low_energy title=\""));
  // No popup helper here: the preview says so and nothing waits.
  EXPECT_TRUE(
      logs_.WaitFor("notifyMorningIntervention debug preview failed: no notifier daemon", 10s));
  Call("DebugTriggerMorningInterventionOfType", {"tiny_start"});
  EXPECT_TRUE(logs_.Contains("[DEBUG] Preview morning type=tiny_start title="));

  Call("DebugJumpToMorningWindow");
  EXPECT_TRUE(
      logs_.Contains("[DEBUG] Jumped to morning window (dry-run setup), morning state reset"));
  const auto state = Call("DebugGetMorningState");
  EXPECT_TRUE(state.is_object());
  // This key marks a refused call, so its absence shows that the real state was returned.
  EXPECT_FALSE(state.contains("debugEnabled"));
  Call("DebugResetMorningState");
  EXPECT_TRUE(logs_.Contains("[DEBUG] Morning state reset"));
  // In memory: no stored prompts.
  EXPECT_EQ(Call("DebugGetMorningHistory"), nlohmann::ordered_json::array());
}

TEST_F(DebugBackendTest, HttpServerRoutesAndRefusesForeignPages) {
  Start(true);
  // Start asked for port 0, so the port really bound has to be read back from the App.
  const int port = app_->debugServerPort();
  ASSERT_GT(port, 0);
  httplib::Client cli("127.0.0.1", port);
  cli.set_connection_timeout(10s);
  cli.set_read_timeout(10s);

  auto res = cli.Get("/status");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The minute counts are left open, but the whole body must match, including the final line
  // break.
  EXPECT_TRUE(
      std::regex_match(res->body, std::regex("notifAllowed=true sitting=\\d+m eye=\\d+m\n")))
      << res->body;

  // Both methods must reach the same handler: an unknown type gives 400 and is named in the body.
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    res = std::string(method) == "GET" ? cli.Get("/notify/posture")
                                       : cli.Post("/notify/posture", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(res->body, "unknown type: posture");
  }

  res = cli.Get("/notify/eye");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "triggered eye\n");
  EXPECT_TRUE(logs_.Contains("[DEBUG-HTTP] triggering eye alert"));

  struct Case {
    const char* name;
    httplib::Headers headers;
    int want;
  };
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  const Case cases[] = {
      {"rebound name", {{"Host", "evil.example:" + std::to_string(port)}}, 403},
      {"other port", {{"Host", "127.0.0.1:1"}}, 403},
      {"foreign page", {{"Origin", "http://evil.example"}}, 403},
      {"own page", {{"Origin", self}}, 200},
      {"localhost", {{"Host", "localhost:" + std::to_string(port)}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    res = cli.Get("/status", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.want);
  }

  // Shutdown takes the server down.
  app_->shutdown(nullptr);
  // The port number is still reported after shutdown, so it cannot tell whether the server runs;
  // the failing request below does.
  EXPECT_EQ(app_->debugServerPort(), port);
  EXPECT_FALSE(cli.Get("/status"));
  // Released here so that TearDown finds no App and does not shut it down a second time.
  app_.reset();
}

}  // namespace
}  // namespace lumivane::app
