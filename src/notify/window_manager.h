#pragma once

// What the socket client needs from the card windows. Every call happens on
// the main thread; the callbacks are called there too.

#include <functional>
#include <string>

#include "notify/show_config.h"

namespace lumivane::notify {

class WindowManager {
 public:
  virtual ~WindowManager() = default;

  // Opens a card. onReady is called once the card exists and has started to
  // slide in; onResult exactly once, with the result code, after the card
  // has closed. Without a screen nothing happens and neither is called.
  virtual void show(const ShowConfig& config, std::function<void()> onReady,
                    std::function<void(int)> onResult) = 0;
  // Closes the card with that id with code 2; nothing when none is open.
  virtual void dismiss(const std::string& id) = 0;
  // Closes every open card that is not already closing, each with code 2.
  virtual void dismissAll() = 0;
};

}  // namespace lumivane::notify
