#pragma once

// Release versions: three dot-separated decimal numbers, optionally preceded
// by "v". Missing parts count as 0 ("2" is 2.0.0).

#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::updater {

struct Semver {
  long long major = 0, minor = 0, patch = 0;
};

// Fails with "invalid version %q: <cause>" for anything that is not the form
// above (pre-release tags such as 1.2.3-beta and four parts such as 1.2.3.4
// are invalid).
Result<Semver> parseSemver(std::string_view text);

// True when remote is strictly newer than local; an error when either is not
// a valid version.
Result<bool> isNewer(std::string_view remote, std::string_view local);

}  // namespace lumivane::updater
