/*
 * Checks the autostart entry and the data folder names against real files in a temporary home.
 * ParseExec plays the launcher and undoes the quoting, so the first test can compare whole paths
 * after a round trip through AutostartEntryText. The fixture points HOME at a fresh folder and
 * clears the XDG variables before each of its tests; the code under test reads the environment on
 * each call, so a test can redirect it halfway through.
 */
#include "platform/autostart.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/app_paths.h"

namespace lumivane::platform {
namespace {
namespace fs = std::filesystem;

// Reads an Exec= value the way a desktop launcher does: undo the string-value
// escapes, then split on unquoted blanks, honouring double quotes and their
// four backslash escapes.
std::vector<std::string> ParseExec(const std::string& value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    // The next character is consumed together with its backslash, so a doubled backslash yields
    // one and the second is not taken for a new escape.
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char n = value[++i];
      unescaped += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n;
    } else {
      unescaped += value[i];
    }
  }
  // Field codes expand before the line is split: "%%" is a literal "%".
  std::string expanded;
  // The first "%" of a pair is copied and the second skipped, so "100%%" becomes "100%".
  for (size_t i = 0; i < unescaped.size(); ++i) {
    expanded += unescaped[i];
    if (unescaped[i] == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
  }
  unescaped = expanded;
  std::vector<std::string> args;
  std::string cur;
  // have records that an argument has begun even while cur is empty, so a pair of quotes with
  // nothing inside still counts as an argument, and a run of blanks adds none.
  bool in_quotes = false, have = false;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    const char c = unescaped[i];
    if (in_quotes) {
      // The backslash is dropped and the next character kept as it is, so an escaped quote does
      // not end the quoted part.
      if (c == '\\' && i + 1 < unescaped.size())
        cur += unescaped[++i];
      else if (c == '"')
        in_quotes = false;
      else
        cur += c;
    } else if (c == '"') {
      in_quotes = have = true;
    } else if (c == ' ') {
      if (have) args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) args.push_back(cur);
  return args;
}

// Returns the value of the first Exec= line without its five-character key, or an empty string
// when there is no such line.
std::string ExecLine(const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  return {};
}

TEST(Autostart, ExecLineKeepsAwkwardPaths) {
  // Beyond the plain path, these cover a blank, embedded double quotes, and the characters that
  // either quoting pass changes: dollar, backquote, backslash and percent.
  const std::string paths[] = {
      "/usr/bin/lumivane",
      "/home/an/My Apps/lumivane",
      "/opt/R&D \"beta\"/lumivane",
      "/tmp/$HOME`id`/back\\slash/100%/lumivane",
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p);
    const auto args = ParseExec(ExecLine(AutostartEntryText(p)));
    // Two arguments prove that a blank in the path did not split it. The assertion stops the test
    // before the indexing below could run past the end.
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], p);
    EXPECT_EQ(args[1], "--startup");
  }
}

// Gives each test an empty home of its own. The process id in the name keeps test processes
// running at the same time apart, and the folder is removed both before and after the test.
class AutostartFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("lv-home-" + std::to_string(::getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    if (const char* h = getenv("HOME")) old_home_ = h;
    setenv("HOME", home_.c_str(), 1);
    // An absolute XDG path would win over HOME and lead the tests to the real user's folders.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    fs::remove_all(home_);
  }
  fs::path home_;
  std::string old_home_;
};

TEST_F(AutostartFiles, EnableTwiceDisableAndDisableWhenAbsent) {
  const fs::path entry = home_ / ".config/autostart/app.lumivane.Lumivane.desktop";
  ASSERT_EQ(AutostartEntryPath().value(), entry.string());
  EXPECT_FALSE(isStartupEnabled().value());

  ASSERT_TRUE(setStartupEnabled(true));
  // The second call meets an existing file, which must be rewritten rather than appended to; the
  // text comparison below would show a doubled entry.
  ASSERT_TRUE(setStartupEnabled(true));
  EXPECT_TRUE(isStartupEnabled().value());
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  // Both sides use the same path, since the executable is captured only once per process.
  EXPECT_EQ(text.str(), AutostartEntryText(StartupExecutablePath()));
  EXPECT_EQ(ParseExec(ExecLine(text.str()))[0], StartupExecutablePath());
  // The expected mode is 0644. The file is created with that mode, so the check relies on a umask
  // that clears none of these bits, such as 022.
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  ASSERT_TRUE(setStartupEnabled(false));
  EXPECT_FALSE(isStartupEnabled().value());
  EXPECT_TRUE(setStartupEnabled(false)) << "disabling when absent succeeds";
}

TEST_F(AutostartFiles, FollowsXdgConfigHomeAndReportsFailures) {
  const fs::path cfg = home_ / "cfg";
  setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
  ASSERT_TRUE(setStartupEnabled(true));
  EXPECT_TRUE(fs::exists(cfg / "autostart" / kAutostartFileName));

  // A file where the folder should be: creating the folder fails.
  const fs::path blocked = home_ / "blocked";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next call meets it.
  std::ofstream(blocked) << "x";
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  auto st = setStartupEnabled(true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message.rfind("create LaunchAgents directory: ", 0), 0u)
      << st.error().message;
  // Here stat fails with ENOTDIR, which isStartupEnabled reports as false and not as an error.
  EXPECT_FALSE(isStartupEnabled().value()) << "a path through a file is simply absent";
  unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AutostartFiles, DataFolderNames) {
  EXPECT_EQ(CurrentAppDataDir(false), (home_ / ".local/share/Lumivane").string());
  EXPECT_EQ(CurrentAppDataDir(true), (home_ / ".local/share/Lumivane Dev").string());
  setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  EXPECT_EQ(CurrentAppDataDir(false), (home_ / "data/Lumivane").string());
  // The data folder does not exist yet, so this also covers the creation of parents; only the last
  // folder is checked for mode 0700.
  ASSERT_TRUE(EnsurePrivateDir(CurrentAppDataDir(false)));
  EXPECT_EQ(fs::status(home_ / "data/Lumivane").permissions() & fs::perms::all,
            fs::perms::owner_all);
  unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace lumivane::platform
