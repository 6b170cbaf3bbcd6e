#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumivane {

// Writes one line to standard error, prefixed with the local date and time
// ("2026/12/15 09:30:00 "). Thread-safe; lines never interleave.
void Log(std::string_view line);

// printf-style convenience: Logf("DB migrate: %s", err.c_str()).
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests capture log lines (without the time prefix). Pass nullptr to restore
// the standard-error sink. Returns the previous sink.
using LogSink = std::function<void(std::string_view)>;
LogSink SetLogSinkForTest(LogSink sink);

// printf into a std::string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumivane
