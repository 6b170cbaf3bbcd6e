// The application classifier inside the program: the catalogue seeded at
// start-up, the observer bound to the database when the engine loads, the
// effective category of the status, the question and its stored answer.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "app/storage_session.h"
#include "common/test_support.h"
#include "engine/testing/fakes.h"
#include "learning/process_catalog.h"
#include "storage/apps_repo.h"
#include "storage/db.h"
#include "storage/migrations.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell that drops every call, so these tests watch the program through the engine's status, the
// log and the database instead of a window.
class NullContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string&, const std::string&) override {}
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override {}
};

// Every run of one test uses the same folder and the same clock, so a later run starts from what
// an earlier one stored, at the time the earlier one reached.
class ClassifierWiringTest : public ::testing::Test {
 protected:
  // One program run with a scripted tracker; ticks are driven by the test.
  void Run(const std::function<void(App&, engine::testing::FakeTracker&)>& during) {
    App::Options opts;
    opts.data_dir = dir_.string();
    auto tracker = std::make_unique<engine::testing::FakeTracker>();
    // The raw pointer is taken before the move hands the tracker to App. It is valid only while
    // app lives, so a callback must not keep the reference it is given.
    auto* t = tracker.get();
    App app(clock_, std::move(tracker), opts);
    NullContext ctx;
    app.startup(&ctx);
    during(app, *t);
    app.shutdown(&ctx);
  }

  // Minutes of 30-second ticks in the application the tracker shows.
  void Use(App& app, engine::testing::FakeTracker& t, const std::string& process,
           const std::string& name, int keys, int minutes) {
    t.state().process = process;
    t.state().app = name;
    // Fixed at "other", so a different category in the status must have come from the classifier
    // and not from the tracker.
    t.state().category = "other";
    t.state().keys = keys;
    // Two ticks make a minute: 12 minutes are 24 ticks. With 0 minutes only the tracker's state
    // changes and the caller ticks for itself.
    for (int i = 0; i < minutes * 2; ++i) {
      clock_.Advance(30s);
      app.healthService().TickForTest();
    }
  }

  // Opens the database file by itself, so it shows what was really written and not what a running
  // App holds in memory. A process without a row gives nullopt.
  std::optional<model::AppClassification> StoredClassification(const std::string& process) {
    auto db = storage::DB::Open((dir_ / "lumivane.db").string());
    EXPECT_TRUE(db);
    auto row = storage::LoadAppClassification(**db, process);
    EXPECT_TRUE(row);
    return row ? *row : std::nullopt;
  }

  lumivane::testing::TempDir tmp_{"lv-classify"};
  fs::path dir_ = tmp_.path() / "Lumivane";
  lumivane::testing::ScopedTimeZone tz_{"UTC"};
  // The database stamps its rows with the real time, so the clock starts there.
  FakeClock clock_{WallClock::now()};
};

TEST_F(ClassifierWiringTest, CatalogueIsSeededOnceAndNeverOverAnAnswer) {
  lumivane::testing::LogCapture logs;
  // Loaded here only to work out the expected entry count, so the log check below follows the
  // catalogue when it grows.
  const auto seed = learning::LoadSeedAppClassifications(learning::BuiltInProcessCatalog());
  ASSERT_TRUE(seed);
  Run([](App& app, engine::testing::FakeTracker&) {
    app.healthService().SubmitAppFeedback("dbeaver", "development", true);
  });
  EXPECT_TRUE(logs.Contains("Applied process catalog seed: version=linux-1 entries=" +
                            std::to_string(seed->entries.size())));
  EXPECT_EQ(StoredClassification("zoom")->Category, "meeting");

  // A fresh capture is needed because the first one already holds the seed line, which would hide
  // whether the second run seeded again.
  lumivane::testing::LogCapture second;
  Run([](App&, engine::testing::FakeTracker&) {});
  EXPECT_FALSE(second.Contains("Applied process catalog seed"));

  // A changed catalogue text is applied again, around the user's answer.
  auto db = storage::DB::Open((dir_ / "lumivane.db").string());
  ASSERT_TRUE(db);
  lumivane::testing::LogCapture third;
  // The version is still "linux-1", so it is the changed text that gets the catalogue applied.
  // Both dbeaver and newdb count towards entries=2, although the answered dbeaver row is kept.
  SeedProcessCatalog(**db,
                     R"({"version":"linux-1","categories":{"database":["dbeaver","newdb"]}})");
  EXPECT_TRUE(third.Contains("Applied process catalog seed: version=linux-1 entries=2"));
  // A catalogue without categories is refused with a log line, and the rows checked below are
  // still those of the seed before it.
  SeedProcessCatalog(**db, R"({"version":"linux-1","categories":{}})");
  EXPECT_TRUE(
      third.Contains("LoadSeedAppClassifications: invalid process catalog seed: empty categories"));
  db->reset();
  // The catalogue's "database" group is stored under the category "master_data".
  EXPECT_EQ(StoredClassification("newdb")->Category, "master_data");
  EXPECT_EQ(StoredClassification("dbeaver")->Source, "feedback");
  EXPECT_EQ(StoredClassification("dbeaver")->Category, "development");
}

