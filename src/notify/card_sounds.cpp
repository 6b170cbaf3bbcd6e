#include "notify/card_sounds.h"

namespace lumivane::notify {

CardSound SoundWhenShown(const ShowConfig& config) {
  // A countdown opens because the user asked for it; it sounds when it ends.
  if (!config.sound || config.mode == NotifyMode::kCountdown) return CardSound::kNone;
  return CardSound::kMessage;
}

CardSound SoundWhenClosed(const ShowConfig& config, int code) {
  if (!config.sound || config.mode != NotifyMode::kCountdown || code != 0) return CardSound::kNone;
  return CardSound::kComplete;
}

const char* SoundEventId(CardSound sound) {
  switch (sound) {
    case CardSound::kMessage:
      return "message-new-instant";
    case CardSound::kComplete:
      return "complete";
    case CardSound::kNone:
      break;
  }
  return nullptr;
}

}  // namespace lumivane::notify
