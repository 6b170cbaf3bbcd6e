#pragma once

// The desktop's sound theme through libcanberra's GTK context, which
// follows GTK's sound settings: the theme the desktop chose, and nothing at
// all while the desktop's event sounds are off.

#include "notify/card_sounds.h"

namespace lumivane::notify {

class CanberraPlayer final : public SoundPlayer {
 public:
  void Play(CardSound sound) override;
};

}  // namespace lumivane::notify
