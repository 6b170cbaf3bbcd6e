#pragma once

// Text that enters the program from the desktop (X11 properties, /proc,
// desktop files) is made valid UTF-8 where it enters, so everything after it
// — JSON replies and events, the popup link, the database — can trust it.

#include <string>
#include <string_view>

namespace lumivane {

// True when text is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text with every byte that does not begin a well-formed sequence
// replaced by U+FFFD. A sequence cut off by the end of the text (a name
// truncated to a fixed number of bytes) is dropped instead.
std::string SanitizeUtf8(std::string_view text);

// X11 STRING properties such as WM_CLASS are Latin-1 by convention, though
// many programs put UTF-8 there: valid UTF-8 stays as it is, anything else
// is read as Latin-1.
std::string Latin1OrUtf8ToUtf8(std::string_view text);

}  // namespace lumivane
