#include "notify/canberra_player.h"

#include <canberra-gtk.h>

namespace lumivane::notify {

void CanberraPlayer::Play(CardSound sound) {
  const char* event = SoundEventId(sound);
  if (!event) return;
  // The context is GTK's own, made once per screen; it reads the theme name
  // and the event-sounds switch from GtkSettings and follows their changes.
  ca_context* ctx = ca_gtk_context_get();
  if (!ctx) return;
  ca_context_play(ctx, 0, CA_PROP_EVENT_ID, event, CA_PROP_EVENT_DESCRIPTION,
                  sound == CardSound::kComplete ? "Break finished" : "Lumivane reminder",
                  CA_PROP_MEDIA_ROLE, "event", nullptr);
}

}  // namespace lumivane::notify
