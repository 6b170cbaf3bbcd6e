// A user-local install of the real program updates itself: installed with
// scripts/install-user.sh in a scratch HOME, started in browser mode, told to
// check and install through its dashboard operations, it downloads the signed
// 0.0.40 from the stand-in release server, quits, and the update helper puts
// the new tree in place and starts it; the user's data stays.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "updater/process.h"
#include "updater/testing/release_server.h"

namespace lumivane::updater {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::ReadFileText;

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string RunTool(const std::vector<std::string>& argv) {
  auto r = RunAndCapture(argv, 120s);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? *r : "";
}

// Kills, when the test ends, every process started from the scratch folder
// (programs of the installed tree, the update helper), whatever state the
// test stopped in.
class ProcessSweep {
 public:
  explicit ProcessSweep(std::string root) : root_(std::move(root)) {}
  ~ProcessSweep() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string base = entry.path().filename();
      if (base.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::stoi(base);
      if (pid == ::getpid()) continue;
      std::error_code ec;
      const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
      const std::string cmdline = ReadFileText((entry.path() / "cmdline").string());
      if (exe.rfind(root_, 0) == 0 || cmdline.find(root_) != std::string::npos)
        ::kill(pid, SIGKILL);
    }
  }

 private:
  std::string root_;
};

// The program started as the user starts it, with its output in files.
class Program {
 public:
  Program(const std::string& exe, const std::vector<std::string>& args, const fs::path& logs)
      : out_(logs / "stdout.log"), err_(logs / "stderr.log") {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr))
        _exit(127);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::string Out() const { return ReadFileText(out_.string()); }
  std::string Log() const { return ReadFileText(err_.string()); }
  // Waits for the program to end by itself; its exit status, or nullopt.
  std::optional<int> WaitExit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return {};
    reaped_ = true;
    return status;
  }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The loopback bridge of one run, from its "Dashboard:" line.
struct Bridge {
  int port = 0;
  std::string token;
};

