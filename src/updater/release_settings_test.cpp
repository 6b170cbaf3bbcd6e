/*
 * Checks which launch arguments survive an update and that BuildConfig picks up the build's
 * version and the remembered arguments. The first test calls the filter directly; the second goes
 * through the process-wide list.
 */
#include "updater/release_settings.h"

#include <gtest/gtest.h>

#include "lumivane/version.h"
#include "updater/updater.h"

namespace lumivane::updater {
namespace {

TEST(ReleaseSettings, TheNewVersionStartsInTheDashboardModeOfTheOld) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* name;
    Args launched, relaunched;
  };
  // "--startup" is dropped, and so is a last "--port" with no value, while "--browser" stays.
  const Case cases[] = {
      {"from the menu", {}, {}},
      {"at login", {"--startup"}, {}},
      {"browser mode", {"--browser"}, {"--browser"}},
      {"browser mode on a port",
       {"--startup", "--browser", "--port", "8123"},
       {"--browser", "--port", "8123"}},
      {"a port without its number", {"--browser", "--port"}, {"--browser"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RelaunchArguments(c.launched), c.relaunched);
  }
}

TEST(ReleaseSettings, TheBuildsOwnSettingsCarryItsVersionAndLaunch) {
  RememberLaunchArguments({"--browser", "--port", "8123"});
  const UpdaterConfig config = BuildConfig();
  EXPECT_STREQ(ProgramVersion(), kVersion);
  EXPECT_EQ(config.local_version, kVersion);
  EXPECT_EQ(config.manifest_url.rfind("https://", 0), 0u) << config.manifest_url;
  EXPECT_TRUE(config.ca_file.empty()) << "a shipped build trusts the system's authorities";
  EXPECT_EQ(config.relaunch_args, (std::vector<std::string>{"--browser", "--port", "8123"}));
  // Empties the shared list so that later tests in this process do not see these arguments.
  RememberLaunchArguments({});
}

}  // namespace
}  // namespace lumivane::updater
