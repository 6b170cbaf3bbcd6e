// The popup link's byte stream as either end reads it: the main program's
// LineReader and the helper's HelperLineBuffer cut it into lines, and every
// line goes through DecodePipeMsg.
//
// Input: one byte that picks how the stream is cut into reads, then the
// stream itself.
//
// Checked beyond "no crash":
// - how the bytes arrive in reads never changes the lines either end sees;
// - the main program's lines hold no line feed and respect the length limit;
//   the helper's lines are valid UTF-8, trimmed and not empty;
// - a message the main program accepts, the helper accepts as the same
//   message;
// - every accepted message encodes under both rules, and decodes back to
//   itself (kPresent) or to itself without its empty values (kOmitEmpty).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "notifier/line_framing.h"
#include "notifier/pipe_msg.h"

namespace {

using lumivane::link::DecodePipeMsg;
using lumivane::link::EncodePipeMsg;
using lumivane::link::EncodeRule;
using lumivane::link::HelperLineBuffer;
using lumivane::link::IsValidUtf8;
using lumivane::link::LineReader;
using lumivane::link::PipeMsg;

// Read sizes between 1 and 16 bytes from a small generator seeded by the
// input, so one input always splits the same way.
std::vector<std::string_view> Split(std::string_view bytes, uint8_t seed) {
  std::vector<std::string_view> reads;
  uint32_t state = seed * 2654435761u + 1;
  while (!bytes.empty()) {
    state = state * 1103515245u + 12345u;
    size_t n = 1 + (state >> 16) % 16;
    if (n > bytes.size()) n = bytes.size();
    reads.push_back(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  return reads;
}

struct MainLines {
  std::vector<std::string> lines;  // delivered while reading
  std::vector<std::string> last;   // delivered at the end of the stream
  bool failed = false;
};

MainLines ReadMain(const std::vector<std::string_view>& reads) {
  MainLines out;
  LineReader reader;
  for (auto r : reads) {
    if (!reader.Feed(r, [&](std::string_view l) { out.lines.emplace_back(l); })) {
      out.failed = true;
      break;
    }
  }
  if (!out.failed) reader.Finish([&](std::string_view l) { out.last.emplace_back(l); });
  return out;
}

std::vector<std::string> ReadHelper(const std::vector<std::string_view>& reads) {
  std::vector<std::string> lines;
  HelperLineBuffer buffer;
  for (auto r : reads) buffer.Feed(r, [&](std::string_view l) { lines.emplace_back(l); });
  return lines;
}

PipeMsg WithoutEmptyValues(PipeMsg m) {
  auto clear = [](auto& field, auto empty) {
    if (field && *field == empty) field.reset();
  };
  for (auto* s :
       {&m.id, &m.op, &m.ev, &m.mode, &m.type, &m.locale, &m.eyebrow, &m.title, &m.message,
        &m.primary, &m.secondary, &m.skip, &m.variant, &m.detail, &m.placement})
    clear(*s, std::string());
  clear(m.duration, 0);
  clear(m.code, 0);
  clear(m.sound, false);
  return m;
}

void CheckMessage(const PipeMsg& msg) {
  auto present = EncodePipeMsg(msg, EncodeRule::kPresent);
  FUZZ_CHECK(present);
  auto again = DecodePipeMsg(*present);
  FUZZ_CHECK(again && *again == msg);

  auto omitted = EncodePipeMsg(msg, EncodeRule::kOmitEmpty);
  FUZZ_CHECK(omitted);
  auto sparse = DecodePipeMsg(*omitted);
  FUZZ_CHECK(sparse && *sparse == WithoutEmptyValues(msg));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::vector<std::string_view> whole{stream};
  const auto reads = Split(stream, seed);

  // The main program's end.
  const MainLines main_whole = ReadMain(whole);
  const MainLines main_split = ReadMain(reads);
  FUZZ_CHECK(main_whole.lines == main_split.lines);
  FUZZ_CHECK(main_whole.last == main_split.last);
  FUZZ_CHECK(main_whole.failed == main_split.failed);

  // The helper's end.
  const auto helper_whole = ReadHelper(whole);
  FUZZ_CHECK(helper_whole == ReadHelper(reads));
  for (const auto& l : helper_whole) {
    FUZZ_CHECK(!l.empty() && IsValidUtf8(l));
    FUZZ_CHECK(l.find('\n') == std::string::npos);
    FUZZ_CHECK(l.front() != ' ' && l.front() != '\t' && l.back() != ' ' && l.back() != '\t');
    if (auto msg = DecodePipeMsg(l)) CheckMessage(*msg);
  }

  for (const auto* list : {&main_whole.lines, &main_whole.last}) {
    for (const auto& l : *list) {
      FUZZ_CHECK(l.size() <= LineReader::kMaxLineBytes);
      FUZZ_CHECK(l.find('\n') == std::string::npos);
      auto msg = DecodePipeMsg(l);
      if (!msg) {
        FUZZ_CHECK(!msg.error().message.empty());
        continue;
      }
      CheckMessage(*msg);
      // The same line reaching the helper.
      std::vector<std::string> seen;
      HelperLineBuffer helper;
      helper.Feed(l + "\n", [&](std::string_view h) { seen.emplace_back(h); });
      FUZZ_CHECK(seen.size() == 1);
      auto there = DecodePipeMsg(seen[0]);
      FUZZ_CHECK(there && *there == *msg);
    }
  }
  return 0;
}
