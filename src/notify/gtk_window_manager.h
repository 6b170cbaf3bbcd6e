#pragma once

// The cards on a GTK3/X11 desktop. Each card is an undecorated toplevel that
// stays above other windows, never takes the keyboard focus, shows on every
// workspace and stays out of the task bar and pager. Cards rest in the
// primary monitor's work area, top-right, stacked oldest first; they slide in
// from the right and slide out again when they close, and the cards below
// move up to close the gap. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/card_sounds.h"
#include "notify/notify_view_model.h"
#include "notify/stacking.h"
#include "notify/window_manager.h"

namespace lumivane::notify {

class NotifyPanel;

class GtkWindowManager final : public WindowManager,
                               public std::enable_shared_from_this<GtkWindowManager> {
 public:
  explicit GtkWindowManager(TimerSource& timers);
  ~GtkWindowManager() override;

  void show(const ShowConfig& config, std::function<void()> onReady,
            std::function<void(int)> onResult) override;
  void dismiss(const std::string& id) override;
  void dismissAll() override;

  // The resting frame of a new card on the main screen; none without one.
  std::optional<Rect> nextFrame(const ShowConfig& config) const;
  // Moves every open card to its place in the stack.
  void restackPanels();

  // Plays the cards' sounds from now on (not owned; null for none).
  void setSoundPlayer(SoundPlayer* player) { sounds_ = player; }

  // Ids of the open cards, oldest first.
  const std::vector<std::string>& panelOrder() const { return panelOrder_; }

 private:
  TimerSource& timers_;
  SoundPlayer* sounds_ = nullptr;
  std::vector<std::string> panelOrder_;
  std::map<std::string, std::shared_ptr<NotifyPanel>> panels_;
  // Every card until its window has closed, including one whose id a newer
  // card has taken over in panels_.
  std::vector<std::shared_ptr<NotifyPanel>> live_;
};

// The work area of the main screen (the primary monitor, else the first);
// none when there is no screen.
std::optional<Rect> MainScreenWorkArea();

}  // namespace lumivane::notify
