/*
 * Checks that text with bad bytes becomes valid UTF-8, both directly and on its way into JSON. A
 * table drives SanitizeUtf8, and IsValidUtf8 is checked against the same inputs and outputs.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace lumivane {
namespace {

TEST(Utf8, SanitizeKeepsValidTextAndReplacesTheRest) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // A bad lead byte is replaced alone and scanning resumes at the next byte, so a rejected
  // three-byte surrogate yields three U+FFFD.
  const Case cases[] = {
      {"ascii", "code", "code"},
      {"two, three and four bytes", "Caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80",
       "Caf\xC3\xA9 \xE6\x96\x87 \xF0\x9F\x98\x80"},
      {"latin-1 byte", "Caf\xE9!", "Caf\xEF\xBF\xBD!"},
      {"stray continuation", "a\x80z", "a\xEF\xBF\xBDz"},
      {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx"},
      // /proc/PID/comm keeps 15 bytes and may cut a character in two.
      {"cut at the end", "libreoffice-\xE6\x96", "libreoffice-"},
      {"cut before the end", "\xE6\x96z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = SanitizeUtf8(c.in);
    EXPECT_EQ(out, c.want);
    EXPECT_TRUE(IsValidUtf8(out));
    // An input is valid exactly when sanitizing leaves it unchanged.
    EXPECT_EQ(IsValidUtf8(c.in), c.in == c.want);
  }
}

TEST(Utf8, X11StringsAreLatin1UnlessTheyAreUtf8) {
  EXPECT_EQ(Latin1OrUtf8ToUtf8("Caf\xE9"), "Caf\xC3\xA9");
  EXPECT_EQ(Latin1OrUtf8ToUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  // 0xFF splits into 0xC0 | 3 and 0x80 | 0x3F, giving C3 BF.
  EXPECT_EQ(Latin1OrUtf8ToUtf8("\xFF\xFE"), "\xC3\xBF\xC3\xBE");
}

TEST(JsonText, BadBytesNeverStopTheReply) {
  nlohmann::ordered_json j{{"activeApp", "Caf\xE9"}, {"ok", true}};
  // A plain dump throws on the lone E9 byte; ToJsonText must replace it.
  EXPECT_THROW((void)j.dump(), nlohmann::json::exception);
  EXPECT_EQ(ToJsonText(j), "{\"activeApp\":\"Caf\xEF\xBF\xBD\",\"ok\":true}");
}

}  // namespace
}  // namespace lumivane
