/*
 * Connects the indicator to the application: state flows out as entries and tooltip, clicks come
 * back as background tasks. A do-not-disturb click changes the engine first, then redraws the menu
 * from the engine's new status and tells the dashboard. Updates count only between InitTray() and
 * Remove().
 */
#include "app/status_menu.h"

#include "app/app.h"
#include "app/tray_menu.h"
#include "common/log.h"
#include "notifier/notify_locale.h"

namespace lumivane::app {

void StatusMenu::InitTray() {
  std::lock_guard lock(mu_);
  if (registered_) return;
  const engine::HealthStatus status = app_.healthService().GetStatus();
  const std::string language = app_.language();
  tray_.Register(
      TrayMenuEntries(language, status), [this](int id) { OnClick(id); },
      [this] { OnMenuOpening(); });
  tray_.SetTooltip(TrayTooltip(language, status));
  registered_ = true;
}

void StatusMenu::RefreshTrayLocale(const std::string& language) {
  std::lock_guard lock(mu_);
  if (!registered_ || removed_) return;
  const engine::HealthStatus status = app_.healthService().GetStatus();
  tray_.Update(TrayMenuEntries(language, status));
  tray_.SetTooltip(TrayTooltip(language, status));
}

// Must be called without mu_ held: RefreshTrayLocale() takes it, and a std::mutex cannot be locked
// twice by one thread.
void StatusMenu::RefreshDND() { RefreshTrayLocale(app_.language()); }

void StatusMenu::ResetTooltip() {
  std::lock_guard lock(mu_);
  if (!registered_ || removed_) return;
  const std::string language = app_.language();
  tray_.Update(TrayMenuEntries(language, app_.healthService().GetStatus()));
  tray_.SetTooltip(notifier::NotifyLocaleFor(language).TrayDefault);
}

void StatusMenu::OnMenuOpening() {
  // The user may be about to pick Open: the window gets ready meanwhile.
  app_.runAsync("tray_menu_opening", [this] { app_.PrepareMainWindow(); });
}

void StatusMenu::OnClick(int id) {
  const char* name = nullptr;
  switch (id) {
    case kTrayOpen:
      app_.runAsync("tray_open", [this] { app_.ShowMainWindow(); });
      return;
    case kTrayQuit:
      app_.runAsync("tray_quit", [this] { app_.Quit(); });
      return;
    case kTrayDND30m:
      name = "tray_dnd_30m";
      break;
    case kTrayDND1h:
      name = "tray_dnd_1h";
      break;
    case kTrayDNDIndef:
      name = "tray_dnd_indef";
      break;
    default:
      Logf("No menu item with ID %d", id);
      return;
  }
  // The mode is worked out inside the task from the status at that time: with 45 minutes left, a
  // click on 1 hour gives "off".
  app_.runAsync(name, [this, id] {
    auto mode = DNDModeForClick(id, app_.healthService().GetStatus());
    if (!mode) return;
    app_.healthService().SetDNDMode(*mode);
    RefreshDND();
    app_.EmitStatus();
  });
}

void StatusMenu::Remove() {
  std::lock_guard lock(mu_);
  // The order matters: a call before registration returns without setting removed_, so a later
  // Remove() still works.
  if (!registered_ || removed_.exchange(true)) return;
  tray_.Remove();
}

}  // namespace lumivane::app
