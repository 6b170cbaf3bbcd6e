/*
 * Hands the Xlib connection of GDK's default display to WatchForLostDisplay, if that display
 * exists and is X11.
 */
#include "platform/shell/gdk_lost_display.h"

#include <gdk/gdkx.h>

#include "platform/tracker/x11_lost_display.h"

namespace lumivane::platform {

void WatchGdkDisplayForLoss() {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display))
    WatchForLostDisplay(gdk_x11_display_get_xdisplay(display));
}

}  // namespace lumivane::platform
