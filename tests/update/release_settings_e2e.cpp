// The release settings of the update end-to-end test's programs: the real
// program with its version set by the build, the test's signing key, and the
// stand-in release server's address and certificate authority, which the
// test writes into a folder of this build before it starts a program. These
// definitions take the place of the shipped ones at link time.

#include <fstream>
#include <string>

#include "common/strings.h"
#include "updater/build_config.h"
#include "updater/release_settings.h"
#include "updater/updater.h"

namespace lumivane::updater {

const char* ProgramVersion() { return LUMIVANE_E2E_VERSION; }

UpdaterConfig BuildConfig() {
  UpdaterConfig c;
  std::ifstream url_file(LUMIVANE_E2E_RELEASE_DIR "/manifest-url");
  std::string url;
  std::getline(url_file, url);
  c.manifest_url = TrimSpace(url);
  c.local_version = ProgramVersion();
  c.public_key = LUMIVANE_E2E_PUBLIC_KEY;
  c.ca_file = LUMIVANE_E2E_RELEASE_DIR "/ca.pem";
  c.release_page = kUpdateReleasePage;
  c.relaunch_args = RememberedRelaunchArguments();
  return c;
}

}  // namespace lumivane::updater
