#pragma once

// How the popup helper puts its cards on the screen, chosen once at start
// from what the session offers:
//
// - a Wayland compositor with the layer-shell protocol (sway, Hyprland, KDE
//   Plasma, ...): native layer surfaces on the overlay layer, anchored to the
//   top-right corner of the output the compositor says the user works on,
//   never given the keyboard;
// - otherwise an X display (XWayland under GNOME): X11 windows placed by
//   position that refuse the focus;
// - otherwise a bare Wayland display: ordinary windows the compositor places
//   (and may focus) as it likes — the one case where a card may take the
//   focus, said once in the log;
// - no display at all: no cards.

#include <string>

namespace lumivane::notify {

enum class CardSurface { kLayerShell, kX11, kWaylandWindow, kNone };

// What the session offers.
struct CardDisplay {
  bool wayland = false;      // a Wayland compositor answered
  bool layer_shell = false;  // ... and announced the layer-shell protocol
  bool x11 = false;          // DISPLAY names an X display
};

CardSurface ChooseCardSurface(const CardDisplay& display);

// Asks the Wayland compositor named `wayland_display` (a socket name in
// $XDG_RUNTIME_DIR or a full path; empty: none) for its globals: one round
// trip. An X display counts when `x_display` is not empty; no X server is
// asked.
CardDisplay ProbeCardDisplay(const std::string& wayland_display, const std::string& x_display);
// The same for $WAYLAND_DISPLAY and $DISPLAY.
CardDisplay ProbeCardDisplay();

// The GDK backend that draws this kind of card (for
// gdk_set_allowed_backends); empty for none.
const char* GdkBackendFor(CardSurface surface);

// One line saying where cards go and how, for the log and --diagnose,
// e.g. "top-right of the active output as layer surfaces (wlr-layer-shell),
// never focused".
std::string DescribeCardSurface(CardSurface surface);

// Whether this kind of card can be kept in its corner and out of the focus.
inline bool CardsArePlaced(CardSurface surface) {
  return surface == CardSurface::kLayerShell || surface == CardSurface::kX11;
}

}  // namespace lumivane::notify
