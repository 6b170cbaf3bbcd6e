#pragma once

// The one-time card shown when the window is closed on a desktop without a
// status-bar host: the program keeps running, and says where to find it.

#include <string>
#include <string_view>

namespace lumivane::app {

struct HiddenNotice {
  std::string title;
  std::string message;
};

// The texts in the language; the "vi-VN" texts for an unknown one.
HiddenNotice HiddenNoticeFor(std::string_view language);

}  // namespace lumivane::app
