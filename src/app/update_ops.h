#pragma once

// The dashboard's update operations: CheckForUpdate answers what the vendor
// offers; InstallUpdate installs it with "update:progress" and
// "update:installing" events and, once the update helper has taken over,
// ends the program.

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace lumivane::updater {
class Updater;
struct UpdaterConfig;
}  // namespace lumivane::updater

namespace lumivane::app {

class App;

class UpdateOps {
 public:
  using Json = nlohmann::ordered_json;

  UpdateOps(App& app, const updater::UpdaterConfig& config);
  ~UpdateOps();

  // {available, version, notes, url, localVersion}, or on failure
  // {available: false, error, localVersion}; with failedVersion once after
  // the update helper put the previous version back. Never an error itself.
  Json CheckForUpdate();

  // Downloads, verifies and hands over to the update helper; the program then
  // quits after a second. Returns at once on success.
  Status InstallUpdate(const std::string& url);

 private:
  App& app_;
  std::unique_ptr<updater::Updater> updater_;
};

}  // namespace lumivane::app
