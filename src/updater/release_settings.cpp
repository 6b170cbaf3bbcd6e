/*
 * Fills an UpdaterConfig from build constants and the remembered launch arguments. Those are read
 * at call time, so RememberLaunchArguments must run before BuildConfig.
 */
#include "updater/release_settings.h"

#include "lumivane/version.h"
#include "updater/build_config.h"
#include "updater/updater.h"

namespace lumivane::updater {

const char* ProgramVersion() { return kVersion; }

UpdaterConfig BuildConfig() {
  UpdaterConfig c;
  c.manifest_url = kUpdateManifestUrl;
  c.local_version = ProgramVersion();
  c.public_key = kUpdatePublicKey;
  c.release_page = kUpdateReleasePage;
  c.relaunch_args = RememberedRelaunchArguments();
  return c;
}

}  // namespace lumivane::updater
