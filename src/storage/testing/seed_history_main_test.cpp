// The seed tool run as the end-to-end tests run it: the real program, in a
// folder of its own, with its exit status and both output streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace lumivane::storage::testing {
namespace {

// The status stays -1 when the fork or the wait fails or a signal ends the tool, so it matches no
// expected exit status.
struct ToolRun {
  int status = -1;
  std::string out, err;
};

// A file that can't be opened reads as an empty string, just like one without output.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the tool with `args` in `dir` (its working folder), output captured
// in files outside it.
ToolRun RunTool(const std::filesystem::path& dir, const std::filesystem::path& out_dir,
                const std::vector<std::string>& args) {
  const std::string out_path = (out_dir / "stdout").string();
  const std::string err_path = (out_dir / "stderr").string();
  std::vector<char*> argv;
  std::string program = LUMIVANE_SEED_HISTORY;
  argv.push_back(program.data());
  // argv holds pointers into these strings, so the copies must live, unchanged in number, until
  // execv. They are needed because execv takes writable char pointers and `args` is const.
  std::vector<std::string> copies = args;
  for (auto& a : copies) argv.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Both files are opened before the chdir, so a relative output path would still mean the
    // parent's folder. O_TRUNC clears what an earlier run left, as the runs of a test share these
    // files.
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit leaves without running the test program's exit handlers or flushing its copied stream
    // buffers. 126 and 127 are statuses that the tool itself does not return.
    if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) _exit(126);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execv(argv[0], argv.data());
    // Reached only when execv fails, since on success it does not return.
    _exit(127);
  }
  ToolRun r;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  }
  r.out = ReadAll(out_path);
  r.err = ReadAll(err_path);
  return r;
}

std::set<std::string> Entries(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(SeedHistoryTool, OptionsAreNeverTakenForAPath) {
  lumivane::testing::TempDir work("lumivane-seed");
  // The captured streams get a folder of their own; in `work` they would break the check that
  // nothing was created there.
  lumivane::testing::TempDir outputs("lumivane-seed-out");
  const std::string usage_line =
      "usage: " + std::string(LUMIVANE_SEED_HISTORY) + " [--] DB_PATH [DAYS]\n";

  struct Case {
    std::vector<std::string> args;
    int want_status;
    std::string want_err_start;  // "" : nothing on stderr
  };
  // Covers options both before and after the path: "--help" still wins behind "lumivane.db", while
  // "--days" stops the parsing before its value is looked at.
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"lumivane.db", "--help"}, 0, ""},
      {{"--days", "3", "lumivane.db"}, 2, "unknown option --days\n"},
      {{"-x"}, 2, "unknown option -x\n"},
      {{}, 2, usage_line},
      {{"lumivane.db", "3", "4"}, 2, usage_line},
      {{"lumivane.db", "3x"}, 2, "DAYS must be a whole number from 1 to 3650\n"},
      {{"lumivane.db", "0"}, 2, "DAYS must be a whole number from 1 to 3650\n"},
      {{"lumivane.db", "3651"}, 2, "DAYS must be a whole number from 1 to 3650\n"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    ToolRun r = RunTool(work.path(), outputs.path(), c.args);
    EXPECT_EQ(r.status, c.want_status);
    if (c.want_status == 0) {
      // rfind with position 0 can match only at the start, so this is a "starts with" test.
      EXPECT_EQ(r.out.rfind(usage_line, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      // A wrong number of operands prints the usage alone; the other errors first name the
      // program.
      const std::string prefix =
          c.want_err_start == usage_line ? "" : std::string(LUMIVANE_SEED_HISTORY) + ": ";
      EXPECT_EQ(r.err.rfind(prefix + c.want_err_start, 0), 0u) << r.err;
      EXPECT_NE(r.err.find(usage_line), std::string::npos) << r.err;
    }
    // Nothing was created: no database named after an option.
    EXPECT_EQ(Entries(work.path()), std::set<std::string>{});
  }

  // After "--" a name starting with "-" is a path like any other.
  ToolRun r = RunTool(work.path(), outputs.path(), {"--", "-odd.db", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Looks for the one name only, so other files beside the database do not fail the test.
  EXPECT_EQ(Entries(work.path()).count("-odd.db"), 1u);
}

}  // namespace
}  // namespace lumivane::storage::testing
