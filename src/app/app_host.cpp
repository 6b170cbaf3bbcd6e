#include "app/app_host.h"

#include "app/op_args.h"
#include "common/json_text.h"

namespace lumivane::app {

void AppHost::OnSecondInstance(platform::ShellContext* ctx) {
  if (!ctx) return;
  // As the status-bar menu's "open": show, raise, and run a tick so a due
  // alert shows.
  app_.ShowMainWindow();
}

Result<std::string> AppHost::Call(const std::string& op, const std::string& args_json) {
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return Error{"malformed arguments: not JSON"};
  auto result = api_.Call(op, args);
  if (!result) return result.error();
  return ToJsonText(*result);
}

Status AppHost::CheckCall(const std::string& op, const std::string& args_json) {
  nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return Error{"malformed arguments: not JSON"};
  return CheckOperationArguments(op, args);
}

}  // namespace lumivane::app
