#pragma once

// The self-updater: asks the vendor's manifest whether a newer version
// exists, and installs the offered one — download into a private folder,
// verify size, SHA-256 and the vendor's signature, unpack beside the
// installed tree, and hand over to the update helper script, which replaces
// the tree once this program has ended. Every step leaves a line in the
// update trace log. Thread-safe; one install at a time.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "updater/install_layout.h"
#include "updater/manifest.h"
#include "updater/private_dir.h"

namespace lumivane::updater {

// Every wait of the updater, real values by default.
struct UpdateTimings {
  std::chrono::milliseconds check_timeout{10'000};
  std::chrono::milliseconds download_timeout{10 * 60'000};
  // Progress reports are at least this far apart (the last one, 100, always goes).
  std::chrono::milliseconds progress_interval{100};
  int helper_wait_tries = 60;             // × 0.5 s for the program to end
  double helper_start_grace_seconds = 5;  // the new version must keep running this long
};

struct UpdaterConfig {
  std::string manifest_url;
  std::string local_version;
  std::string public_key;    // base64 of the raw Ed25519 public key
  std::string release_page;  // opened when the package manager must update
  std::string ca_file;       // trusted instead of the system's authorities (tests)
  std::string tmp_root;      // "" = $TMPDIR or /tmp
  std::string executable;    // "" = the running program
  long pid = 0;              // 0 = this process: the helper waits for it
  std::vector<std::string> relaunch_args;
  UpdateTimings timings;
  // Hands a file or address to the desktop (xdg-open by default).
  std::function<Status(const std::string&)> open_with_desktop;
};

// The build's own settings: manifest address, version and signing key, and
// how the new version is started (see release_settings.h).
UpdaterConfig BuildConfig();

struct CheckResult {
  bool available = false;
  std::string version, url, notes;
};

enum class InstallOutcome {
  kHelperStarted,    // the program should quit now; the helper takes over
  kHandedToDesktop,  // not an installed tree: the archive was opened for a manual install
};

class Updater {
 public:
  explicit Updater(UpdaterConfig config);

  // Reads the manifest. "Not available" (without error) when the manifest
  // lacks what an install needs. A successful check that finds a newer
  // version remembers its offer; only that address can be installed.
  Result<CheckResult> Check();

  // Installs the offered version from url. progress gets whole percentages
  // while downloading (none when the length is unknown); installing runs
  // once everything is verified and unpacked, just before the helper starts.
  // One install at a time: while one runs, and for the rest of this
  // process's life once its helper has started, another is refused with "an
  // update is already being installed".
  Result<InstallOutcome> Install(const std::string& url, const std::function<void(int)>& progress,
                                 const std::function<void()>& installing);

  // Downloads url into a fresh private folder and returns the file's path.
  // The download stops as soon as it exceeds max_bytes (512 MiB when 0).
  Result<std::string> Download(const std::string& url, const std::function<void(int)>& progress,
                               std::int64_t max_bytes = 0);

  // The version whose install was rolled back since the last call (the
  // update helper leaves a note), read once; nullopt when none.
  std::optional<std::string> TakeFailedUpdate();

  void AppendTrace(const std::string& message) const;
  const UpdaterConfig& config() const { return config_; }

 private:
  Result<InstallOutcome> InstallVerified(const Manifest& offer, const InstallLayout& layout,
                                         const std::string& archive,
                                         const std::function<void()>& installing);
  Status LaunchUpdateHelper(const std::string& installer, const std::string& tree,
                            const std::string& new_tree, const std::string& version);

  UpdaterConfig config_;
  std::mutex mu_;
  std::optional<Manifest> offer_;
  std::atomic<bool> installing_{false};
};

}  // namespace lumivane::updater
