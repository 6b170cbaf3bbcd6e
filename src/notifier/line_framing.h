#pragma once

// Cutting the popup link's byte stream into lines. The two ends read
// differently, and both readers live here so their rules sit side by side.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace lumivane::link {

using LineFn = std::function<void(std::string_view line)>;

// The main program's reader. Lines are at most kMaxLineBytes long (the line
// feed not counted); a carriage return right before the line feed is dropped.
// A longer line is an error that ends the connection.
class LineReader {
 public:
  static constexpr size_t kMaxLineBytes = 64 * 1024;

  // Appends bytes and calls on_line for every complete line, in order. After
  // an error the reader stays failed.
  Status Feed(std::string_view bytes, const LineFn& on_line);
  // End of stream: a last line without a line feed is still delivered.
  void Finish(const LineFn& on_line);

 private:
  std::string pending_;
  bool failed_ = false;
};

// The helper's reader: no length limit; each line is checked to be UTF-8
// (an invalid one is skipped), trimmed of spaces and tabs at both ends, and
// skipped when empty. A trailing incomplete line waits for the next bytes.
class HelperLineBuffer {
 public:
  void Feed(std::string_view bytes, const LineFn& on_line);
  void Clear() { buffer_.clear(); }
  size_t Buffered() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

// True when bytes form valid UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

}  // namespace lumivane::link
