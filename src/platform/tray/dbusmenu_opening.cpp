/*
 * Classifies one menu method call by its name and GVariant body, without keeping any state. The
 * body's type is tested before a child is read, so a call of the wrong shape gives false instead
 * of a GLib type failure.
 */
#include "platform/tray/dbusmenu_opening.h"

#include <glib.h>

#include <cstring>

namespace lumivane::platform {

bool IsDbusmenuOpening(const char* member, GVariant* body) {
  if (member == nullptr || body == nullptr) return false;
  if (std::strcmp(member, "AboutToShow") == 0)
    return g_variant_is_of_type(body, G_VARIANT_TYPE("(i)"));
  if (std::strcmp(member, "AboutToShowGroup") == 0) {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(ai)"))) return false;
    g_autoptr(GVariant) ids = g_variant_get_child_value(body, 0);
    // An empty list asks about no entry.
    return g_variant_n_children(ids) > 0;
  }
  if (std::strcmp(member, "Event") == 0) {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) return false;
    const char* event = nullptr;
    // "&s" borrows the string from body, so there is nothing to free.
    g_variant_get_child(body, 1, "&s", &event);
    return event != nullptr && std::strcmp(event, "opened") == 0;
  }
  if (std::strcmp(member, "EventGroup") == 0) {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(a(isvu))"))) return false;
    g_autoptr(GVariant) events = g_variant_get_child_value(body, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, events);
    for (;;) {
      const char* event = nullptr;
      gint32 id = 0;
      // Declared inside the loop so that the reference "v" hands out is released on each pass.
      g_autoptr(GVariant) data = nullptr;
      guint32 timestamp = 0;
      if (!g_variant_iter_next(&iter, "(i&svu)", &id, &event, &data, &timestamp)) return false;
      if (event != nullptr && std::strcmp(event, "opened") == 0) return true;
    }
  }
  return false;
}

}  // namespace lumivane::platform
