/*
 * Runs update checks and installs through the dashboard API of a started App and watches the
 * answers, the events and the quit request. SetUp builds and signs a release, serves it over a
 * local server and points HOME at a scratch directory before the App is created. Tests adjust
 * config_ first, because Call hands it to the API before each operation. An install must follow a
 * check on the same updater, so the tests make that second call on the API directly.
 */
#include "app/update_ops.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "app/app.h"
#include "app/app_host.h"
#include "app/dashboard_api.h"
#include "common/test_support.h"
#include "updater/process.h"
#include "updater/testing/release_server.h"
#include "updater/updater.h"

// POSIX leaves this declaration to the program; posix_spawn below passes the environment on
// through it.
extern char** environ;

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;
using lumivane::testing::Eventually;
using lumivane::testing::TempDir;
using updater::testing::ReleaseServer;

// Stands in for the window shell and records what the App sends to it. The list is locked and the
// counter is atomic because the App also calls in from other threads: the quit after an install
// comes from an asynchronous task.
class RecordingContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string& name, const std::string& json) override {
    // Status events are dropped so that the recorded list can be compared as update events alone,
    // whatever the App reports in between.
    if (name == "health:status") return;
    std::lock_guard lock(mu);
    events.emplace_back(name, json);
  }
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override { ++quits; }
  // Returns a copy taken under the lock, so a test can walk it while further events arrive.
  std::vector<std::pair<std::string, std::string>> Events() {
    std::lock_guard lock(mu);
    return events;
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
  std::atomic<int> quits{0};
};

// Runs a command for at most 60 seconds and returns its output without trailing newlines, so a
// printed key can be used as it is. A failure is recorded but does not stop the test; the result
// is then empty.
std::string Must(const std::vector<std::string>& argv) {
  auto r = updater::RunAndCapture(argv, std::chrono::seconds(60));
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  std::string out = r ? *r : "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The dashboard's update operations on a running App, against a stand-in
// release server publishing a signed 0.0.40.
class UpdateOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    dir_ = scratch_.path();
    marker_ = dir_ / "started";
    Must({"/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out",
          (dir_ / "key.pem").string()});
    const fs::path release = dir_ / "release";
    updater::testing::MakeTestTree(release.string(), "0.0.40", marker_.string());
    std::mt19937 rng(3);
    // 512 KiB of pseudo-random bytes hardly compress, which keeps the archive large enough for a
    // download to report several progress steps. The fixed seed gives the same bytes on each run.
    std::string weight(512 << 10, '\0');
    for (auto& c : weight) c = static_cast<char>(rng());
    std::ofstream(release / "weight.bin", std::ios::binary) << weight;
    const fs::path archive = dir_ / "lumivane.tar.gz";
    Must({"/bin/tar", "-czf", archive.string(), "-C", release.string(), "."});
    // The address is needed before signing, since it is one of the arguments the manifest is made
    // from.
    url_ = server_.Url("/lumivane-0.0.40.tar.gz");
    server_.Serve("/lumivane-0.0.40.tar.gz", updater::testing::ReadFileText(archive.string()));
    server_.Serve("/version_linux_x86_64.json",
                  Must({LUMIVANE_SIGN_RELEASE, (dir_ / "key.pem").string(), archive.string(),
                        "0.0.40", url_, "Calmer cards"}));

    config_.manifest_url = server_.Url("/version_linux_x86_64.json");
    config_.local_version = "0.0.39";
    config_.public_key = Must({LUMIVANE_SIGN_RELEASE, "--public-key", (dir_ / "key.pem").string()});
    config_.release_page = "https://lumivane.app/download";
    config_.ca_file = server_.CaFile();
    config_.tmp_root = dir_.string();
    // No minimum gap between progress reports, so a fast local download still yields several of
    // them.
    config_.timings.progress_interval = std::chrono::milliseconds(0);
    config_.timings.helper_start_grace_seconds = 0.3;
    // Records the target instead of opening anything on the machine that runs the tests.
    config_.open_with_desktop = [this](const std::string& target) {
      std::lock_guard lock(opened_mu_);
      opened_.push_back(target);
      return Ok();
    };

    // Saved for TearDown. HOME must change before the App is built, so that the App works in the
    // scratch directory.
    if (const char* h = getenv("HOME")) old_home_ = h;
    setenv("HOME", dir_.c_str(), 1);
    app_ = std::make_unique<App>(clock_, std::make_unique<engine::StubTracker>(), App::Options{});
    host_ = std::make_unique<AppHost>(*app_);
    app_->startup(&ctx_);
  }

  void TearDown() override {
    app_->shutdown(&ctx_);
    // The host was built on a reference to the App, so it goes first.
    host_.reset();
    app_.reset();
    setenv("HOME", old_home_.c_str(), 1);
    // The guard matters: program_ is -1 when no process was spawned, and kill with -1 signals all
    // processes the user may signal.
    if (program_ > 0) {
      ::kill(program_, SIGKILL);
      ::waitpid(program_, nullptr, 0);
    }
    updater::testing::StopStarted(marker_.string());
  }

  // Applies the current config_ and then runs the operation, so changes a test makes to config_
  // take effect with the next Call.
  Result<DashboardAPI::Json> Call(const std::string& op, const nlohmann::json& args) {
    host_->api().UseUpdater(config_);
    return host_->api().Call(op, args);
  }

  FakeClock clock_;
  RecordingContext ctx_;
  TempDir scratch_;
  ReleaseServer server_;
  fs::path dir_, marker_;
  std::string url_, old_home_;
  updater::UpdaterConfig config_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppHost> host_;
  pid_t program_ = -1;
  std::mutex opened_mu_;
  std::vector<std::string> opened_;
};

