// The real program with its cloud link on while the cloud takes requests and
// never answers them: a quit still ends at once.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "app/testing/program_run.h"
#include "cloud/testing/fake_cloud.h"
#include "common/test_support.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
using cloud::testing::FakeCloud;
using lumivane::testing::Eventually;
using lumivane::testing::ProgramRun;

TEST(CloudLinkProcess, SigtermEndsWithinThreeSecondsWhileTheCloudNeverAnswers) {
  FakeCloud cloud;
  cloud.ExportEnvironment();
  ProgramRun run({"--browser"}, {{"DISPLAY", std::nullopt},
                                 {"FIREBASE_SERVICE_ACCOUNT", cloud.ServiceAccountJSON()}});
  FakeCloud::ClearEnvironment();
  int port = 0;
  std::string token;
  ASSERT_TRUE(run.WaitForDashboard(&port, &token)) << run.Log();

  // Link the account; the document store then takes every request and
  // never answers.
  cloud.SetHang("/v1/");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  httplib::Client bridge("127.0.0.1", port);
  bridge.set_read_timeout(20, 0);
  auto linked =
      bridge.Post("/api/call/LinkFirebaseUID", {{"Authorization", "Bearer " + token}},
                  nlohmann::json::array({cloud.MintIDToken("user_42", now - 5, now + 3600)}).dump(),
                  "application/json");
  ASSERT_TRUE(linked) << run.Log();
  ASSERT_EQ(linked->status, 200) << linked->body;
  ASSERT_TRUE(Eventually([&] { return cloud.HungRequests() >= 1; }, 20s)) << run.Log();
  cloud.SetHang("/");

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(run.pid(), SIGTERM), 0);
  int status = 0;
  ASSERT_TRUE(run.WaitExit(&status));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s) << run.Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.Log();
}

}  // namespace
}  // namespace lumivane::app
