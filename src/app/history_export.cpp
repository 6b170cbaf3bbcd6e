/*
 * Turns stored health history into a CSV or JSON file and offers that as a dashboard operation.
 * The operation checks its arguments, ExportHistory reads the days and names the file, and
 * FormatHistory builds the text. Both formatters walk the newest-first list backwards, which puts
 * the oldest day first.
 */
#include "app/history_export.h"

#include <algorithm>

#include "app/app.h"
#include "app/op_args.h"
#include "common/log.h"
#include "common/time_util.h"
#include "engine/health_service.h"
#include "storage/session_repo.h"

namespace lumivane::app {
namespace {

std::string Csv(const std::vector<engine::HealthHistoryEntry>& days) {
  std::string out =
      "date,active_minutes,stand,eye,water,reminders_shown,reminders_accepted,"
      "reminders_ignored,health_score\n";
  // An estimate to limit reallocation, not a limit: a ten-character date, eight commas and a
  // newline take 19 of the 48 bytes, leaving 29 for eight numbers.
  out.reserve(out.size() + days.size() * 48);
  // The dates come from the database as YYYY-MM-DD; nothing in a row needs
  // quoting.
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    out += StrFormat("%s,%d,%d,%d,%d,%d,%d,%d,%d\n", it->Date.c_str(), it->ActiveMinutes,
                     it->MovementBreaks, it->EyeBreaks, it->WaterBreaks, it->ReminderShownCount,
                     it->ReminderAcceptCount, it->ReminderIgnoreCount, it->Score);
  }
  return out;
}

std::string JsonText(const std::vector<engine::HealthHistoryEntry>& days) {
  // ordered_json keeps keys in the order they are set below, and starting from array() makes an
  // empty history print as [] rather than null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (auto it = days.rbegin(); it != days.rend(); ++it) {
    nlohmann::ordered_json d;
    d["date"] = it->Date;
    d["activeMinutes"] = it->ActiveMinutes;
    d["stand"] = it->MovementBreaks;
    d["eye"] = it->EyeBreaks;
    d["water"] = it->WaterBreaks;
    d["remindersShown"] = it->ReminderShownCount;
    d["remindersAccepted"] = it->ReminderAcceptCount;
    d["remindersIgnored"] = it->ReminderIgnoreCount;
    d["healthScore"] = it->Score;
    list.push_back(std::move(d));
  }
  // With the replace handler, invalid UTF-8 becomes U+FFFD instead of making dump throw.
  return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

Result<std::string> FormatHistory(const std::vector<engine::HealthHistoryEntry>& days,
                                  std::string_view format) {
  if (format == "csv") return Csv(days);
  if (format == "json") return JsonText(days);
  return Error{"unknown export format " + nlohmann::json(std::string(format)).dump() +
               " (csv or json)"};
}

Result<HistoryFile> ExportHistory(const engine::HealthService& health, std::string_view format,
                                  int days, const std::string& today) {
  // Rejects a bad format before the history is read; the empty call only fetches the shared error
  // text. A new format must be added here as well as in FormatHistory, and to the mimeType choice
  // below.
  if (format != "csv" && format != "json") {
    auto err = FormatHistory({}, format);
    return err.error();
  }
  // Zero or a negative count means the maximum, and larger counts are cut to it.
  const int limit = days <= 0 ? storage::kMaxHistoryDays : std::min(days, storage::kMaxHistoryDays);
  auto text = FormatHistory(health.GetRecentHealthHistory(limit), format);
  if (!text) return text.error();
  HistoryFile file;
  file.fileName = "lumivane-history-" + today + "." + std::string(format);
  file.mimeType = format == "csv" ? "text/csv" : "application/json";
  file.content = std::move(*text);
  return file;
}

void AddExportOperations(App& app, std::map<std::string, ExportOperation>& ops) {
  // The lambda holds app by reference, so app must outlive the entry in ops.
  ops["ExportHistory"] = [&app](const nlohmann::json& args) -> Result<nlohmann::ordered_json> {
    auto format = StringArg(args, 0, "format");
    if (!format) return format.error();
    int days = 0;
    // A missing or null second argument leaves days at 0, which ExportHistory takes as the full
    // range.
    if (args.size() > 1 && !args[1].is_null()) {
      auto d = IntArg(args, 1, "days");
      if (!d) return d.error();
      days = *d;
    }
    auto file =
        ExportHistory(app.healthService(), *format, days, LocalDateString(WallClock::now()));
    if (!file) return file.error();
    nlohmann::ordered_json j;
    j["fileName"] = file->fileName;
    j["mimeType"] = file->mimeType;
    j["content"] = std::move(file->content);
    return j;
  };
}

}  // namespace lumivane::app
