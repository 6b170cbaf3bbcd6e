/*
 * Two stateful readers turn arbitrary chunks of bytes into whole lines and hand them to a
 * callback, keeping an unfinished tail between calls. The first enforces a size limit and stays
 * failed once it is exceeded; the second filters lines through the UTF-8 check and trims them.
 */
#include "notifier/line_framing.h"

namespace lumivane::link {

Status LineReader::Feed(std::string_view bytes, const LineFn& on_line) {
  if (failed_) return Error{"line too long"};
  size_t start = 0;
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) {
      pending_.append(bytes.substr(start));
      break;
    }
    pending_.append(bytes.substr(start, nl - start));
    start = nl + 1;
    // Checked on the joined line, so a carriage return that came in an earlier chunk is dropped
    // too. It goes before the size check: 65,536 bytes plus a carriage return still fit.
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    if (pending_.size() > kMaxLineBytes) {
      failed_ = true;
      return Error{"line too long"};
    }
    std::string line = std::move(pending_);
    pending_.clear();
    on_line(line);
  }
  // A carriage return may still be stripped, so allow one byte of slack.
  if (pending_.size() > kMaxLineBytes + 1) {
    failed_ = true;
    return Error{"line too long"};
  }
  return Ok();
}

void LineReader::Finish(const LineFn& on_line) {
  if (failed_ || pending_.empty()) return;
  if (pending_.back() == '\r') pending_.pop_back();
  std::string line = std::move(pending_);
  pending_.clear();
  // Feed lets one extra byte wait in case it is a carriage return; if it was not, the line is too
  // long and is dropped here without an error.
  if (line.size() <= kMaxLineBytes) on_line(line);
}

void HelperLineBuffer::Feed(std::string_view bytes, const LineFn& on_line) {
  buffer_.append(bytes);
  size_t start = 0;
  for (;;) {
    size_t nl = buffer_.find('\n', start);
    if (nl == std::string::npos) break;
    // The view points into buffer_, so the callback must copy what it keeps and must not call Feed
    // or Clear on this reader.
    std::string_view line(buffer_.data() + start, nl - start);
    start = nl + 1;
    if (!IsValidUtf8(line)) continue;
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    size_t e = line.find_last_not_of(" \t");
    on_line(line.substr(b, e - b + 1));
  }
  buffer_.erase(0, start);
}

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    unsigned cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects values that have a shorter encoding, surrogates and anything past the Unicode range.
    // For example, C0 AF decodes to 0x2F, which is below 0x80 and so needed only one byte.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace lumivane::link
