#pragma once

// The status-bar item as the application sees it: an icon with a tooltip and
// a menu of numbered entries. The desktop side (a StatusNotifierItem through
// libayatana-appindicator) implements it; tests stand in a recording fake.

#include <functional>
#include <string>
#include <vector>

namespace lumivane::platform {

struct TrayMenuEntry {
  int id = 0;      // unique, above 0
  int parent = 0;  // 0: top level; else the id of an earlier entry
  bool separator = false;
  std::string title;
  std::string tooltip;
  bool checkable = false;
  bool checked = false;
};

// Thread-safe: every call may come from any thread; implementations move the
// work onto their user-interface thread.
class TrayIndicator {
 public:
  virtual ~TrayIndicator() = default;

  // Shows the item with these entries. on_click(id) runs on the indicator's
  // thread for each activated entry; on_menu_opening (may be empty) runs
  // there when a status-bar host is about to show the menu, before the user
  // picks an entry, possibly more than once per opening. Neither may block.
  // Once per indicator.
  virtual void Register(std::vector<TrayMenuEntry> entries, std::function<void(int id)> on_click,
                        std::function<void()> on_menu_opening) = 0;
  // Changes title, tooltip and check mark of entries that exist (by id).
  virtual void Update(std::vector<TrayMenuEntry> entries) = 0;
  virtual void SetTooltip(const std::string& text) = 0;
  // Takes the item off the status bar (further calls do nothing).
  virtual void Remove() = 0;
  // True while a status-bar host shows items (a StatusNotifierWatcher owns
  // its name on the session bus). Without one, the item is invisible.
  virtual bool HostPresent() const = 0;
};

}  // namespace lumivane::platform
