#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// Writes one line to standard error, prefixed with the local date and time
// ("2026/12/15 09:30:00 "). Thread-safe; lines never interleave. Repeated
// lines are rate-limited (see LogLimiter): Log's lines count as repeats when
// their text is the same, Logf's when their format is.
void Log(std::string_view line);

// printf-style convenience: Logf("DB migrate: %s", err.c_str()).
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps one source of lines from flooding the log: per key, the first
// `burst` lines of a window are written; the rest are counted, and once the
// window is over one summary line says how many were left out. Keys are
// forgotten when their window is over and nothing was left out; beyond
// `max_keys` live keys, new keys are not limited. Not thread-safe (Log holds
// its lock around it).
class LogLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit LogLimiter(int burst = 10, std::chrono::seconds window = std::chrono::minutes(1),
                      size_t max_keys = 512)
      : burst_(burst), window_(window), max_keys_(max_keys) {}

  // Whether a line with this key may be written at `now`. Summaries of
  // windows that are over are appended to `summaries` (to be written first).
  bool Admit(std::string_view key, TimePoint now, std::vector<std::string>* summaries);

 private:
  struct Window {
    TimePoint start;
    int written = 0;
    long long left_out = 0;
  };
  void Flush(TimePoint now, std::vector<std::string>* summaries);

  int burst_;
  std::chrono::seconds window_;
  size_t max_keys_;
  std::map<std::string, Window, std::less<>> windows_;
  TimePoint next_flush_{};
};

// Tests capture log lines (without the time prefix). Pass nullptr to restore
// the standard-error sink. Returns the previous sink. The rate limit starts
// afresh.
using LogSink = std::function<void(std::string_view)>;
LogSink SetLogSinkForTest(LogSink sink);

// printf into a std::string.
std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace lumivane
