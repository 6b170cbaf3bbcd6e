#include "notify/card_surface.h"

#include <gtest/gtest.h>

namespace lumivane::notify {
namespace {

// Layer surfaces wherever the compositor offers them, even beside an X
// display; X11 where it does not (GNOME's XWayland); a plain Wayland window
// only when nothing better exists.
TEST(CardSurface, PrefersLayerShellThenX11ThenPlainWayland) {
  struct Case {
    const char* name;
    CardDisplay display;
    CardSurface want;
  };
  const Case cases[] = {
      {"wlroots without XWayland", {true, true, false}, CardSurface::kLayerShell},
      {"wlroots with XWayland", {true, true, true}, CardSurface::kLayerShell},
      {"GNOME with XWayland", {true, false, true}, CardSurface::kX11},
      {"X11 session", {false, false, true}, CardSurface::kX11},
      {"GNOME without XWayland", {true, false, false}, CardSurface::kWaylandWindow},
      {"no display", {false, false, false}, CardSurface::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseCardSurface(c.display), c.want);
  }
}

}  // namespace
}  // namespace lumivane::notify
