#pragma once

// The status-bar menu of the running program: puts the menu model on a
// TrayIndicator, keeps its texts, tooltip and check marks in step with the
// language and the do-not-disturb state, and carries out clicks.

#include <atomic>
#include <mutex>
#include <string>

#include "engine/records.h"
#include "platform/tray/tray_indicator.h"

namespace lumivane::app {

class App;

class StatusMenu {
 public:
  StatusMenu(App& app, platform::TrayIndicator& tray) : app_(app), tray_(tray) {}
  StatusMenu(const StatusMenu&) = delete;
  StatusMenu& operator=(const StatusMenu&) = delete;

  // Registers the item with the menu in the application's language, the
  // tooltip and the check marks of the current status. Once per process;
  // later calls do nothing.
  void InitTray();
  // True when the item can be seen: registered and a status-bar host runs.
  bool Visible() const { return registered_ && tray_.HostPresent(); }

  // Re-labels every entry in the language, then refreshes tooltip and check
  // marks from the engine's status. Does nothing before the menu is ready.
  void RefreshTrayLocale(const std::string& language);
  // Tooltip and check marks from the engine's current status.
  void RefreshDND();
  // After a work-hours change: the tooltip goes back to the default text of
  // the current language; the check marks follow the engine's status.
  void ResetTooltip();

  // A click on an entry (the indicator's thread): open shows the window,
  // the do-not-disturb entries toggle their mode, quit ends the program.
  // Work runs on the application's background tasks.
  void OnClick(int id);
  // The menu is about to show (the indicator's thread): the window gets
  // ready, so that Open shows it sooner.
  void OnMenuOpening();

  // Takes the item off the status bar (once).
  void Remove();

 private:
  App& app_;
  platform::TrayIndicator& tray_;
  std::atomic<bool> registered_{false};
  std::atomic<bool> removed_{false};
  std::mutex mu_;  // orders updates to the indicator
};

}  // namespace lumivane::app
