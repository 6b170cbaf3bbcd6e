/*
 * Runs the generated script in a real bash against throwaway trees and judges it by what it leaves
 * on disk: its log, the trees and a marker file to which each started program adds a line.
 * SwapScene builds the old tree, the new tree and a plan; a test adjusts the plan first and then
 * calls Launch, which fixes the script's text. The helper runs detached, so the tests poll its log
 * with Eventually before they check results, and stop the started programs through the marker.
 */
#include "updater/helper_script.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/test_support.h"
#include "updater/process.h"
#include "updater/testing/release_server.h"

extern char** environ;

namespace lumivane::updater {
namespace {
namespace fs = std::filesystem;
using lumivane::testing::Eventually;
using lumivane::testing::TempDir;

// A file that does not exist reads as an empty string, so the tests can poll a log before the
// helper has created it.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A stand-in installed tree whose program answers --version and otherwise
// writes "<version> <pid>" to the marker file and stays up (or fails at once).
void MakeTree(const fs::path& root, const std::string& version, const fs::path& marker,
              bool starts = true) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share/lumivane");
  std::ofstream(root / "share/lumivane/install-kind") << "tree\n";
  const fs::path prog = root / "bin/lumivane";
  // $$ is the shell's process id, and exec keeps it for sleep, so the id in the marker is the one
  // to kill later. With starts false the program still writes its line, then exits with 3.
  std::ofstream(prog) << "#!/bin/sh\n"
                      << "if [ \"$1\" = --version ]; then echo " << version << "; exit 0; fi\n"
                      << "echo \"" << version << " $$ $*\" >> " << ShellQuote(marker.string())
                      << "\n"
                      << (starts ? "exec sleep 60\n" : "exit 3\n");
  fs::permissions(prog, fs::perms::owner_all);
}

// The sleeper plays the running program the helper waits for. It is a child of the test, so Stop
// has to reap it.
pid_t StartSleeper() {
  pid_t pid = -1;
  char arg0[] = "/bin/sleep", arg1[] = "60";
  char* argv[] = {arg0, arg1, nullptr};
  EXPECT_EQ(posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
  return pid;
}

// Reaping matters as much as killing: a dead child nobody has waited for still answers kill -0,
// and the helper would go on waiting. The guard keeps out 0 and -1, which kill takes as whole
// groups of processes.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Stops the programs the marker says were started (they are not our children).
void StopStarted(const fs::path& marker) {
  // From "0.0.40 1234 --startup it's" this takes the version and the id; the getline below drops
  // the arguments so the next read starts on a new line.
  std::istringstream lines(ReadAll(marker));
  std::string version;
  long pid;
  while (lines >> version >> pid) {
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    std::string rest;
    std::getline(lines, rest);
  }
}

struct SwapScene {
  TempDir scratch;
  fs::path base, tree, new_tree, marker, log, installer;
  HelperPlan plan;

  explicit SwapScene(bool new_starts) {
    // A space, quotes and a command substitution in one folder name: if the script used the path
    // unquoted or let bash expand it, the swap would fail or a file "pwned" would appear.
    base = fs::path(scratch.path()) / "apps 'q' $(touch pwned)";
    fs::create_directories(base);
    tree = base / "lumivane";
    new_tree = base / ".lumivane.new-1";
    marker = fs::path(scratch.path()) / "started";
    log = fs::path(scratch.path()) / "helper.log";
    installer = fs::path(scratch.path()) / "update.tar.gz";
    std::ofstream(installer) << "archive";
    MakeTree(tree, "0.0.39", marker);
    MakeTree(new_tree, "0.0.40", marker, new_starts);
    plan.log_file = log.string();
    plan.installer = installer.string();
    plan.app_tree = tree.string();
    plan.install_dir = base.string();
    // The new tree, the old tree's name and the installed tree share one parent folder, so each
    // move in the script is a plain rename.
    plan.new_tree = new_tree.string();
    plan.old_tree = (base / ".lumivane.old-1").string();
    plan.relaunch_args = {"--startup", "it's"};
    // 120 checks at 0.5 s allow about 60 seconds, so the helper does not give up on the sleeper
    // before the test stops it.
    plan.wait_tries = 120;
    plan.start_grace_seconds = 0.3;
  }

  void Launch() {
    const fs::path script = fs::path(scratch.path()) / "helper.sh";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before bash opens it.
    std::ofstream(script) << HelperScript(plan);
    auto st = SpawnDetached({"/bin/bash", script.string()});
    ASSERT_TRUE(st) << st.error().message;
  }

  bool LogHas(const std::string& text) const {
    return ReadAll(log).find(text) != std::string::npos;
  }
};

TEST(HelperScript, QuotesEveryValueAsOneWord) {
  EXPECT_EQ(ShellQuote("plain"), "'plain'");
  EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
  EXPECT_EQ(ShellQuote("$(rm -rf ~) `x` \"y\""), "'$(rm -rf ~) `x` \"y\"'");
  HelperPlan plan;
  plan.app_tree = "/home/o'neil/.local/opt/lumivane";
  const std::string s = HelperScript(plan);
  // The newlines on both sides show that the assignment fills a whole line.
  EXPECT_NE(s.find("\nAPP_TREE='/home/o'\\''neil/.local/opt/lumivane'\n"), std::string::npos);
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(s.rfind("#!/bin/bash\n", 0), 0u);
}

TEST(HelperScript, SwapsTheTreeAfterTheProgramEndsAndStartsTheNewVersion) {
  SwapScene s(/*new_starts=*/true);
  const pid_t program = StartSleeper();
  s.plan.pid = program;
  s.Launch();
  // A line in the log proves that the helper is running; without it the checks below would pass
  // before it had done anything.
  ASSERT_TRUE(Eventually([&] { return s.LogHas("Waited") || s.LogHas("Tree:"); }));
  // Still the old tree while the program runs.
  EXPECT_EQ(ReadAll(s.tree / "bin/lumivane").find("0.0.40"), std::string::npos);
  EXPECT_FALSE(s.LogHas("Replaced"));
  Stop(program);

  // ERROR also ends the wait, so a failed update shows its log at once instead of running into the
  // time limit.
  ASSERT_TRUE(Eventually([&] { return s.LogHas("Launched:") || s.LogHas("ERROR"); },
                         std::chrono::seconds(20)))
      << ReadAll(s.log);
  // The helper logs "Launched:" only after its grace check, so killing the program now can't cause
  // a roll-back. Its removals also come before that line, so the checks below need no polling.
  StopStarted(s.marker);
  EXPECT_TRUE(s.LogHas("Launched:")) << ReadAll(s.log);
  EXPECT_NE(ReadAll(s.tree / "bin/lumivane").find("0.0.40"), std::string::npos);
  EXPECT_FALSE(fs::exists(s.plan.old_tree));
  EXPECT_FALSE(fs::exists(s.new_tree));
  EXPECT_FALSE(fs::exists(s.installer));
  const std::string started = ReadAll(s.marker);
  // The first line in the marker comes from the new version, so the old one was not started before
  // it.
  EXPECT_EQ(started.rfind("0.0.40 ", 0), 0u) << started;
  EXPECT_NE(started.find("--startup it's"), std::string::npos) << started;
  // The odd folder name was data, never a command.
  EXPECT_FALSE(fs::exists(fs::path(s.scratch.path()) / "pwned"));
  EXPECT_FALSE(fs::exists(s.base.parent_path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

// Two helpers for the same tree (two programs, or two clicks before the
// fix): the second stands down at once and leaves the tree to the first, so
// exactly one new version starts.
TEST(HelperScript, ASecondHelperForTheSameTreeStandsDown) {
  SwapScene s(/*new_starts=*/true);
  const pid_t program = StartSleeper();
  s.plan.pid = program;
  // The copy keeps the same installed tree, install folder and process id, so both helpers compete
  // for one lock. Its own log, archive and tree names keep their effects apart.
  HelperPlan second = s.plan;
  const fs::path second_log = fs::path(s.scratch.path()) / "helper-2.log";
  const fs::path second_installer = fs::path(s.scratch.path()) / "update-2.tar.gz";
  std::ofstream(second_installer) << "archive";
  second.log_file = second_log.string();
  second.installer = second_installer.string();
  second.new_tree = (s.base / ".lumivane.new-2").string();
  second.old_tree = (s.base / ".lumivane.old-2").string();
  MakeTree(second.new_tree, "0.0.40", s.marker);

  s.Launch();
  ASSERT_TRUE(Eventually([&] { return s.LogHas("Tree:"); }));
  const fs::path second_script = fs::path(s.scratch.path()) / "helper-2.sh";
  std::ofstream(second_script) << HelperScript(second);
  ASSERT_TRUE(SpawnDetached({"/bin/bash", second_script.string()}));
  ASSERT_TRUE(Eventually([&] { return ReadAll(second_log).find("ERROR") != std::string::npos; },
                         std::chrono::seconds(20)))
      << ReadAll(second_log);
  EXPECT_NE(ReadAll(second_log)
                .find("ERROR: another update of " + s.tree.string() + " is being installed"),
            std::string::npos)
      << ReadAll(second_log);
  // stand_down logs its error before it deletes anything, so the removals are polled for rather
  // than checked at once.
  EXPECT_TRUE(
      Eventually([&] { return !fs::exists(second.new_tree) && !fs::exists(second_installer); }));
  EXPECT_FALSE(fs::exists(s.marker)) << "a program was started while the old one runs";

  Stop(program);
  ASSERT_TRUE(Eventually([&] { return s.LogHas("Launched:") || s.LogHas("ERROR"); },
                         std::chrono::seconds(20)))
      << ReadAll(s.log);
  EXPECT_TRUE(s.LogHas("Launched:")) << ReadAll(s.log);
  std::istringstream started(ReadAll(s.marker));
  // Both helpers' programs write to the same marker, one line per start, so the count covers them
  // together.
  int starts = 0;
  for (std::string line; std::getline(started, line);) ++starts;
  EXPECT_EQ(starts, 1) << ReadAll(s.marker);
  EXPECT_NE(ReadAll(s.tree / "bin/lumivane").find("0.0.40"), std::string::npos);

  // The lock went with the first helper: the new program, still running,
  // does not hold it.
  HelperPlan later = second;
  // Above the highest process id Linux gives out, so kill -0 fails at once and the helper does not
  // wait.
  later.pid = 999999999;
  const fs::path later_log = fs::path(s.scratch.path()) / "helper-3.log";
  later.log_file = later_log.string();
  later.new_tree = (s.base / ".lumivane.new-3").string();
  later.old_tree = (s.base / ".lumivane.old-3").string();
  MakeTree(later.new_tree, "0.0.41", s.marker);
  const fs::path later_script = fs::path(s.scratch.path()) / "helper-3.sh";
  std::ofstream(later_script) << HelperScript(later);
  ASSERT_TRUE(SpawnDetached({"/bin/bash", later_script.string()}));
  ASSERT_TRUE(Eventually(
      [&] {
        const std::string log = ReadAll(later_log);
        return log.find("Launched:") != std::string::npos || log.find("ERROR") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << ReadAll(later_log);
  // The marker now names the programs of both updates, and this stops them all. The first one had
  // to stay alive until here for the lock check to mean anything.
  StopStarted(s.marker);
  EXPECT_NE(ReadAll(later_log).find("Launched:"), std::string::npos) << ReadAll(later_log);
}

// An old-tree name already taken is never moved over nor restored from.
TEST(HelperScript, AnOldTreeNameAlreadyTakenIsLeftAlone) {
  SwapScene s(/*new_starts=*/true);
  s.plan.pid = 999999999;
  fs::create_directories(fs::path(s.plan.old_tree) / "bin");
  std::ofstream(fs::path(s.plan.old_tree) / "bin/lumivane") << "someone else's";
  s.Launch();
  ASSERT_TRUE(Eventually([&] { return s.LogHas("ERROR"); }, std::chrono::seconds(20)))
      << ReadAll(s.log);
  EXPECT_TRUE(s.LogHas("already exists")) << ReadAll(s.log);
  EXPECT_NE(ReadAll(s.tree / "bin/lumivane").find("0.0.39"), std::string::npos);
  EXPECT_EQ(ReadAll(fs::path(s.plan.old_tree) / "bin/lumivane"), "someone else's");
  // roll_back would have started the old version and left a line here; no marker means the helper
  // stood down.
  EXPECT_FALSE(fs::exists(s.marker));
}

TEST(HelperScript, PutsTheOldTreeBackWhenTheNewVersionDoesNotRun) {
  // The new program exits with 3 right away, so it is gone when the helper checks after 0.3
  // seconds.
  SwapScene s(/*new_starts=*/false);
  s.plan.pid = 999999999;  // no such process: no wait
  s.plan.version = "0.0.40";
  s.plan.failure_note = (fs::path(s.scratch.path()) / "failed").string();
  s.Launch();
  ASSERT_TRUE(
      Eventually([&] { return s.LogHas("Restored and started"); }, std::chrono::seconds(20)))
      << ReadAll(s.log);
  // The helper logs the restart as soon as it has launched the old program, which may not have
  // written its line yet.
  ASSERT_TRUE(Eventually([&] { return ReadAll(s.marker).find("0.0.39") != std::string::npos; }));
  StopStarted(s.marker);
  EXPECT_TRUE(s.LogHas("ERROR: the new version did not keep running")) << ReadAll(s.log);
  EXPECT_NE(ReadAll(s.tree / "bin/lumivane").find("0.0.39"), std::string::npos);
  EXPECT_FALSE(fs::exists(s.plan.old_tree));
  // roll_back renames the broken tree to this name to free the place, then deletes it.
  EXPECT_FALSE(fs::exists(s.tree.string() + ".failed"));
  // The archive goes; the note tells the program which version failed.
  EXPECT_FALSE(fs::exists(s.installer));
  EXPECT_EQ(ReadAll(s.plan.failure_note), "0.0.40\n");
}

}  // namespace
}  // namespace lumivane::updater
