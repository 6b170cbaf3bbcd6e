/*
 * Answers commands from the session bus by handing them to the app, its health service or the
 * dashboard interface, and returns a value or an error text to the caller. CommandBusLink ties the
 * handler's life to the bus service: Start brings the service up first and only then lets status
 * changes flow to it, and the destructor undoes this in reverse.
 */
#include "app/command_ops.h"

#include <array>

#include "app/app.h"
#include "app/dashboard_api.h"
#include "app/history_export.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/time_util.h"
#include "engine/records.h"

namespace lumivane::app {

Result<std::string> AppCommands::GetStatus() {
  return ToJsonText(engine::ToJson(app_.healthService().GetStatus()));
}

Status AppCommands::SetDnd(const std::string& mode) {
  static constexpr std::array<const char*, 4> kModes = {"30m", "1h", "indefinite", "off"};
  bool known = false;
  for (const char* m : kModes) known = known || mode == m;
  // The engine ignores other modes; a caller on the bus is told instead.
  if (!known)
    return Error{"unknown do-not-disturb mode " + ToJsonText(nlohmann::json(mode)) +
                 " (30m, 1h, indefinite or off)"};
  api_.SetDNDMode(mode);
  return Ok();
}

Status AppCommands::MarkBreakTaken(const std::string& type) {
  // The dashboard operation is called by name, so its arguments go in as a JSON array with type as
  // the only entry.
  auto r = api_.Call("MarkBreakTakenFromDashboard", nlohmann::json::array({type}));
  if (!r) return r.error();
  return Ok();
}

Status AppCommands::Open() {
  if (!app_.context()) return Error{"the program is still starting"};
  app_.ShowMainWindow();
  return Ok();
}

Result<std::string> AppCommands::Export(const std::string& format, int days) {
  auto file = ExportHistory(app_.healthService(), format, days, LocalDateString(WallClock::now()));
  if (!file) return file.error();
  return std::move(file->content);
}

std::string CommandBusName(bool debug) {
  return debug ? platform::kCommandBusDevName : platform::kCommandBusName;
}

CommandBusLink::CommandBusLink(App& app, DashboardAPI& api) : app_(app), commands_(app, api) {}

CommandBusLink::~CommandBusLink() {
  // The observer holds a bare pointer to the service, so it must be gone before the service is
  // destroyed.
  app_.SetStatusObserver(nullptr);
  service_.reset();
}

std::unique_ptr<CommandBusLink> CommandBusLink::Start(App& app, DashboardAPI& api,
                                                      const std::string& bus_name) {
  // The link lives on the heap because the service is given its commands_ member, whose address
  // must not change when the link is handed to the caller.
  std::unique_ptr<CommandBusLink> link(new CommandBusLink(app, api));
  auto service = platform::CommandService::Start(link->commands_, bus_name);
  if (!service) {
    Logf("[command line] not available: %s", service.error().message.c_str());
    return nullptr;
  }
  link->service_ = std::move(*service);
  platform::CommandService* raw = link->service_.get();
  app.SetStatusObserver([raw](const std::string& json) { raw->EmitStatusChanged(json); });
  return link;
}

}  // namespace lumivane::app
