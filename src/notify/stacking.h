#pragma once

// Where cards go. Pure arithmetic in screen pixels with the origin at the
// top-left; the work area is the monitor minus panels and docks (on a
// Wayland layer surface, a zero-sized area at the output's top-right
// corner, from which the card's margins are measured).

#include <vector>

namespace lumivane::notify {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

inline constexpr int kCardWidth = 320;
inline constexpr int kRightMargin = 12;
inline constexpr int kTopMargin = 8;
inline constexpr int kCardGap = 8;
// Cards slide in from, and out to, this far right of their resting place.
inline constexpr int kSlideDistance = kCardWidth + 30;

// The resting frame of a new card of `height` below the cards already open
// (their heights, oldest first). There is no limit: cards that do not fit
// run off the bottom of the work area.
Rect nextFrame(const Rect& work_area, int height, const std::vector<int>& open_heights);

// The y of each open card, oldest first, packed from the top with no gaps.
std::vector<int> restackYs(const Rect& work_area, const std::vector<int>& heights);

// Animation curves over t in [0, 1] (clamped).
double EaseOut(double t);
double EaseIn(double t);

}  // namespace lumivane::notify
