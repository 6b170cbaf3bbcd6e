/*
 * Formats log lines, passes them through a limiter keyed by text or format, and writes what is
 * admitted to standard error or to a test's sink. Log and Logf meet in LogKeyed, which holds one
 * mutex over the limiter, the sink and the write, so a summary comes out ahead of the line that
 * triggered it. The mutex is not recursive, so a sink must not log.
 */
#include "common/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace lumivane {
namespace {

std::mutex& LogMutex() {
  static std::mutex mu;
  return mu;
}

LogSink& Sink() {
  static LogSink sink;
  return sink;
}

LogLimiter& Limiter() {
  static LogLimiter limiter;
  return limiter;
}

// Whether a test's capture sink is rate-limited too.
bool& SinkLimited() {
  static bool limited = false;
  return limited;
}

void WriteLocked(std::string_view line) {
  if (Sink()) {
    Sink()(line);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &tm);
  std::string out;
  // Twenty characters of time stamp and one newline.
  out.reserve(line.size() + 21);
  out.append(stamp).append(line);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
}

void LogKeyed(std::string_view key, std::string_view line) {
  std::lock_guard lock(LogMutex());
  if (Sink() && !SinkLimited()) {
    Sink()(line);
    return;
  }
  std::vector<std::string> summaries;
  const bool admitted = Limiter().Admit(key, std::chrono::steady_clock::now(), &summaries);
  for (const auto& s : summaries) WriteLocked(s);
  if (admitted) WriteLocked(line);
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  // vsnprintf uses up the list it is given, so the first try works on a copy and args stays whole
  // for the second. A length of 511 still fits beside its terminator; 512 needs the larger string.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(n);
  return out;
}

}  // namespace

void Log(std::string_view line) { LogKeyed(line, line); }

void Logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  LogKeyed(format, line);
}

bool LogLimiter::Admit(std::string_view key, TimePoint now, std::vector<std::string>* summaries) {
  if (now >= next_flush_) Flush(now, summaries);
  auto it = windows_.find(key);
  if (it == windows_.end()) {
    if (windows_.size() >= max_keys_) return true;
    it = windows_.emplace(std::string(key), Window{now}).first;
  } else if (now - it->second.start >= window_ && it->second.left_out == 0) {
    // An expired window that left lines out was already summarised and restarted by Flush above,
    // so only quiet ones restart here, with a full burst.
    it->second = Window{now};
  }
  Window& w = it->second;
  if (w.written < burst_) {
    ++w.written;
    return true;
  }
  ++w.left_out;
  next_flush_ = std::min(next_flush_, w.start + window_);
  return false;
}

void LogLimiter::Flush(TimePoint now, std::vector<std::string>* summaries) {
  // Worked out anew from the windows that stay; max means no summary is due, and Admit lowers it
  // at the next line left out.
  next_flush_ = TimePoint::max();
  for (auto it = windows_.begin(); it != windows_.end();) {
    Window& w = it->second;
    if (now - w.start < window_) {
      if (w.left_out > 0) next_flush_ = std::min(next_flush_, w.start + window_);
      ++it;
      continue;
    }
    if (w.left_out == 0) {
      it = windows_.erase(it);
      continue;
    }
    constexpr size_t kShown = 80;
    const std::string shown =
        it->first.size() > kShown ? it->first.substr(0, kShown) + "…" : it->first;
    summaries->push_back(StrFormat("[log] %lld more lines like \"%s\" left out in %lld s",
                                   w.left_out, shown.c_str(),
                                   static_cast<long long>(window_.count())));
    // The flood may go on: a new window, this time without its burst.
    w = Window{now};
    // With a burst of 10, written starts at 10, so lines in the new window are only counted. If
    // none come, left_out stays 0 and the key starts afresh after the window.
    w.written = burst_;
    ++it;
  }
}

std::string StrFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = VFormat(format, args);
  va_end(args);
  return s;
}

LogSink SetLogSinkForTest(LogSink sink) {
  std::lock_guard lock(LogMutex());
  LogSink old = std::move(Sink());
  Sink() = std::move(sink);
  // Installing a sink clears the flag, so RateLimitLogCaptureForTest has to come after this call.
  SinkLimited() = false;
  Limiter() = LogLimiter();
  return old;
}

void RateLimitLogCaptureForTest() {
  std::lock_guard lock(LogMutex());
  SinkLimited() = true;
}

}  // namespace lumivane
