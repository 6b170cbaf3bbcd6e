#pragma once

// Which of the desktop sound theme's events a card plays: the message
// sound when a reminder or notice appears on its own, the completion sound
// when a countdown runs out. Nothing when the card's sound is off (the
// user's Sound setting) — the desktop's own switch for event sounds is
// honoured by the player.

#include "notify/show_config.h"

namespace lumivane::notify {

enum class CardSound { kNone, kMessage, kComplete };

CardSound SoundWhenShown(const ShowConfig& config);
// code is the card's result: a countdown that ran out reports 0.
CardSound SoundWhenClosed(const ShowConfig& config, int code);
// The sound theme's event id ("message-new-instant", "complete"); null for
// kNone.
const char* SoundEventId(CardSound sound);

// Plays sounds; main thread only. Failures (no sound server, no theme) are
// silent: a card never waits for or fails on its sound.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void Play(CardSound sound) = 0;
};

}  // namespace lumivane::notify