std::optional<Bridge> FindBridge(const std::string& text) {
  static const std::regex line(R"(Dashboard: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
  std::optional<Bridge> found;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
    found = Bridge{std::stoi((*it)[1]), (*it)[2]};
  return found;
}

// Calls a dashboard operation; the JSON answer, or a failure of the test.
Json Call(const Bridge& b, const std::string& op, const Json& args = Json::array()) {
  httplib::Client cli("127.0.0.1", b.port);
  cli.set_read_timeout(60, 0);
  auto res = cli.Post("/api/call/" + op, {{"Authorization", "Bearer " + b.token}}, args.dump(),
                      "application/json");
  if (!res) {
    ADD_FAILURE() << op << ": no answer (" << httplib::to_string(res.error()) << ")";
    return Json();
  }
  EXPECT_EQ(res->status, 200) << op << ": " << res->body;
  auto j = Json::parse(res->body, nullptr, false);
  EXPECT_FALSE(j.is_discarded()) << op << ": " << res->body;
  return j;
}

// The dashboard's event stream, read on a thread of its own until the
// program closes it.
class EventStream {
 public:
  explicit EventStream(const Bridge& b) : cli_("127.0.0.1", b.port) {
    cli_.set_read_timeout(120, 0);
    thread_ = std::thread([this, token = b.token] {
      cli_.Get("/api/events?token=" + token, [this](const char* data, size_t n) {
        std::lock_guard lock(mu_);
        text_.append(data, n);
        return true;
      });
    });
  }
  ~EventStream() {
    cli_.stop();
    if (thread_.joinable()) thread_.join();
  }
  // (name, data) of every event so far whose name starts with prefix.
  std::vector<std::pair<std::string, std::string>> Events(const std::string& prefix) const {
    std::string text;
    {
      std::lock_guard lock(mu_);
      text = text_;
    }
    std::vector<std::pair<std::string, std::string>> out;
    static const std::regex event(R"(event: ([^\r\n]*)\r?\ndata: ([^\r\n]*)\r?\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), event), end; it != end; ++it)
      if ((*it)[1].str().rfind(prefix, 0) == 0) out.emplace_back((*it)[1], (*it)[2]);
    return out;
  }

 private:
  httplib::Client cli_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::string text_;
};

// A release archive: the installed tree with prog as its program, packed as
// scripts/package.sh packs it.
void PackRelease(const fs::path& stage, const std::string& prog, const fs::path& archive) {
  fs::copy_file(prog, stage / "bin/lumivane", fs::copy_options::overwrite_existing);
  if (std::string(LUMIVANE_STRIP).size() > 0)
    RunTool({LUMIVANE_STRIP, (stage / "bin/lumivane").string()});
  std::ofstream(stage / "share/lumivane/install-kind") << "tree\n";
  RunTool({"/bin/tar", "--owner=0", "--group=0", "--numeric-owner", "-czf", archive.string(), "-C",
           stage.string(), "."});
}

TEST(UpdateEndToEnd, AUserLocalInstallUpdatesItselfFromTheDashboardAndKeepsTheUsersData) {
  lumivane::testing::TempDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  ProcessSweep sweep(scratch.path());
  const fs::path dir = scratch.path();
  const fs::path home = dir / "home", tmp = dir / "tmp", runtime = dir / "run";
  for (const auto& d : {home, tmp, runtime}) fs::create_directories(d);
  fs::permissions(runtime, fs::perms::owner_all);
  // The user's session, as every program started from here sees it.
  setenv("HOME", home.c_str(), 1);
  setenv("TMPDIR", tmp.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                           "LUMIVANE_DEBUG", "LUMIVANE_PREFIX", "FIREBASE_SERVICE_ACCOUNT"})
    unsetenv(name);
  const fs::path prefix = home / ".local/opt/lumivane";
  // install-user.sh refuses root unless told where to install.
  if (::geteuid() == 0) setenv("LUMIVANE_PREFIX", prefix.c_str(), 1);

  // The vendor's side: the stand-in release server the test programs trust.
  testing::ReleaseServer server;
  ASSERT_TRUE(server.ok());
  const fs::path release_dir = LUMIVANE_E2E_RELEASE_DIR;
  fs::copy_file(server.CaFile(), release_dir / "ca.pem", fs::copy_options::overwrite_existing);
  std::ofstream(release_dir / "manifest-url") << server.Url("/version_linux_x86_64.json") << "\n";

  const fs::path stage = dir / "stage", old_archive = dir / "lumivane-0.0.39-linux-x86_64.tar.gz",
                 new_archive = dir / "lumivane-0.0.40-linux-x86_64.tar.gz";
  RunTool({LUMIVANE_CMAKE, "--install", LUMIVANE_BUILD_DIR, "--prefix", stage.string(), "--strip"});
  ASSERT_TRUE(fs::exists(stage / "share/applications/app.lumivane.Lumivane.desktop"));
  PackRelease(stage, LUMIVANE_E2E_OLD, old_archive);
  PackRelease(stage, LUMIVANE_E2E_NEW, new_archive);
  const std::string url = server.Url("/releases/lumivane-0.0.40-linux-x86_64.tar.gz");
  server.Serve("/releases/lumivane-0.0.40-linux-x86_64.tar.gz", ReadFileText(new_archive.string()));
  server.Serve("/version_linux_x86_64.json",
               RunTool({LUMIVANE_SIGN_RELEASE, LUMIVANE_E2E_SIGNING_KEY, new_archive.string(),
                        "0.0.40", url, "Faster reminders"}));

  // The user installs 0.0.39 and finds it in the applications menu.
  RunTool({LUMIVANE_INSTALL_USER, old_archive.string()});
  const std::string entry =
      ReadFileText((home / ".local/share/applications/app.lumivane.Lumivane.desktop").string());
  EXPECT_NE(entry.find("Exec=\"" + (prefix / "bin/lumivane").string() + "\"\n"), std::string::npos)
      << entry;
  EXPECT_EQ(RunTool({(prefix / "bin/lumivane").string(), "--version"}), "0.0.39\n");

  // ...runs it, changes a setting, and installs the update from the banner.
  fs::create_directories(dir / "old-run");
  Program old_run((prefix / "bin/lumivane").string(), {"--browser"}, dir / "old-run");
  std::optional<Bridge> old_bridge;
  ASSERT_TRUE(WaitFor([&] { return (old_bridge = FindBridge(old_run.Out())).has_value(); }, 30s))
      << old_run.Log();
  EventStream events(*old_bridge);
  Json settings = Call(*old_bridge, "GetSettings");
  ASSERT_TRUE(settings.is_object()) << settings;
  settings["waterEnabled"] = false;
  settings["language"] = "en-US";
  Call(*old_bridge, "UpdateSettings", Json::array({settings}));

  const Json offer = Call(*old_bridge, "CheckForUpdate");
  EXPECT_EQ(offer.value("available", false), true) << offer;
  EXPECT_EQ(offer.value("version", ""), "0.0.40");
  EXPECT_EQ(offer.value("localVersion", ""), "0.0.39");
  EXPECT_EQ(offer.value("notes", ""), "Faster reminders");
  ASSERT_EQ(offer.value("url", ""), url) << offer;
  // A second click 0.2 s later (another tab) is refused while the first
  // install runs: one install, one program.
  std::optional<httplib::Result> second;
  std::thread second_tab([&] {
    std::this_thread::sleep_for(200ms);
    httplib::Client cli("127.0.0.1", old_bridge->port);
    cli.set_read_timeout(60, 0);
    second = cli.Post("/api/call/InstallUpdate", {{"Authorization", "Bearer " + old_bridge->token}},
                      Json::array({url}).dump(), "application/json");
  });
  EXPECT_EQ(Call(*old_bridge, "InstallUpdate", Json::array({url})), Json(nullptr));
  second_tab.join();
  ASSERT_TRUE(second.has_value());
  // An answer, if the program still gave one before it quit, is the refusal.
  if (*second) {
    EXPECT_NE((*second)->status, 200) << (*second)->body;
    EXPECT_NE((*second)->body.find("an update is already being installed"), std::string::npos)
        << (*second)->body;
  }

  // The old program ends by itself once the helper has taken over.
  const auto status = old_run.WaitExit(30s);
  ASSERT_TRUE(status) << "0.0.39 did not quit after installing\n" << old_run.Log();
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << old_run.Log();
  // Progress in order up to 100, then "installing".
  const auto update_events = events.Events("update:");
  ASSERT_GE(update_events.size(), 2u) << old_run.Log();
  int last = -1;
  for (size_t i = 0; i + 1 < update_events.size(); ++i) {
    SCOPED_TRACE(update_events[i].second);
    EXPECT_EQ(update_events[i].first, "update:progress");
    const int pct = std::stoi(update_events[i].second);
    EXPECT_GT(pct, last);
    last = pct;
  }
  EXPECT_EQ(last, 100);
  EXPECT_EQ(update_events.back().first, "update:installing");
  EXPECT_EQ(update_events.back().second, "null");

  // The helper swaps the trees and starts 0.0.40 the way 0.0.39 was started.
  const fs::path update_dir = tmp / ("lumivane-update-" + std::to_string(::geteuid()));
  fs::path helper_log_path;
  std::string helper_log;
  const std::regex launched(R"(Launched: (.*)/bin/lumivane \(pid (\d+)\))");
  std::smatch m;
  const bool done = WaitFor(
      [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(update_dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
          const std::string name = it->path().filename();
          if (name.rfind("lumivane-update-", 0) == 0 && it->path().extension() == ".log") {
            helper_log_path = it->path();
            helper_log = ReadFileText(it->path().string());
            if (std::regex_search(helper_log, m, launched)) return true;
          }
        }
        return false;
      },
      60s);
  ASSERT_TRUE(done) << helper_log << "\n--- trace\n"
                    << ReadFileText((update_dir / "lumivane-app-update.log").string());
  const std::string launched_tree = m[1].str();
  const pid_t new_pid = std::stoi(m[2].str());
  EXPECT_EQ(launched_tree, prefix.string());
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(new_pid) + "/exe", ec),
            prefix / "bin/lumivane")
      << "the new version is not running";
  EXPECT_EQ(RunTool({(prefix / "bin/lumivane").string(), "--version"}), "0.0.40\n");

  // The new version serves the dashboard on the user's data.
  std::optional<Bridge> new_bridge;
  // Its standard output goes to the helper's log (private to the user).
  ASSERT_TRUE(WaitFor(
      [&] {
        helper_log = ReadFileText(helper_log_path.string());
        return (new_bridge = FindBridge(helper_log)).has_value();
      },
      30s))
      << helper_log;
  const Json status_now = Call(*new_bridge, "CheckForUpdate");
  EXPECT_EQ(status_now.value("localVersion", ""), "0.0.40") << status_now;
  EXPECT_EQ(status_now.value("available", true), false) << status_now;
  const Json kept = Call(*new_bridge, "GetSettings");
  EXPECT_EQ(kept.value("waterEnabled", true), false) << kept;
  EXPECT_EQ(kept.value("language", ""), "en-US") << kept;

  // One program runs from the tree: the new version.
  int running = 0;
  std::error_code proc_ec;
  for (auto it = fs::directory_iterator("/proc", proc_ec);
       !proc_ec && it != fs::directory_iterator(); it.increment(proc_ec)) {
    std::error_code exe_ec;
    if (fs::read_symlink(it->path() / "exe", exe_ec) == prefix / "bin/lumivane") ++running;
  }
  EXPECT_EQ(running, 1);
  // Only the new tree is left, and its menu entry.
  for (const auto& e : fs::directory_iterator(prefix.parent_path()))
    EXPECT_EQ(e.path(), prefix) << "left beside the tree: " << e.path();
  EXPECT_TRUE(fs::exists(prefix / "bin/lumivane-notify"));
  EXPECT_TRUE(fs::exists(home / ".local/share/applications/app.lumivane.Lumivane.desktop"));

  // It quits cleanly like any run.
  ASSERT_EQ(::kill(new_pid, SIGTERM), 0);
  EXPECT_TRUE(
      WaitFor([&] { return !fs::exists("/proc/" + std::to_string(new_pid) + "/exe"); }, 30s));
}

}  // namespace
}  // namespace lumivane::updater
