#include "notifier/line_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumivane::link {
namespace {

struct Collect {
  std::vector<std::string> lines;
  LineFn fn() {
    return [this](std::string_view l) { lines.emplace_back(l); };
  }
};

TEST(LineReader, SplitsJoinsAndDropsCarriageReturn) {
  Collect got;
  LineReader r;
  // One message across three reads, then two in one read, then a CR line.
  ASSERT_TRUE(r.Feed("{\"ev\":", got.fn()));
  ASSERT_TRUE(r.Feed("\"h", got.fn()));
  ASSERT_TRUE(r.Feed("b\"}\n", got.fn()));
  ASSERT_TRUE(r.Feed("{\"a\":1}\n{\"b\":2}\n", got.fn()));
  ASSERT_TRUE(r.Feed("{\"c\":3}\r\n\n  \n", got.fn()));
  ASSERT_TRUE(r.Feed("x\ry\r", got.fn()));
  ASSERT_TRUE(r.Feed("\n", got.fn()));
  EXPECT_EQ(got.lines, (std::vector<std::string>{"{\"ev\":\"hb\"}", "{\"a\":1}", "{\"b\":2}",
                                                 "{\"c\":3}", "", "  ", "x\ry"}));
}

TEST(LineReader, DeliversTheLastLineAtEndOfStream) {
  Collect got;
  LineReader r;
  ASSERT_TRUE(r.Feed("{\"a\":1}\n{\"b\"", got.fn()));
  r.Finish(got.fn());
  EXPECT_EQ(got.lines, (std::vector<std::string>{"{\"a\":1}", "{\"b\""}));
}

TEST(LineReader, LimitsLinesTo64KiB) {
  {
    Collect got;
    LineReader r;
    std::string max(LineReader::kMaxLineBytes, 'a');
    ASSERT_TRUE(r.Feed(max + "\r\n", got.fn()));
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].size(), LineReader::kMaxLineBytes);
  }
  {
    Collect got;
    LineReader r;
    std::string too_long(LineReader::kMaxLineBytes + 1, 'a');
    EXPECT_FALSE(r.Feed(too_long + "\n{}\n", got.fn()));
    EXPECT_TRUE(got.lines.empty());
    EXPECT_FALSE(r.Feed("{}\n", got.fn()));  // stays failed
  }
  {
    // Without a line feed in sight the error comes as soon as the limit is
    // passed, not when memory runs out.
    Collect got;
    LineReader r;
    std::string chunk(4096, 'a');
    Status st = Ok();
    for (int i = 0; i < 40 && st; ++i) st = r.Feed(chunk, got.fn());
    EXPECT_FALSE(st);
  }
}

TEST(HelperLineBuffer, TrimsSkipsAndKeepsPartialLines) {
  Collect got;
  HelperLineBuffer b;
  b.Feed("{\"op\":", got.fn());
  b.Feed("\"pi", got.fn());
  EXPECT_TRUE(got.lines.empty());
  b.Feed("ng\"}\n", got.fn());
  b.Feed(" \t{\"a\":1}\t \n\n   \n\t\n{\"b\":2}\n{\"c\"", got.fn());
  // A carriage return is not trimmed.
  b.Feed(":3}\r\n", got.fn());
  // Invalid UTF-8 is skipped; the line after it still arrives.
  b.Feed(std::string("{\"t\":\"\xC3\x28\"}\n{\"d\":4}\n"), got.fn());
  EXPECT_EQ(got.lines, (std::vector<std::string>{"{\"op\":\"ping\"}", "{\"a\":1}", "{\"b\":2}",
                                                 "{\"c\":3}\r", "{\"d\":4}"}));
  b.Feed("{\"partial\"", got.fn());
  EXPECT_GT(b.Buffered(), 0u);
  b.Clear();
  b.Feed(":1}\n", got.fn());
  EXPECT_EQ(got.lines.back(), ":1}");
}

TEST(Utf8, AcceptsValidAndRejectsMalformed) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("Thư giãn mắt 👁 目の休憩"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));          // cut short
  EXPECT_FALSE(IsValidUtf8("\xFF"));
}

}  // namespace
}  // namespace lumivane::link
