/*
 * Places cards in a right-hand column by summing the heights and gaps above each one, and supplies
 * cubic easing curves.
 */
#include "notify/stacking.h"

#include <algorithm>

namespace lumivane::notify {

Rect nextFrame(const Rect& wa, int height, const std::vector<int>& open_heights) {
  int offset = kTopMargin;
  for (int h : open_heights) offset += h + kCardGap;
  return {wa.x + wa.width - kCardWidth - kRightMargin, wa.y + offset, kCardWidth, height};
}

std::vector<int> restackYs(const Rect& wa, const std::vector<int>& heights) {
  std::vector<int> ys;
  int offset = kTopMargin;
  for (int h : heights) {
    ys.push_back(wa.y + offset);
    offset += h + kCardGap;
  }
  return ys;
}

// The cube of the remaining time: at 0.5 this gives 1 − 0.125 = 0.875, where EaseIn gives 0.125.
double EaseOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  double u = 1.0 - t;
  return 1.0 - u * u * u;
}

double EaseIn(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * t;
}

}  // namespace lumivane::notify
