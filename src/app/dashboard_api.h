#pragma once

// The operations the dashboard calls by name. Each takes its arguments as a
// JSON array and returns a JSON result or an error whose text the dashboard
// shows. Called on the shell's threads, possibly several at once.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace lumivane::updater {
struct UpdaterConfig;
}  // namespace lumivane::updater

namespace lumivane::app {

class App;
class UpdateOps;

struct ReminderActionLog {
  std::string actionType;
  std::string source;
  std::string actionTime;  // local "YYYY-MM-DD HH:MM:SS"
};

class DashboardAPI {
 public:
  using Json = nlohmann::ordered_json;

  explicit DashboardAPI(App& app);
  ~DashboardAPI();

  bool Has(const std::string& op) const;
  // Unknown operations and malformed arguments are errors.
  Result<Json> Call(const std::string& op, const nlohmann::json& args);

  // Operations (also used directly by the status-bar menu and tests).
  Result<Json> UpdateSettings(const nlohmann::json& settings);
  Status SetWorkHours(int start_hour, int end_hour);
  void SetDNDMode(const std::string& mode);
  void RecordReminderAction(std::string action_type, std::string source);
  std::vector<ReminderActionLog> GetReminderActionLogs() const;
  // Replaces the build's update settings (manifest, signing key, ...).
  void UseUpdater(const updater::UpdaterConfig& config);

 private:
  using Handler = std::function<Result<Json>(const nlohmann::json& args)>;
  // Fills the table, one feature group at a time.
  void Register();
  void RegisterHealthOps();
  void RegisterSettingsOps();
  void RegisterBreakOps();
  void RegisterAppOps();
  void RegisterCloudOps();

  App& app_;
  std::map<std::string, Handler> ops_;
  mutable std::mutex actionMu_;
  std::deque<ReminderActionLog> actionLogs_;
  std::unique_ptr<UpdateOps> updates_;
};

// A fixed Markdown guide to the product's reminders.
const char* ReminderGuide();

}  // namespace lumivane::app
