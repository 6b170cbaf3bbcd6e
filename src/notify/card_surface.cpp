/*
 * Probes which displays the session offers and turns the answer into one way of showing cards.
 * ProbeCardDisplay fills a CardDisplay, ChooseCardSurface ranks what it found, and the other
 * functions translate the choice into a GDK backend name or a sentence for people. The probe's
 * Wayland connection is its own and is closed before it returns.
 */
#include "notify/card_surface.h"

#include <wayland-client.h>

#include <cstdlib>
#include <cstring>

namespace lumivane::notify {
namespace {

constexpr const char kLayerShellInterface[] = "zwlr_layer_shell_v1";

// An unset variable becomes an empty string, since a std::string must not be built from null; the
// probe treats both as "no display".
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// data points at the probe's layer_shell flag. It is only ever set to true here, so the order of
// the announced globals does not matter.
void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  if (std::strcmp(interface, kLayerShellInterface) == 0) *static_cast<bool*>(data) = true;
}

// The probe ignores removals, but libwayland needs a handler in each slot it may call.
void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

}  // namespace

CardSurface ChooseCardSurface(const CardDisplay& display) {
  if (display.wayland && display.layer_shell) return CardSurface::kLayerShell;
  if (display.x11) return CardSurface::kX11;
  if (display.wayland) return CardSurface::kWaylandWindow;
  return CardSurface::kNone;
}

CardDisplay ProbeCardDisplay(const std::string& wayland_display, const std::string& x_display) {
  CardDisplay out;
  out.x11 = !x_display.empty();
  if (wayland_display.empty()) return out;
  wl_display* display = wl_display_connect(wayland_display.c_str());
  if (display == nullptr) return out;
  out.wayland = true;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &out.layer_shell);
  // OnGlobal runs inside this round trip. If the connection breaks midway, a flag already set is
  // dropped.
  if (wl_display_roundtrip(display) < 0) out.layer_shell = false;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return out;
}

CardDisplay ProbeCardDisplay() { return ProbeCardDisplay(Env("WAYLAND_DISPLAY"), Env("DISPLAY")); }

const char* GdkBackendFor(CardSurface surface) {
  switch (surface) {
    case CardSurface::kLayerShell:
    case CardSurface::kWaylandWindow:
      return "wayland";
    case CardSurface::kX11:
      return "x11";
    case CardSurface::kNone:
      break;
  }
  return "";
}

std::string DescribeCardSurface(CardSurface surface) {
  switch (surface) {
    case CardSurface::kLayerShell:
      return "top-right of the active output as layer surfaces (wlr-layer-shell), never focused";
    case CardSurface::kX11:
      return "top-right of the active monitor as X11 windows that refuse the focus";
    case CardSurface::kWaylandWindow:
      return "cannot be kept top-right or out of the focus: the Wayland compositor offers no "
             "layer shell and there is no X display (XWayland); the compositor places them";
    case CardSurface::kNone:
      break;
  }
  return "not shown: no display (neither WAYLAND_DISPLAY nor DISPLAY is usable)";
}

}  // namespace lumivane::notify
