#pragma once

// The cards on a GTK3 desktop. Each card is an undecorated toplevel that
// stays above other windows, never takes the keyboard focus, shows on every
// workspace and stays out of the task bar and pager. Cards rest top-right in
// the work area of the monitor the user works on when the first of them
// opens (the active window's, else the pointer's, else the primary), stacked
// oldest first; they slide in from the right and slide out again when they
// close, and the cards below move up to close the gap.
//
// How a card gets there depends on the surface (card_surface.h): on X11 its
// window is moved to the place; as a Wayland layer surface it is anchored to
// the top-right corner of the output the compositor names as the user's,
// with margins for its place in the stack, and never gets the keyboard.
// Main thread only; GTK must be open on the surface's backend.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "notify/card_sounds.h"
#include "notify/card_surface.h"
#include "notify/notify_view_model.h"
#include "notify/stacking.h"
#include "notify/window_manager.h"

namespace lumivane::notify {

class NotifyPanel;

class GtkWindowManager final : public WindowManager,
                               public std::enable_shared_from_this<GtkWindowManager> {
 public:
  explicit GtkWindowManager(TimerSource& timers, CardSurface surface = CardSurface::kX11);
  ~GtkWindowManager() override;

  void show(const ShowConfig& config, std::function<void()> onReady,
            std::function<void(int)> onResult) override;
  void dismiss(const std::string& id) override;
  void dismissAll() override;

  // The resting frame of a new card; none without a screen. On a layer
  // surface the frame is relative to a zero-sized work area at the output's
  // top-right corner (only the distances from that corner matter).
  std::optional<Rect> nextFrame(const ShowConfig& config) const;
  // Moves every open card to its place in the stack.
  void restackPanels();

  // Plays the cards' sounds from now on (not owned; null for none).
  void setSoundPlayer(SoundPlayer* player) { sounds_ = player; }

  // Ids of the open cards, oldest first.
  const std::vector<std::string>& panelOrder() const { return panelOrder_; }

 private:
  // Where the open cards stack: fixed when the first of them opens.
  std::optional<Rect> StackArea() const;

  TimerSource& timers_;
  SoundPlayer* sounds_ = nullptr;
  const CardSurface surface_;
  std::optional<Rect> stackArea_;
  std::vector<std::string> panelOrder_;
  std::map<std::string, std::shared_ptr<NotifyPanel>> panels_;
  // Every card until its window has closed, including one whose id a newer
  // card has taken over in panels_.
  std::vector<std::shared_ptr<NotifyPanel>> live_;
};

// The work area of the monitor the user works on: the one holding the
// active window (_NET_ACTIVE_WINDOW on X11), else the one under the
// pointer, else the primary, else the first; none when there is no screen.
std::optional<Rect> WorkingMonitorWorkArea();

}  // namespace lumivane::notify
