#pragma once

// The user's history as a file: every stored day (oldest first) with its
// active minutes, completed stand, eye and water breaks, reminders shown,
// accepted and ignored, and the day's health score. The same text for the
// dashboard's Export button and `lumivane export`.

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "engine/health_insights.h"

namespace lumivane::engine {
class HealthService;
}  // namespace lumivane::engine

namespace lumivane::app {

class App;

struct HistoryFile {
  std::string fileName;  // "lumivane-history-YYYY-MM-DD.csv"
  std::string mimeType;  // "text/csv" or "application/json"
  std::string content;
};

// CSV: a header line "date,active_minutes,stand,eye,water,reminders_shown,
// reminders_accepted,reminders_ignored,health_score", then a line per day,
// lines ending in "\n". JSON: an array of objects with the keys date,
// activeMinutes, stand, eye, water, remindersShown, remindersAccepted,
// remindersIgnored, healthScore. `days` is newest first, as the history
// reads it; the file is oldest first. Another format is an error: "unknown
// export format "xml" (csv or json)".
Result<std::string> FormatHistory(const std::vector<engine::HealthHistoryEntry>& days,
                                  std::string_view format);

// The stored days of the last `days` (0 or less: all, up to the ten years
// the history reads) as a file named after `today` (local YYYY-MM-DD).
// Without a database the file has no days.
Result<HistoryFile> ExportHistory(const engine::HealthService& health, std::string_view format,
                                  int days, const std::string& today);

// Adds "ExportHistory" (format, optional days) → {fileName, mimeType,
// content} to the dashboard's operations.
using ExportOperation = std::function<Result<nlohmann::ordered_json>(const nlohmann::json& args)>;
void AddExportOperations(App& app, std::map<std::string, ExportOperation>& ops);

}  // namespace lumivane::app
