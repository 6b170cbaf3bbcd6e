/*
 * Feeds literal bodies to ParseManifest and checks both outcomes: the fields of an accepted body,
 * and the wording of the error for a refused one. The error cases pin the prefix, the cause and
 * the quoted start of the body.
 */
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace lumivane::updater {
namespace {

TEST(Manifest, ReadsFieldsAfterAByteOrderMark) {
  auto m = ParseManifest(
      "\xEF\xBB\xBF{\"version\":\"v0.0.40\",\"url\":\"https://h/a.tar.gz\",\"notes\":\"Faster\","
      "\"sha256\":\"ab\",\"signature\":\"cd\",\"size\":12,\"extra\":[1]}");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version, "v0.0.40");
  EXPECT_EQ(m->url, "https://h/a.tar.gz");
  EXPECT_EQ(m->notes, "Faster");
  EXPECT_EQ(m->sha256, "ab");
  EXPECT_EQ(m->signature, "cd");
  EXPECT_EQ(m->size, 12);
  EXPECT_TRUE(m->Complete());

  // An absent size stays unset rather than becoming 0, and a body that parses can still be
  // incomplete: here the url is empty and the hash and signature are missing.
  auto partial = ParseManifest(R"({"version":"0.0.40","url":"","notes":"x"})");
  ASSERT_TRUE(partial);
  EXPECT_FALSE(partial->Complete());
  EXPECT_FALSE(partial->size.has_value());
}

TEST(Manifest, ErrorsQuoteTheFirst120BytesOfTheBody) {
  const std::string html = "<html>" + std::string(200, 'x') + "</html>";
  auto m = ParseManifest(html);
  ASSERT_FALSE(m);
  const std::string& e = m.error().message;
  EXPECT_EQ(e.rfind("parse manifest: ", 0), 0u) << e;
  // Of the 213 bytes in the body the error keeps 120: "<html>" takes 6, which leaves 114 of the x
  // characters.
  const std::string tail = " — body: \"<html>" + std::string(114, 'x') + "\"";
  ASSERT_GE(e.size(), tail.size());
  EXPECT_EQ(e.substr(e.size() - tail.size()), tail);

  struct Case {
    const char* body;
    const char* cause;
  };
  const Case cases[] = {
      {"[1,2]", "parse manifest: not a JSON object — body: \"[1,2]\""},
      {"{\"version\":40}",
       "parse manifest: field version must be a string — body: \"{\\\"version\\\":40}\""},
      {"{\"size\":-1}",
       "parse manifest: field size must be a whole number of bytes — body: \"{\\\"size\\\":-1}\""},
      {"\x01\xff", "parse manifest: "},
  };
  // rfind(cause, 0) matches only at position 0, so each cause is a required prefix of the message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = ParseManifest(c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message.rfind(c.cause, 0), 0u) << r.error().message;
  }
  // Bytes that are not text stay on one line, escaped.
  auto bin = ParseManifest(std::string("\x01\xff\n", 3));
  ASSERT_FALSE(bin);
  EXPECT_NE(bin.error().message.find("body: \"\\x01\\xff\\n\""), std::string::npos)
      << bin.error().message;
}

}  // namespace
}  // namespace lumivane::updater
