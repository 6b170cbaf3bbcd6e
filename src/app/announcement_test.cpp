/*
 * Checks the announcement rules at two levels. The first two tests hand text straight to
 * ParseAnnouncement and compare the record or the error; the fixture tests put real files in a
 * temporary folder and call CheckAnnouncement, with the log sink redirected so that silence can be
 * checked as well as the logged reason.
 */
#include "app/announcement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/log.h"
#include "common/test_support.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;

TEST(Announcement, KeepsOnlyTheKnownFields) {
  auto out = ParseAnnouncement(R"j({
    "id": "summer-2027", "title": "New", "body": "Body", "ctaLabel": "Read", "ctaUrl": "https://lumivane.app/news",
    "extra": 1,
    "translations": {"ja-JP": {"title": "新着", "secret": true}, "en-US": {"body": "Body (en)"}}
  })j");
  ASSERT_TRUE(out) << out.error().message;
  // Comparing the dumped text also pins the key order. The languages come out sorted, en-US before
  // ja-JP, although the input has them the other way round, because nlohmann::json keeps object
  // keys sorted.
  EXPECT_EQ(
      out->dump(),
      R"j({"id":"summer-2027","title":"New","body":"Body","ctaLabel":"Read","ctaUrl":"https://lumivane.app/news",)j"
      R"j("translations":{"en-US":{"body":"Body (en)"},"ja-JP":{"title":"新着"}}})j");

  // Absent texts come out as empty strings and absent translations as an empty object, so the
  // record has the same six keys either way.
  auto minimal = ParseAnnouncement(R"j({"id": "a", "title": "Hi"})j");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->dump(),
            R"j({"id":"a","title":"Hi","body":"","ctaLabel":"","ctaUrl":"","translations":{}})j");
}

TEST(Announcement, RefusesWhatTheDashboardCannotShowSafely) {
  struct Case {
    std::string text;
    std::string want;
  };
  // The \xff byte makes the text invalid UTF-8, which the JSON parser refuses. In the last case
  // the run of x alone is 65536 bytes, so the text around it takes it over the limit.
  const std::vector<Case> cases = {
      {"not json", "not valid JSON"},
      {"[1]", "not a JSON object"},
      {R"j({"title": "x"})j", "id must be a non-empty string"},
      {R"j({"id": "", "title": "x"})j", "id must be a non-empty string"},
      {R"j({"id": 7, "title": "x"})j", "id must be a non-empty string"},
      {R"j({"id": "a"})j", "title and body are both empty"},
      {R"j({"id": "a", "title": 5})j", "title must be a string"},
      {R"j({"id": "a", "title": "x", "ctaUrl": "javascript:alert(1)"})j",
       "ctaUrl must be an http or https address"},
      {R"j({"id": "a", "title": "x", "ctaUrl": "file:///etc/passwd"})j",
       "ctaUrl must be an http or https address"},
      {R"j({"id": "a", "title": "x", "translations": []})j", "translations must be an object"},
      {R"j({"id": "a", "title": "x", "translations": {"en-US": "hi"}})j",
       "translations.en-US must be an object"},
      {R"j({"id": "a", "title": "x", "translations": {"en-US": {"body": 1}}})j",
       "translations.en-US.body must be a string"},
      {"{\"id\": \"a\", \"title\": \"\xff\"}", "not valid JSON"},
      {std::string(R"j({"id": "a", "title": ")j") + std::string(kAnnouncementMaxBytes, 'x') + "\"}",
       "file is too large"},
  };
  for (const auto& c : cases) {
    // Cut to 80 bytes so that a failure in the oversized case does not print 64 KiB.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto out = ParseAnnouncement(c.text);
    ASSERT_FALSE(out);
    // A substring match, since a JSON syntax error carries the library's own wording after the
    // prefix.
    EXPECT_NE(out.error().message.find(c.want), std::string::npos) << out.error().message;
  }
}

class AnnouncementFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink captures this fixture, so TearDown has to put the previous one back before logs_ is
    // destroyed.
    previous_ = SetLogSinkForTest([this](std::string_view line) { logs_.emplace_back(line); });
  }
  void TearDown() override { SetLogSinkForTest(previous_); }
  void Write(const std::string& text) {
    std::ofstream(dir_ / kAnnouncementFile, std::ios::binary) << text;
  }

  // Must stay above dir_: members are initialised in declaration order, and dir_ takes its path
  // from tmp_.
  lumivane::testing::TempDir tmp_{"lv-announcement"};
  fs::path dir_ = tmp_.path();
  LogSink previous_;
  std::vector<std::string> logs_;
};

TEST_F(AnnouncementFile, AnswersTheFileOrNone) {
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  EXPECT_TRUE(CheckAnnouncement("").is_null());
  EXPECT_TRUE(logs_.empty()) << "no file is not worth a log line";

  Write(R"j({"id": "welcome", "title": "Hello", "body": "World"})j");
  auto shown = CheckAnnouncement(dir_.string());
  ASSERT_TRUE(shown.is_object());
  EXPECT_EQ(shown["id"], "welcome");
  EXPECT_EQ(shown["body"], "World");
  EXPECT_TRUE(logs_.empty());
}

TEST_F(AnnouncementFile, IgnoresAnInvalidFileWithALogLine) {
  Write(R"j({"id": "x", "title": "Hi", "ctaUrl": "javascript:alert(1)"})j");
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0],
            "[announcement] ignored announcement.json: ctaUrl must be an http or https address");

  // The file has to go first, as a directory cannot be created over it. A directory passes stat,
  // so this reaches the regular-file check. logs_ still holds the earlier line, hence index 1
  // below.
  fs::remove(dir_ / kAnnouncementFile);
  fs::create_directory(dir_ / kAnnouncementFile);
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[1], "[announcement] ignored announcement.json: not a regular file");
}

}  // namespace
}  // namespace lumivane::app