TEST_F(ClassifierWiringTest, StatusCategoryComesFromTheClassifierFromTheFirstTick) {
  Run([&](App& app, engine::testing::FakeTracker& t) {
    struct Case {
      const char* process;
      const char* category;
    };
    // The tracker's own category is "other" for all of them.
    for (const Case& c : {Case{"DBeaver", "master_data"}, Case{"libreoffice-calc", "master_data"},
                          Case{"jetbrains-idea", "development"}, Case{"zoom", "meeting"},
                          Case{"unheard-of", "other"}}) {
      SCOPED_TRACE(c.process);
      // Zero minutes switches the application without ticking, so the single tick below is the
      // first one that sees it.
      Use(app, t, c.process, c.process, 0, 0);
      clock_.Advance(30s);
      app.healthService().TickForTest();
      EXPECT_EQ(app.healthService().GetStatus().AppCategory, c.category);
    }
    // Five minutes in a call hold reminders back like any meeting.
    Use(app, t, "zoom", "Zoom Meeting", 0, 6);
    // Six minutes are 12 ticks, enough to pass the five-minute mark.
    EXPECT_TRUE(app.healthService().DebugGateSnapshot().inMeeting);
    EXPECT_TRUE(app.healthService().DebugGateSnapshot().hardSuppress);
  });
}

TEST_F(ClassifierWiringTest, AnUnknownApplicationIsAskedAboutOnceAndTheAnswerSticks) {
  Run([&](App& app, engine::testing::FakeTracker& t) {
    Use(app, t, "frobnicator", "Frobnicator Pro", 40, 12);
    EXPECT_FALSE(app.healthService().GetStatus().PendingAppFeedback) << "asked only when it ends";
    // Moving to another application is what ends the 12-minute session, and only then is the
    // question raised.
    Use(app, t, "code", "Visual Studio Code", 60, 1);
    auto q = app.healthService().GetStatus().PendingAppFeedback;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->ProcessName, "frobnicator");
    EXPECT_EQ(q->DisplayName, "Frobnicator Pro");
    EXPECT_EQ(q->SuggestedCategory, "writing");  // steady typing, few clicks
    EXPECT_GE(q->UsedMinutes, 12);

    app.healthService().SubmitAppFeedback(q->ProcessName, "master_data", true);
    // Checked without a tick in between: the answer itself withdraws the question.
    EXPECT_FALSE(app.healthService().GetStatus().PendingAppFeedback);
    Use(app, t, "frobnicator", "Frobnicator Pro", 40, 1);
    EXPECT_EQ(app.healthService().GetStatus().AppCategory, "master_data");
    // Another long session raises no second question.
    Use(app, t, "frobnicator", "Frobnicator Pro", 40, 40);
    // Ends the 40-minute session, the moment a question would appear. Without this switch the
    // check below would pass even if the answer had been forgotten.
    Use(app, t, "code", "Visual Studio Code", 60, 1);
    EXPECT_FALSE(app.healthService().GetStatus().PendingAppFeedback);
  });
  EXPECT_EQ(StoredClassification("frobnicator")->Source, "feedback");
  EXPECT_EQ(StoredClassification("frobnicator")->Category, "master_data");

  // A new App with a new tracker, so the category can only come from the stored answer.
  Run([&](App& app, engine::testing::FakeTracker& t) {
    Use(app, t, "frobnicator", "Frobnicator Pro", 0, 1);
    EXPECT_EQ(app.healthService().GetStatus().AppCategory, "master_data");
  });
}

}  // namespace
}  // namespace lumivane::app
