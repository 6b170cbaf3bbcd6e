/*
 * Pins the popup link's JSON line codec and the request id generator with gtest. Encoding tests
 * compare exact text, which fixes both the key order and the empty values each rule drops;
 * decoding tests compare the decoded values or check that a line is refused. A round trip then
 * joins the two halves. The tests share no state.
 */
#include "notifier/pipe_msg.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace lumivane::link {
namespace {

TEST(PipeMsgEncode, MainProgramOmitsEmptyZeroAndFalse) {
  struct Case {
    const char* name;
    PipeMsg msg;
    const char* want;
  };
  PipeMsg full;
  full.id = "a";
  full.op = "show";
  full.mode = "alert";
  full.type = "eye";
  full.title = "T";
  full.duration = 90;
  full.sound = true;
  full.placement = "default";
  // Title, duration and code are present but empty, so this rule drops them; sound is empty too,
  // yet goes out as false.
  PipeMsg empties;
  empties.id = "b";
  empties.op = "show";
  empties.title = "";
  empties.duration = 0;
  empties.sound = false;
  empties.code = 0;
  PipeMsg negative;
  negative.duration = -5;
  const Case cases[] = {
      {"full", full,
       R"({"id":"a","op":"show","mode":"alert","type":"eye","title":"T","duration":90,)"
       R"("sound":true,"placement":"default"})"},
      {"empties (an explicit sound off is kept)", empties,
       R"({"id":"b","op":"show","sound":false})"},
      {"nothing", PipeMsg{}, "{}"},
      {"negative number is non-zero", negative, R"({"duration":-5})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = EncodePipeMsg(c.msg, EncodeRule::kOmitEmpty);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PipeMsgEncode, HelperWritesEveryPresentValue) {
  PipeMsg result;
  result.id = "x";
  result.ev = "result";
  result.code = 0;
  EXPECT_EQ(*EncodePipeMsg(result, EncodeRule::kPresent), R"({"id":"x","ev":"result","code":0})");
  // The main program's rule would drop code 0.
  EXPECT_EQ(*EncodePipeMsg(result, EncodeRule::kOmitEmpty), R"({"id":"x","ev":"result"})");

  auto line = EncodePipeLine(PipeMsg{.ev = "hb"}, EncodeRule::kPresent);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "{\"ev\":\"hb\"}\n");
}

TEST(PipeMsgEncode, LineFeedsEscapedBadBytesReplacedOverlongRefused) {
  PipeMsg m;
  m.message = "two\nlines";
  // The line feed inside the message goes out as backslash and n, so the first raw one is the
  // closing byte and a reader splitting on line feeds gets the message whole.
  auto line = EncodePipeLine(m, EncodeRule::kOmitEmpty);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\n'), line->size() - 1);

  // A bad byte never stops a card: it shows as U+FFFD.
  m.message = std::string("bad \xC3\x28");
  // Byte C3 opens a two-byte UTF-8 sequence that 28, a plain parenthesis, cannot continue; only C3
  // is replaced and the parenthesis stays.
  auto replaced = EncodePipeMsg(m, EncodeRule::kOmitEmpty);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(*replaced, "{\"message\":\"bad \xEF\xBF\xBD(\"}");

  // Key, quotes and braces add 14 bytes, so the line would be 65550 bytes long.
  m.message = std::string(64 * 1024, 'x');
  auto overlong = EncodePipeMsg(m, EncodeRule::kOmitEmpty);
  ASSERT_FALSE(overlong);
  EXPECT_NE(overlong.error().message.find("over the line limit"), std::string::npos);
}

TEST(PipeMsgDecode, AcceptsValidShapes) {
  // The ev key stands last here, though the encoder writes it third: decoding finds keys by name,
  // in any order.
  auto full = DecodePipeMsg(
      R"({"id":"1","op":"show","mode":"countdown","type":"eye","locale":"en-US","eyebrow":"E",)"
      R"("title":"T","message":"M","primary":"P","secondary":"S","skip":"K","duration":20,)"
      R"("sound":true,"variant":"warning","detail":"D","placement":"elevated","code":2,)"
      R"("ev":"result"})");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(full->id, "1");
  EXPECT_EQ(full->skip, "K");
  EXPECT_EQ(full->duration, 20);
  EXPECT_EQ(full->sound, true);
  EXPECT_EQ(full->code, 2);
  EXPECT_EQ(full->placement, "elevated");

  struct Case {
    const char* line;
    PipeMsg want;
  };
  const Case cases[] = {
      {"{}", PipeMsg{}},
      {R"({"ev":"hb","future":{"x":[1,2]},"another":3})", PipeMsg{.ev = "hb"}},
      {R"({"id":null,"ev":"pong"})", PipeMsg{.ev = "pong"}},
      {R"({"code":-1})", PipeMsg{.code = -1}},
      {"  {\"ev\":\"hb\"}\r", PipeMsg{.ev = "hb"}},  // trailing white space is valid JSON
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = DecodePipeMsg(c.line);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(PipeMsgDecode, RejectsWrongTypesAndNonObjects) {
  // 1.5 is no integer and 99999999999 is above the int maximum of 2147483647, so both are refused
  // rather than cut to fit; 1 is likewise not taken for true.
  const char* bad[] = {
      "",
      "   ",
      "[]",
      "\"show\"",
      "42",
      "{\"op\":\"show\"",
      R"({"id":5,"op":"show"})",
      R"({"duration":"20"})",
      R"({"duration":1.5})",
      R"({"duration":99999999999})",
      R"({"sound":"true"})",
      R"({"sound":1})",
      R"({"code":true})",
      R"({"title":["a"]})",
      R"({"ev":{"x":1}})",
      "{\"ev\":\"hb\"} {\"ev\":\"hb\"}",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(DecodePipeMsg(line));
  }
  auto err = DecodePipeMsg(R"({"duration":"20"})");
  EXPECT_EQ(err.error().message, "key \"duration\" is not a integer");
}

TEST(PipeMsgDecode, RejectsANulByteAnywhere) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after each NUL, where a plain literal would end. The first line
  // is a valid message up to its NUL, so only the explicit NUL check refuses it.
  const std::string bad[] = {
      "{\"ev\":\"result\",\"code\":0}\0"s,
      "{\"ev\":\"hb\"}\0\x12,\xff\xff\"junk"s,
      "{\"ev\":\"h\0b\"}"s,
      "\0"s,
  };
  for (const auto& line : bad) {
    SCOPED_TRACE(::testing::PrintToString(line));
    EXPECT_FALSE(DecodePipeMsg(line));
  }
}

TEST(PipeMsgDecode, RoundTripsBothRules) {
  PipeMsg m;
  m.id = NewRequestId();
  m.op = "show";
  m.title = "Nghỉ mắt 👁";
  m.duration = 45;
  m.sound = true;
  // The values set are all non-empty, so kOmitEmpty drops nothing; a duration of 0 would come back
  // absent and fail the comparison.
  for (auto rule : {EncodeRule::kOmitEmpty, EncodeRule::kPresent}) {
    auto enc = EncodePipeMsg(m, rule);
    ASSERT_TRUE(enc);
    auto dec = DecodePipeMsg(*enc);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, m);
  }
}

TEST(RequestId, IsCanonicalVersion4AndFresh) {
  // The 4 is the version digit; the two fixed top bits of byte 8 leave 8, 9, a or b for the digit
  // after the third hyphen.
  std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = NewRequestId();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace lumivane::link
