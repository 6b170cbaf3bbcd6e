#pragma once

// Whether a call a status-bar host makes on our com.canonical.dbusmenu menu
// means the menu is about to show: AboutToShow / AboutToShowGroup, or an
// "opened" event (Event / EventGroup), for any entry. Hosts differ in which
// of these they send; each comes before the user can pick an entry.

typedef struct _GVariant GVariant;

namespace lumivane::platform {

bool IsDbusmenuOpening(const char* member, GVariant* body);

}  // namespace lumivane::platform
