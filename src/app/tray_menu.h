#pragma once

// The status-bar menu's model: its entries and texts in a language, the
// tooltip and check marks for a status, and what a click on a
// do-not-disturb entry does. Plain logic; StatusMenu puts it on the screen.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/records.h"
#include "platform/tray/tray_indicator.h"

namespace lumivane::app {

// Entry ids in menu order. Separators take ids too.
enum TrayItemId : int {
  kTrayOpen = 1,
  kTraySeparator1 = 2,
  kTrayDND = 3,
  kTrayDND30m = 4,
  kTrayDND1h = 5,
  kTrayDNDIndef = 6,
  kTraySeparator2 = 7,
  kTrayQuit = 8,
};

inline constexpr const char* kTrayProductName = "Lumivane AI";

// The menu: open; separator; do-not-disturb with 30 min, 1 hour and until
// turned off below it; separator; quit — titled and explained in the
// language (the "vi-VN" texts for an unknown one), check marks from status.
std::vector<platform::TrayMenuEntry> TrayMenuEntries(std::string_view language,
                                                     const engine::HealthStatus& status);

// Indefinite → "TrayDNDOn"; minutes left ≤ 0 → "TrayDefault"; else
// "TrayDNDMin" with the product name and the minutes left.
std::string TrayTooltip(std::string_view language, const engine::HealthStatus& status);

struct TrayChecks {
  bool dnd30m = false, dnd1h = false, dndIndef = false;
  bool operator==(const TrayChecks&) const = default;
};

// Indefinite → only "until turned off"; more than 30 minutes left → only
// 1 hour; 1–30 → only 30 min; less than 1 → none.
TrayChecks TrayChecksFor(const engine::HealthStatus& status);

// The do-not-disturb mode ("30m", "1h", "indefinite", "off") a click on a
// do-not-disturb entry sets: a click on the choice that is on turns it off.
// Nothing for the other entries.
std::optional<std::string> DNDModeForClick(int item_id, const engine::HealthStatus& status);

}  // namespace lumivane::app
