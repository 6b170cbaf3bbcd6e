#pragma once

// What the session-bus interface does in this program: each method is the
// dashboard's own operation, so a command and a click change the same
// things and both emit the new status.

#include <memory>
#include <string>

#include "platform/desktop/command_bus.h"

namespace lumivane::app {

class App;
class DashboardAPI;

class AppCommands final : public platform::CommandHandler {
 public:
  AppCommands(App& app, DashboardAPI& api) : app_(app), api_(api) {}

  Result<std::string> GetStatus() override;
  Status SetDnd(const std::string& mode) override;
  Status MarkBreakTaken(const std::string& type) override;
  Status Open() override;
  Result<std::string> Export(const std::string& format, int days) override;

 private:
  App& app_;
  DashboardAPI& api_;
};

// The bus name this build serves and calls: the development name when the
// debug backend is on.
std::string CommandBusName(bool debug);

// Starts the interface for app and passes every status the program emits
// on as StatusChanged. Null (with a log line) when it cannot start: the
// program runs on without a command line. The returned service must be
// destroyed before app and api.
class CommandBusLink {
 public:
  static std::unique_ptr<CommandBusLink> Start(App& app, DashboardAPI& api,
                                               const std::string& bus_name);
  ~CommandBusLink();

 private:
  CommandBusLink(App& app, DashboardAPI& api);
  App& app_;
  AppCommands commands_;
  std::unique_ptr<platform::CommandService> service_;
};

}  // namespace lumivane::app
