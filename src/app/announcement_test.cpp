#include "app/announcement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "common/log.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;

TEST(Announcement, KeepsOnlyTheKnownFields) {
  auto out = ParseAnnouncement(R"({
    "id": "summer-2027", "title": "New", "body": "Body", "ctaLabel": "Read", "ctaUrl": "https://lumivane.app/news",
    "extra": 1,
    "translations": {"ja-JP": {"title": "新着", "secret": true}, "en-US": {"body": "Body (en)"}}
  })");
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->dump(),
            R"({"id":"summer-2027","title":"New","body":"Body","ctaLabel":"Read","ctaUrl":"https://lumivane.app/news",)"
            R"("translations":{"ja-JP":{"title":"新着"},"en-US":{"body":"Body (en)"}}})");

  auto minimal = ParseAnnouncement(R"({"id": "a", "title": "Hi"})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->dump(), R"({"id":"a","title":"Hi","body":"","ctaLabel":"","ctaUrl":"","translations":{}})");
}

TEST(Announcement, RefusesWhatTheDashboardCannotShowSafely) {
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"not json", "not valid JSON"},
      {"[1]", "not a JSON object"},
      {R"({"title": "x"})", "id must be a non-empty string"},
      {R"({"id": "", "title": "x"})", "id must be a non-empty string"},
      {R"({"id": 7, "title": "x"})", "id must be a non-empty string"},
      {R"({"id": "a"})", "title and body are both empty"},
      {R"({"id": "a", "title": 5})", "title must be a string"},
      {R"({"id": "a", "title": "x", "ctaUrl": "javascript:alert(1)"})", "ctaUrl must be an http or https address"},
      {R"({"id": "a", "title": "x", "ctaUrl": "file:///etc/passwd"})", "ctaUrl must be an http or https address"},
      {R"({"id": "a", "title": "x", "translations": []})", "translations must be an object"},
      {R"({"id": "a", "title": "x", "translations": {"en-US": "hi"}})", "translations.en-US must be an object"},
      {R"({"id": "a", "title": "x", "translations": {"en-US": {"body": 1}}})", "translations.en-US.body must be a string"},
      {"{\"id\": \"a\", \"title\": \"\xff\"}", "not valid JSON"},
      {R"({"id": "a", "title": ")" + std::string(kAnnouncementMaxBytes, 'x') + "\"}", "file is too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    auto out = ParseAnnouncement(c.text);
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().message.find(c.want), std::string::npos) << out.error().message;
  }
}

class AnnouncementFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lv-announcement-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    previous_ = SetLogSinkForTest([this](std::string_view line) { logs_.emplace_back(line); });
  }
  void TearDown() override {
    SetLogSinkForTest(previous_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& text) { std::ofstream(dir_ / kAnnouncementFile, std::ios::binary) << text; }

  fs::path dir_;
  LogSink previous_;
  std::vector<std::string> logs_;
};

TEST_F(AnnouncementFile, AnswersTheFileOrNone) {
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  EXPECT_TRUE(CheckAnnouncement("").is_null());
  EXPECT_TRUE(logs_.empty()) << "no file is not worth a log line";

  Write(R"({"id": "welcome", "title": "Hello", "body": "World"})");
  auto shown = CheckAnnouncement(dir_.string());
  ASSERT_TRUE(shown.is_object());
  EXPECT_EQ(shown["id"], "welcome");
  EXPECT_EQ(shown["body"], "World");
  EXPECT_TRUE(logs_.empty());
}

TEST_F(AnnouncementFile, IgnoresAnInvalidFileWithALogLine) {
  Write(R"({"id": "x", "title": "Hi", "ctaUrl": "javascript:alert(1)"})");
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  ASSERT_EQ(logs_.size(), 1u);
  EXPECT_EQ(logs_[0], "[announcement] ignored announcement.json: ctaUrl must be an http or https address");

  fs::remove(dir_ / kAnnouncementFile);
  fs::create_directory(dir_ / kAnnouncementFile);
  EXPECT_TRUE(CheckAnnouncement(dir_.string()).is_null());
  ASSERT_EQ(logs_.size(), 2u);
  EXPECT_EQ(logs_[1], "[announcement] ignored announcement.json: not a regular file");
}

}  // namespace
}  // namespace lumivane::app
