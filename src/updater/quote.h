#pragma once

#include <string>
#include <string_view>

namespace lumivane::updater {

// The text in double quotes with escapes, so that any bytes (a manifest body,
// a version) can go into an error message or a log line on one line:
// \" \\ \n \r \t, other control bytes and invalid UTF-8 as \xNN.
std::string QuoteText(std::string_view text);

}  // namespace lumivane::updater
