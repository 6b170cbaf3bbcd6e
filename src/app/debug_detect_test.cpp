/*
 * Runs isDebugBackendEnabled over a table of environments and executable paths. The lookup reads
 * from each case's own map, so variables set in the test runner's environment cannot sway a
 * result.
 */
#include "app/debug_detect.h"

#include <gtest/gtest.h>

#include <map>

namespace lumivane::app {
namespace {

TEST(DebugDetect, Table) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string exe;
    bool want;
  };
  // The near misses pin the matching: go-build123 fails because a slash must follow go-build
  // directly, domain ends in main but not in /main, and a server variable holding only spaces
  // counts as unset.
  const Case cases[] = {
      {{}, "/usr/bin/lumivane", false},
      {{{"LUMIVANE_DEBUG", "  YES  "}}, "/usr/bin/lumivane", true},
      {{{"LUMIVANE_DEBUG", "On"}}, "/usr/bin/lumivane", true},
      {{{"LUMIVANE_DEBUG", "1"}}, "", true},
      {{{"LUMIVANE_DEBUG", "TRUE"}}, "", true},
      {{{"LUMIVANE_DEBUG", "0"}}, "/usr/bin/lumivane", false},
      {{{"LUMIVANE_DEBUG", "enabled"}}, "/usr/bin/lumivane", false},
      {{{"VITE_DEV_SERVER_URL", "http://localhost:5173"}}, "/usr/bin/lumivane", true},
      {{{"VITE_DEV_SERVER_URL", "   "}}, "/usr/bin/lumivane", false},
      {{{"LUMIVANE_DEVSERVER", "localhost:34115"}}, "/usr/bin/lumivane", true},
      {{{"LUMIVANE_FRONTEND_DEVSERVER_URL", "http://x"}}, "/usr/bin/lumivane", true},
      {{}, "/tmp/go-build123/b001/exe/lumivane", false},
      {{}, "/tmp/GO-BUILD/x/lumivane", true},
      {{}, "/tmp/x/go-build/y/lumivane", true},
      {{}, "/home/dev/src/MAIN", true},
      {{}, "/home/dev/src/main.exe", true},
      {{}, "/home/dev/src/domain", false},
      {{}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe + " env=" + std::to_string(c.env.size()));
    // A missing name yields an empty string, which is how EnvLookup reports an unset variable.
    auto env = [&](const std::string& name) {
      auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(isDebugBackendEnabled(env, c.exe), c.want);
  }
}

}  // namespace
}  // namespace lumivane::app
