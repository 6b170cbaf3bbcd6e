/*
 * Runs isNewer and parseSemver over tables of versions and checks the verdict or the error text.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace lumivane::updater {
namespace {

TEST(Semver, ComparesAsReleasesDo) {
  struct Case {
    const char* remote;
    const char* local;
    bool newer;
  };
  // The pairs cover an optional "v", missing parts read as 0, spaces around parts, and numeric
  // order: 10 beats 9 though it sorts lower as text.
  const Case cases[] = {
      {"v0.0.40", "0.0.39", true}, {"0.0.39", "0.0.39", false},    {"0.1", "0.0.39", true},
      {"0.0.38", "0.0.39", false}, {"1", "0.9.9", true},           {"2", "2.0.0", false},
      {"0.10.0", "0.9.0", true},   {" 1 . 2 . 3 ", "1.2.2", true}, {"1.2.3", "1.3.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.remote) + " vs " + c.local);
    auto r = isNewer(c.remote, c.local);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.newer);
  }
}

TEST(Semver, RefusesWhatIsNotThreeNumbers) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The inner quote shows the part that failed: one "v" is removed, so "vv1" fails on "v1", and
  // "1..2" fails on its empty middle part.
  const Case cases[] = {
      {"1.0.0-rc1", "invalid version \"1.0.0-rc1\": parsing \"0-rc1\": invalid syntax"},
      {"1.2.3.4", "invalid version \"1.2.3.4\": parsing \"3.4\": invalid syntax"},
      {"", "invalid version \"\": parsing \"\": invalid syntax"},
      {"vv1", "invalid version \"vv1\": parsing \"v1\": invalid syntax"},
      {"1..2", "invalid version \"1..2\": parsing \"\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = parseSemver(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
  // A valid remote does not hide a bad local version.
  auto r = isNewer("0.0.40", "1.0.0-rc1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message.rfind("invalid version \"1.0.0-rc1\"", 0), 0u);
}

}  // namespace
}  // namespace lumivane::updater