TEST_F(UpdateOpsTest, CheckForUpdateAnswersWithTheOfferOrTheError) {
  auto r = Call("CheckForUpdate", nlohmann::json::array());
  ASSERT_TRUE(r) << r.error().message;
  // Comparing the dumped text of an ordered object checks the order of the keys as well as their
  // values.
  EXPECT_EQ(r->dump(), nlohmann::ordered_json({{"available", true},
                                               {"version", "0.0.40"},
                                               {"notes", "Calmer cards"},
                                               {"url", url_},
                                               {"localVersion", "0.0.39"}})
                           .dump());
  server_.Serve("/version_linux_x86_64.json", "not json");
  r = Call("CheckForUpdate", nlohmann::json::array());
  // A bad manifest is still a successful call; the failure travels inside the answer as "error"
  // beside available = false.
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["available"], false);
  EXPECT_EQ((*r)["localVersion"], "0.0.39");
  const std::string error = (*r)["error"];
  EXPECT_EQ(error.rfind("parse manifest: ", 0), 0u) << error;
  const std::string excerpt = " — body: \"not json\"";
  EXPECT_EQ(error.substr(error.size() - excerpt.size()), excerpt) << error;
}

TEST_F(UpdateOpsTest, InstallFromATreeReportsProgressThenInstallingThenQuits) {
  const fs::path tree = dir_ / "opt/lumivane";
  updater::testing::MakeTestTree(tree.string(), "0.0.39", marker_.string());
  // The install is aimed at this scratch tree, not at the test binary's own location.
  config_.executable = (tree / "bin/lumivane").string();
  char arg0[] = "/bin/sleep", arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  // A sleeping process plays the running program. With its pid in the configuration, the helper
  // waits for that process to end and not for the test itself.
  ASSERT_EQ(posix_spawn(&program_, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  config_.pid = program_;

  auto check = Call("CheckForUpdate", nlohmann::json::array());
  ASSERT_TRUE(check);
  // Calls the API directly: going through Call would apply the configuration again between the
  // check and the install, and the install accepts only the address offered by the last check.
  auto r = host_->api().Call("InstallUpdate", nlohmann::json::array({url_}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->is_null());
  // Quitting is already set when the call returns, while Quit follows about a second later and
  // therefore has to be awaited.
  EXPECT_TRUE(app_->Quitting());
  ASSERT_TRUE(Eventually([&] { return ctx_.quits.load() == 1; }));

  const auto events = ctx_.Events();
  // At least two progress reports plus the closing "update:installing".
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back(), std::make_pair(std::string("update:installing"), std::string("null")));
  // Starting at -1 lets a first report of 0 pass the strictly rising check. The loop stops before
  // the last event, which is the "installing" one.
  int last = -1;
  for (size_t i = 0; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, "update:progress");
    const int pct = std::stoi(events[i].second);
    EXPECT_GT(pct, last);
    last = pct;
  }
  EXPECT_EQ(last, 100);

  // The helper replaces the tree once "the program" has ended.
  ::kill(program_, SIGTERM);
  ::waitpid(program_, nullptr, 0);
  // The process has been reaped and its pid may be reused, so TearDown must not signal it again.
  program_ = -1;
  // The marker file shows that the new version was started, which happens after the swap; the
  // check after it shows that the new program sits at the old path.
  ASSERT_TRUE(Eventually(
      [&] {
        return updater::testing::ReadFileText(marker_.string()).find("0.0.40") != std::string::npos;
      },
      std::chrono::seconds(20)));
  EXPECT_NE(updater::testing::ReadFileText((tree / "bin/lumivane").string()).find("0.0.40"),
            std::string::npos);
}

TEST_F(UpdateOpsTest, InstallRefusalsReachTheDashboard) {
  // Before any check, and from a package install.
  auto r = Call("InstallUpdate", nlohmann::json::array({url_}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "refused: " + url_ + " is not the address offered by the last update check");
  const fs::path usr = dir_ / "usr";
  // The "package" argument makes this tree look like one installed by a package manager, where the
  // update is refused and the release page is opened instead.
  updater::testing::MakeTestTree(usr.string(), "0.0.39", marker_.string(), "package");
  config_.executable = (usr / "bin/lumivane").string();
  ASSERT_TRUE(Call("CheckForUpdate", nlohmann::json::array()));
  r = host_->api().Call("InstallUpdate", nlohmann::json::array({url_}));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("package manager"), std::string::npos);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://lumivane.app/download"});
  EXPECT_FALSE(app_->Quitting());
  // Neither refusal may leave a trace in the dashboard: no progress, no "installing" and no
  // pending quit.
  EXPECT_TRUE(ctx_.Events().empty());
}

}  // namespace
}  // namespace lumivane::app
