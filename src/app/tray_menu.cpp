/*
 * Turns a health status and a language into the data behind the tray menu, keeping no state
 * between calls. TrayMenuEntries takes its texts from the locale and its check marks from
 * TrayChecksFor. DNDModeForClick tests the same minute ranges, so a click on a checked entry
 * answers "off".
 */
#include "app/tray_menu.h"

#include "notifier/notify_locale.h"

namespace lumivane::app {

std::vector<platform::TrayMenuEntry> TrayMenuEntries(std::string_view language,
                                                     const engine::HealthStatus& status) {
  const notifier::notifyLocale& l = notifier::NotifyLocaleFor(language);
  const TrayChecks checks = TrayChecksFor(status);
  // Ids start at 1, so parent 0 names no entry and leaves the entry at the top level.
  auto item = [](int id, int parent, const std::string& title, const std::string& tip) {
    platform::TrayMenuEntry e;
    e.id = id;
    e.parent = parent;
    e.title = title;
    e.tooltip = tip;
    return e;
  };
  auto check = [&](int id, const std::string& title, const std::string& tip, bool on) {
    platform::TrayMenuEntry e = item(id, kTrayDND, title, tip);
    e.checkable = true;
    e.checked = on;
    return e;
  };
  auto separator = [](int id) {
    platform::TrayMenuEntry e;
    e.id = id;
    e.separator = true;
    return e;
  };
  return {
      item(kTrayOpen, 0, l.TrayOpen, l.TrayOpenTip),
      separator(kTraySeparator1),
      item(kTrayDND, 0, l.TrayDNDLabel, l.TrayDNDTip),
      check(kTrayDND30m, l.TrayDND30m, l.TrayDND30mTip, checks.dnd30m),
      check(kTrayDND1h, l.TrayDND1h, l.TrayDND1hTip, checks.dnd1h),
      check(kTrayDNDIndef, l.TrayDNDIndef, l.TrayDNDIndefTip, checks.dndIndef),
      separator(kTraySeparator2),
      item(kTrayQuit, 0, l.TrayQuit, l.TrayQuitTip),
  };
}

std::string TrayTooltip(std::string_view language, const engine::HealthStatus& status) {
  const notifier::notifyLocale& l = notifier::NotifyLocaleFor(language);
  if (status.DNDIndefinite) return l.TrayDNDOn;
  if (status.DNDMinutesLeft <= 0) return l.TrayDefault;
  return notifier::FormatTemplate(l.TrayDNDMin, {kTrayProductName}, {status.DNDMinutesLeft});
}

TrayChecks TrayChecksFor(const engine::HealthStatus& status) {
  TrayChecks c;
  // Tested first, so the minute count is ignored while do-not-disturb is indefinite.
  if (status.DNDIndefinite) {
    // The marks follow the time left, not the choice made: one hour with 45 minutes left checks
    // the 1 hour entry, and at 30 the mark moves to the 30 min entry.
    c.dndIndef = true;
  } else if (status.DNDMinutesLeft > 30) {
    c.dnd1h = true;
  } else if (status.DNDMinutesLeft >= 1) {
    c.dnd30m = true;
  }
  return c;
}

std::optional<std::string> DNDModeForClick(int item_id, const engine::HealthStatus& status) {
  const int left = status.DNDMinutesLeft;
  switch (item_id) {
    case kTrayDND30m:
      // Keep these limits in step with TrayChecksFor. With 20 minutes left this answers "off",
      // with 45 it answers "30m".
      return (left >= 1 && left <= 30) ? "off" : "30m";
    case kTrayDND1h:
      return left > 30 ? "off" : "1h";
    case kTrayDNDIndef:
      return status.DNDIndefinite ? "off" : "indefinite";
    default:
      return std::nullopt;
  }
}

}  // namespace lumivane::app
