/*
 * Pins the thresholds and the precedence of the classification tables, then the clean-up of names
 * and the display texts. The two table tests run rows of rates through Classify or
 * classifyByBehavior and hand the result to one shared check. Expected sources are written as
 * literal text, so a changed constant shows up as a failure.
 */
#include "learning/app_classifier.h"

#include <gtest/gtest.h>

namespace lumivane::learning {
namespace {

struct ClassCase {
  const char* name;
  const char* title;
  double keys, clicks, session;
  const char* category;
  double confidence;
  const char* source;
};

// Confidence is compared with a tolerance of a few units in the last place, category and source
// exactly.
void ExpectClass(const ClassCase& c, const Classification& got) {
  EXPECT_EQ(got.Category, c.category);
  EXPECT_DOUBLE_EQ(got.Confidence, c.confidence);
  EXPECT_EQ(got.Source, c.source);
}

TEST(Classify, TitleCategoryFirstThenBehaviour) {
  // Rates are chosen around the limits: 40 keys with 12 clicks is office data entry at 0.8, but 80
  // keys misses its upper bound. The design row uses high rates to show that they don't matter
  // there.
  const ClassCase cases[] = {
      {"coding", "coding", 0, 0, 0, "development", 0.9, "title"},
      {"design", "design", 100, 100, 60, "design", 0.9, "title"},
      {"office data entry", "office", 40, 12, 1, "master_data", 0.8, "title"},
      {"office keys at 80 is not data entry", "office", 80, 12, 1, "master_data", 0.7, "title"},
      {"office writing", "office", 60, 5, 1, "writing", 0.78, "title"},
      {"office writing needs fewer than 10 clicks", "office", 60, 10, 1, "master_data", 0.7,
       "title"},
      {"office otherwise", "office", 5, 5, 1, "master_data", 0.7, "title"},
      {"browser writing", "browser", 50, 30, 1, "writing", 0.65, "title"},
      {"browser forms", "browser", 20, 15, 1, "master_data", 0.62, "title"},
      {"browser reading", "browser", 9, 15, 1, "reading", 0.75, "title"},
      {"communication", "communication", 0, 0, 0, "communication", 0.9, "title"},
      {"other goes to behaviour", "other", 40, 5, 10, "writing", 0.65, "rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectClass(c, Classify(c.title, c.keys, c.clicks, c.session));
  }
}

TEST(Classify, BehaviourRowsInOrderWithTheirEdges) {
  // Neighbouring rows sit on either side of an edge. With 55 keys, 17 clicks give development; 18
  // clicks fail that row and, with 10 minutes, reach data entry. At 5 keys, 5 clicks and 3 minutes
  // nothing fits, because the communication row needs more than 5 of either.
  const ClassCase cases[] = {
      {"fast typing", "", 55, 17, 0, "development", 0.72, "rule"},
      {"fast typing with many clicks is not development", "", 55, 18, 10, "master_data", 0.68,
       "rule"},
      {"data entry needs 10-minute sessions", "", 30, 12, 9.9, "communication", 0.55, "rule"},
      {"data entry", "", 10, 12, 10, "master_data", 0.68, "rule"},
      {"writing", "", 40, 5, 10, "writing", 0.65, "rule"},
      {"writing needs 8-minute sessions", "", 40, 5, 7, "communication", 0.55, "rule"},
      {"design", "", 29, 25, 0, "design", 0.63, "rule"},
      {"meeting", "", 2, 3, 25, "meeting", 0.6, "rule"},
      {"reading", "", 14, 11, 5, "reading", 0.58, "rule"},
      {"short chat", "", 6, 0, 4, "communication", 0.55, "rule"},
      {"nothing matches", "", 5, 5, 3, "other", 0, "rule"},
      {"long idle-ish session", "", 20, 0, 30, "other", 0, "rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectClass(c, classifyByBehavior(c.keys, c.clicks, c.session));
  }
}

TEST(Normalise, ProcessNamesAndTitleCategories) {
  EXPECT_EQ(normalizeProcessName("  /usr/bin/Foo \n"), "foo");
  EXPECT_EQ(normalizeProcessName("Google-chrome"), "google-chrome");
  EXPECT_EQ(normalizeProcessName("Beekeeper Studio"), "beekeeper studio");
  // Own processes are recognised whatever their case and, in the next check, behind a path.
  EXPECT_EQ(normalizeProcessName("Lumivane-notify"), "");
  EXPECT_EQ(normalizeProcessName("/opt/x/lumivane"), "");
  EXPECT_EQ(normalizeProcessName("   "), "");
  EXPECT_EQ(normalizeTitleCategory(" Browser "), "browser");
  EXPECT_EQ(normalizeTitleCategory(""), "other");
  EXPECT_EQ(normalizeTitleCategory("UNKNOWN"), "other");
}

TEST(Names, CategoriesLabelsAndProcessFallback) {
  EXPECT_EQ(DisplayName("master_data"), "Nhập liệu");
  EXPECT_EQ(DisplayName("reading"), "Đọc / Duyệt web");
  EXPECT_EQ(DisplayName("other"), "Khác");
  EXPECT_EQ(DisplayName("anything"), "Khác");
  EXPECT_EQ(FeedbackLabel("other"), "chưa rõ nhóm");
  EXPECT_EQ(FeedbackLabel("meeting"), "Cuộc họp");
  // Only the exact key "other" gets the question wording; an unknown key falls back to the display
  // name.
  EXPECT_EQ(FeedbackLabel("anything"), "Khác");
  EXPECT_EQ(displayNameFromProcess("chrome.exe"), "Chrome");
  EXPECT_EQ(displayNameFromProcess("tool.EXE"), "Tool");
  // The lower-case suffix is tried first, when the name still ends in ".EXE", so the inner ".exe"
  // is left in place.
  EXPECT_EQ(displayNameFromProcess("tool.exe.EXE"), "Tool.exe");
  EXPECT_EQ(displayNameFromProcess("gimp"), "Gimp");
  EXPECT_EQ(displayNameFromProcess(""), "");
}

}  // namespace
}  // namespace lumivane::learning
