#include "notify/stacking.h"

#include <gtest/gtest.h>

namespace lumivane::notify {
namespace {

// A frame with the origin at the bottom-left, as a desktop whose y axis
// points up would report it, converted to our top-left pixels.
Rect FromBottomLeft(const Rect& frame, int screen_height) {
  return {frame.x, screen_height - frame.y - frame.height, frame.width, frame.height};
}

TEST(Stacking, ThreeCardsStackBelowEachOther) {
  // A 1440×875 visible area: alert, info and countdown cards rest at
  // (1108, 739), (1108, 651) and (1108, 491) counted from the bottom.
  const Rect wa{0, 0, 1440, 875};
  Rect alert = nextFrame(wa, 128, {});
  Rect info = nextFrame(wa, 80, {128});
  Rect countdown = nextFrame(wa, 152, {128, 80});
  EXPECT_EQ(alert, FromBottomLeft({1108, 739, 320, 128}, 875));
  EXPECT_EQ(info, FromBottomLeft({1108, 651, 320, 80}, 875));
  EXPECT_EQ(countdown, FromBottomLeft({1108, 491, 320, 152}, 875));
  EXPECT_EQ(alert, (Rect{1108, 8, 320, 128}));
  EXPECT_EQ(info, (Rect{1108, 144, 320, 80}));
  EXPECT_EQ(countdown, (Rect{1108, 232, 320, 152}));
}

TEST(Stacking, ClosingTheMiddleCardClosesTheGap) {
  const Rect wa{0, 0, 1440, 875};
  // The countdown moves up to 651 − (152 − 80) = 579 counted from the bottom.
  auto ys = restackYs(wa, {128, 152});
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_EQ(ys[0], 8);
  EXPECT_EQ(ys[1], 875 - 579 - 152);
  EXPECT_EQ(restackYs(wa, {128, 80, 152}), (std::vector<int>{8, 144, 232}));
  EXPECT_TRUE(restackYs(wa, {}).empty());
}

TEST(Stacking, FollowsTheWorkAreasOrigin) {
  // A panel on top (32 px) and a second monitor to the left.
  const Rect wa{1920, 32, 1440, 868};
  EXPECT_EQ(nextFrame(wa, 128, {}), (Rect{1920 + 1108, 40, 320, 128}));
  EXPECT_EQ(nextFrame(wa, 80, {128, 152}), (Rect{3028, 32 + 8 + 136 + 160, 320, 80}));
  EXPECT_EQ(restackYs(wa, {80}), (std::vector<int>{40}));
  // No limit: the tenth card runs off the bottom.
  std::vector<int> nine(9, 152);
  EXPECT_GT(nextFrame(wa, 152, nine).y + 152, wa.y + wa.height);
}

TEST(Stacking, Curves) {
  EXPECT_DOUBLE_EQ(EaseOut(0), 0);
  EXPECT_DOUBLE_EQ(EaseOut(1), 1);
  EXPECT_DOUBLE_EQ(EaseIn(0), 0);
  EXPECT_DOUBLE_EQ(EaseIn(1), 1);
  EXPECT_GT(EaseOut(0.5), 0.5);  // fast start, gentle landing
  EXPECT_LT(EaseIn(0.5), 0.5);   // gentle start, fast exit
  EXPECT_DOUBLE_EQ(EaseOut(2), 1);
  EXPECT_DOUBLE_EQ(EaseIn(-1), 0);
}

}  // namespace
}  // namespace lumivane::notify
