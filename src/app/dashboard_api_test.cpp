/*
 * Tests the dashboard operations against a real App started in a temporary home folder, with a
 * fake clock and a stub tracker. Some tests call the API object directly; others go through the
 * host with JSON text, which also covers parsing and argument checks. By default the app runs
 * without a database; tests that need one restart it over a data folder and may look at the file
 * through their own SQLite connection. The shell is replaced by a context that counts status
 * events.
 */
#include "app/dashboard_api.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/app_host.h"
#include "common/test_support.h"
#include "storage/db.h"
#include "storage/migrations.h"
#include "storage/settings_repo.h"
#include "storage/testing/history_fixture.h"

namespace lumivane::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A shell that does nothing except count "health:status" events, which lets a test see that a
// change was announced. The counter is atomic because the engine's loop can emit while the test
// thread reads it.
class CountingContext final : public platform::ShellContext {
 public:
  void EmitEvent(const std::string& name, const std::string&) override {
    if (name == "health:status") ++statuses;
  }
  void ShowWindow() override {}
  void HideWindow() override {}
  void UnminimiseWindow() override {}
  void ExecJS(const std::string&) override {}
  void Quit() override {}
  std::atomic<int> statuses{0};
};

// Starts an app for each test and stops it afterwards. Members are destroyed in reverse order, so
// the temporary folder, the clock and the context, declared first, outlive the app that uses them;
// home_ also needs tmp_ to exist before it.
class DashboardAPITest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string straight away, because the pointer from getenv may not survive the
    // setenv below.
    if (const char* h = getenv("HOME")) old_home_ = h;
    setenv("HOME", home_.c_str(), 1);
    // With this variable unset, the configuration folder falls back to .config under the temporary
    // HOME, so the tests leave the real user's startup entries alone.
    unsetenv("XDG_CONFIG_HOME");
    // The default options name no data folder, so the app runs without storage until
    // RestartWithData is used.
    app_ = std::make_unique<App>(clock_, std::make_unique<engine::StubTracker>(), App::Options{});
    host_ = std::make_unique<AppHost>(*app_);
    app_->startup(&ctx_);
  }
  void TearDown() override {
    // Stops the app while HOME still points at the temporary folder, so that anything done at
    // shutdown stays inside it.
    Stop();
    setenv("HOME", old_home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  DashboardAPI& api() { return host_->api(); }
  // Can be called twice: the second call finds no app and returns, which lets a test stop early
  // and TearDown still run. The host refers to the app, so it goes first.
  void Stop() {
    if (!app_) return;
    app_->shutdown(&ctx_);
    host_.reset();
    app_.reset();
  }
  // Starts the program again over the database folder `data`.
  void RestartWithData(const fs::path& data) {
    // The old app must be gone before a new one opens the same folder. The clock and the context
    // are kept, so the status count runs on across restarts.
    Stop();
    App::Options options;
    options.data_dir = data.string();
    app_ = std::make_unique<App>(clock_, std::make_unique<engine::StubTracker>(), options);
    host_ = std::make_unique<AppHost>(*app_);
    app_->startup(&ctx_);
  }

  lumivane::testing::TempDir tmp_{"lv-api"};
  fs::path home_ = tmp_.path();
  FakeClock clock_;
  CountingContext ctx_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AppHost> host_;
  std::string old_home_;
};

TEST_F(DashboardAPITest, UpdateSettingsTrimsLanguageAndAppliesEverywhere) {
  nlohmann::json req = {
      {"sittingEnabled", true},       {"eyeEnabled", false},     {"stressEnabled", true},
      {"waterEnabled", true},         {"morningEnabled", true},  {"soundEnabled", true},
      {"notificationsEnabled", true}, {"startupEnabled", false}, {"language", "  en-US  "}};
  const int before = ctx_.statuses;
  auto out = api().UpdateSettings(req);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ((*out)["language"], "en-US");
  EXPECT_EQ((*out)["eyeEnabled"], false);
  EXPECT_EQ(app_->healthService().Language(), "en-US");
  // Compared with "greater than" because the running loop may add status events of its own.
  EXPECT_GT(ctx_.statuses, before);

  // The empty language takes the other path, the fallback to the default.
  req["language"] = "";
  out = api().UpdateSettings(req);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["language"], "vi-VN");
}

TEST_F(DashboardAPITest, UpdateSettingsStartupFailureChangesNothing) {
  // A plain file stands where the configuration folder should be, so creating a folder beneath it
  // fails. Unlike removed permissions, this also works when the tests run as root.
  const fs::path blocked = home_ / "blocked";
  std::ofstream(blocked) << "x";
  setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
  // Starts from the current settings, so the request differs in just the two fields set below.
  nlohmann::json req = ToJson(app_->currentSettings());
  req["startupEnabled"] = true;
  req["sittingEnabled"] = false;
  auto out = api().UpdateSettings(req);
  ASSERT_FALSE(out);
  EXPECT_NE(out.error().message.find("create LaunchAgents directory"), std::string::npos);
  // The request also switched sitting off. Seeing it still on shows that the startup failure
  // stopped the call before anything was applied.
  EXPECT_TRUE(std::get<0>(app_->healthService().ModuleSettings())) << "modules unchanged";

  // The same request goes through once the obstacle is out of the way, so the failure came from
  // the folder and not from the request.
  unsetenv("XDG_CONFIG_HOME");
  out = api().UpdateSettings(req);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ((*out)["startupEnabled"], true);
  EXPECT_TRUE(fs::exists(home_ / ".config/autostart/app.lumivane.Lumivane.desktop"));
}

TEST_F(DashboardAPITest, DNDUnknownModeStillEmits) {
  // No loop ticks may add statuses while counting.
  app_->healthService().Stop();
  // Stopping the loop does not by itself mean that running handlers have finished, so they are
  // waited for before the count is read.
  app_->healthService().WaitForHandlers(10s);
  const int before = ctx_.statuses;
  api().SetDNDMode("2h");
  EXPECT_FALSE(app_->healthService().GetStatus().DNDActive);
  // An exact count is possible here because the loop is stopped: one call gives one event, even
  // for a mode that changed nothing.
  EXPECT_EQ(ctx_.statuses, before + 1);
  auto r = host_->Call("SetDNDMode", R"(["1h"])");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "null");
  EXPECT_EQ(app_->healthService().GetStatus().DNDMinutesLeft, 60);
}

TEST_F(DashboardAPITest, WorkHoursAreHours) {
  // Zero for both hours is a valid setting and must not be refused as out of range.
  EXPECT_TRUE(api().SetWorkHours(0, 0));
  EXPECT_TRUE(api().SetWorkHours(9, 18));
  EXPECT_EQ(app_->healthService().Profile().WorkEndHour, 18);
  // One pair breaks the upper limit with its start, the other the lower limit with its end, so
  // both arguments and both bounds are covered.
  for (auto [s, e] : {std::pair{24, 18}, std::pair{9, -1}}) {
    auto st = api().SetWorkHours(s, e);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().message.find("between 0 and 23"), std::string::npos);
  }
  EXPECT_EQ(app_->healthService().Profile().WorkStartHour, 9) << "refused hours change nothing";
  // A fraction, and two numbers that fit a double but no int. Converting those to int would be
  // undefined, so they must be refused before the conversion.
  for (const char* args : {R"([8.5, 17])", R"([1e300, 17])", R"([9, -1.7e308])"}) {
    SCOPED_TRACE(args);
    auto r = host_->Call("SetWorkHours", args);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("must be a whole number"), std::string::npos);
  }
  EXPECT_EQ(app_->healthService().Profile().WorkStartHour, 9);
}

TEST_F(DashboardAPITest, ReminderActionsKeepThirtyNewestFirst) {
  // Records a0 to a30, which is 31 entries, so a0 has already dropped out. The next call drops a1,
  // leaving "unknown" followed by a30 down to a2: 1 + 29 = 30.
  for (int i = 0; i < 31; ++i) api().RecordReminderAction("a" + std::to_string(i), "");
  api().RecordReminderAction("", "tray");
  auto logs = api().GetReminderActionLogs();
  ASSERT_EQ(logs.size(), 30u);
  EXPECT_EQ(logs[0].actionType, "unknown");
  EXPECT_EQ(logs[0].source, "tray");
  EXPECT_EQ(logs[1].actionType, "a30");
  EXPECT_EQ(logs[1].source, "manual");
  EXPECT_EQ(logs[29].actionType, "a2");
  // "YYYY-MM-DD HH:MM:SS" is 19 characters long, with the space between date and time at index 10.
  ASSERT_EQ(logs[0].actionTime.size(), 19u);
  EXPECT_EQ(logs[0].actionTime[10], ' ');
}

TEST_F(DashboardAPITest, HostCallErrors) {
  EXPECT_FALSE(host_->HasOperation("DropDatabase"));
  EXPECT_TRUE(host_->HasOperation("GetHealthStatus"));
  auto r = host_->Call("GetHealthStatus", "not json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "malformed arguments: not JSON");
  // Two arguments are given where three are needed, yet the wrong type is what gets reported, so
  // types are looked at before the count.
  r = host_->Call("SetUserProfile", R"(["An", 3])");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "argument ageGroup must be a string");
  r = host_->Call("GetUserProfile", "[]");
  ASSERT_TRUE(r);
  // Compares the whole text, which also pins the order of the keys. Without a stored profile the
  // names are empty and the hours are 0.
  EXPECT_EQ(
      *r, R"({"displayName":"","ageGroup":"","profession":"","workStartHour":0,"workEndHour":0})");
  r = host_->Call("GetReminderGuide", "[]");
  ASSERT_TRUE(r);
  EXPECT_NE(r->find("reminder guide"), std::string::npos);
}

// Arguments are checked before an operation runs: a wrong number or type, a
// choice the dashboard does not offer or an unfit display name is refused
// with a message, and nothing is stored. An operation's own error stays its
// own (the bridge answers those 500, refusals 400).
TEST_F(DashboardAPITest, ArgumentsAreCheckedBeforeTheOperationRuns) {
  struct Case {
    const char* op;
    std::string args;
    std::string want;  // the refusal; empty: accepted
  };
  // Far over the limit, to show that the refusal does not depend on being close to 30.
  const std::string long_name(100000, 'a');
  // The name limit counts characters after trimming, not bytes: "Nguyễn Thị Minh Khai Hoàng Anh"
  // has 30 and passes with spaces and a line break around it, though it takes 35 bytes in UTF-8.
  // One more letter makes 31 and is refused. U+0085 is a control character above the ASCII range,
  // so a test for bytes below 32 would miss it.
  const Case cases[] = {
      {"SetUserProfile", R"(["Lan", "26_35", "developer"])", ""},
      {"SetUserProfile", R"(["", "", ""])", ""},
      {"SetUserProfile", "[\"  Nguyễn Thị Minh Khai Hoàng Anh \\n\", \"56_plus\", \"other\"]", ""},
      {"SetUserProfile", R"(["Nguyễn Thị Minh Khai Hoàng Anhh", "56_plus", "other"])",
       "the display name must be at most 30 characters"},
      {"SetUserProfile", "[\"" + long_name + R"(", "26_35", "developer"])",
       "the display name must be at most 30 characters"},
      {"SetUserProfile", R"(["An\u0000", "26_35", "developer"])",
       "the display name must not contain control characters"},
      {"SetUserProfile", R"(["An\u001b[2J", "26_35", "developer"])",
       "the display name must not contain control characters"},
      {"SetUserProfile", R"(["An\u0085", "26_35", "developer"])",
       "the display name must not contain control characters"},
      {"SetUserProfile", R"(["Lan", "17_20", "developer"])", R"(unknown age group "17_20")"},
      {"SetUserProfile", R"(["Lan", "26_35", "Developer"])", R"(unknown profession "Developer")"},
      {"SetUserProfile", R"(["Lan", "26_35"])", "SetUserProfile takes 3 arguments, got 2"},
      {"SetUserProfile", R"(["Lan", "26_35", "developer", 1])",
       "SetUserProfile takes 3 arguments, got 4"},
      {"SetUserProfile", R"(["Lan", null, "developer"])", "argument ageGroup must be a string"},
      {"SetWorkHours", R"(["8", 17])", "argument startHour must be a number"},
      {"SetWorkHours", R"([8.5, 17])", "argument startHour must be a whole number"},
      {"SetWorkHours", "[8]", "SetWorkHours takes 2 arguments, got 1"},
      {"GetHealthStatus", "[1]", "GetHealthStatus takes 0 arguments, got 1"},
      {"GetRecentHealthHistory", "[]", "GetRecentHealthHistory takes 1 argument, got 0"},
      {"TriggerTestNotification", "[]", ""},
      {"TriggerTestNotification", R"(["quick"])", ""},
      {"TriggerTestNotification", R"(["quick", 1])",
       "TriggerTestNotification takes 0 to 1 arguments, got 2"},
      {"UpdateSettings", R"([{"language": " en-US "}])", ""},
      {"UpdateSettings", R"([{"language": ""}])", ""},
      {"UpdateSettings", R"([{"language": "xx-XX"}])", R"(unknown language "xx-XX")"},
      {"UpdateSettings", R"([{"soundEnabled": "yes"}])",
       "settings: soundEnabled must be a boolean"},
      {"UpdateSettings", R"(["en-US"])", "argument settings must be an object"},
      {"UpdateSettings", "[]", "UpdateSettings takes 1 argument, got 0"},
      {"SubmitAppFeedback", R"(["code", "development", true])", ""},
      {"SubmitAppFeedback", R"(["code", "games", true])", R"(unknown category "games")"},
      {"SubmitAppFeedback", R"(["code", "development", "yes"])",
       "argument confirmed must be a boolean"},
      {"MarkBreakIgnored", R"(["posture"])", R"(unknown break type "posture")"},
      {"UnpairDevice", "[]", "UnpairDevice takes 1 argument, got 0"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters so that the very long name does not flood a failure message.
    SCOPED_TRACE(std::string(c.op) + " " + c.args.substr(0, 80));
    const Status checked = host_->CheckCall(c.op, c.args);
    // Accepted cases stop after the check and are not run. That keeps the profile empty for the
    // comparison after the loop, where a value could then come only from a call that should have
    // been refused.
    if (c.want.empty()) {
      EXPECT_TRUE(checked) << checked.error().message;
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, c.want);
    // A direct call is refused the same way, before the operation runs.
    auto called = host_->Call(c.op, c.args);
    ASSERT_FALSE(called);
    EXPECT_EQ(called.error().message, c.want);
  }
  // The refused SetUserProfile calls above went through the real Call, so an empty profile shows
  // that none of them reached the engine.
  auto profile = host_->Call("GetUserProfile", "[]");
  ASSERT_TRUE(profile);
  EXPECT_EQ(
      *profile,
      R"({"displayName":"","ageGroup":"","profession":"","workStartHour":0,"workEndHour":0})");
  // Arguments of the right shape reach the operation, whose own refusal
  // stays an operation error.
  EXPECT_TRUE(host_->CheckCall("SetWorkHours", "[25, 17]"));
  // 25 is a whole number and passes the argument check. The 0 to 23 range belongs to SetWorkHours
  // itself, so its own message comes back.
  auto hours = host_->Call("SetWorkHours", "[25, 17]");
  ASSERT_FALSE(hours);
  EXPECT_EQ(hours.error().message, "work hours must be between 0 and 23 (got 25 and 17)");
}

// Break types come from outside: only the four known ones reach the engine,
// and other text is refused before any per-type state exists for it.
TEST_F(DashboardAPITest, UnknownBreakTypesAreRefused) {
  for (const char* op : {"MarkBreakTaken", "MarkBreakTakenFromDashboard", "MarkBreakIgnored"}) {
    SCOPED_TRACE(op);
    auto r = host_->Call(op, R"(["posture"])");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, R"(unknown break type "posture")");
    // Differs from a known type by its capital letter alone, which shows that names are compared
    // exactly.
    r = host_->Call(op, R"(["Eye"])");
    ASSERT_FALSE(r);
  }
  // A known type passes, so the refusals above are not simply a failure of the operation as a
  // whole.
  EXPECT_TRUE(host_->Call("MarkBreakIgnored", R"(["water"])"));
}

TEST_F(DashboardAPITest, HealthViewsReadTheStoredHistory) {
  // Calls an operation and parses its text. A failed call is recorded and gives a null value, so
  // the test goes on to report the later checks too.
  auto parse = [&](const char* op, const char* args) {
    auto r = host_->Call(op, args);
    EXPECT_TRUE(r) << op << ": " << (r ? "" : r.error().message);
    return r ? nlohmann::json::parse(*r) : nlohmann::json();
  };
  // Without a database the answer is null rather than an empty list, which keeps "no storage"
  // apart from "no days".
  EXPECT_TRUE(parse("GetRecentHealthHistory", "[7]").is_null()) << "no storage";

  // Start again over a database holding 90 days of history.
  const fs::path data = home_ / "data";
  {
    // The tables and the local user must exist before the fixture adds history for "local". The
    // block ends the test's hold on the database before the app opens the same file.
    auto db = storage::DB::Open((data / "lumivane.db").string());
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(storage::Migrate(**db));
    ASSERT_TRUE(storage::EnsureLocalUser(**db));
    storage::testing::HistoryFixtureOptions o;
    o.days = 90;
    // Uses the real date, so that the fixture's days line up with the recent days the app is asked
    // for.
    o.today = WallClock::now();
    auto written = storage::testing::WriteHistoryFixture(**db, "local", o);
    ASSERT_TRUE(written) << written.error().message;
  }
  RestartWithData(data);

  const auto history = parse("GetRecentHealthHistory", "[14]");
  ASSERT_TRUE(history.is_array());
  ASSERT_EQ(history.size(), 14u);
  // Dates written as year, month, day sort as text in calendar order. A strict "less than" checks
  // both newest first and no day listed twice.
  for (size_t i = 1; i < history.size(); ++i) {
    EXPECT_LT(history[i]["date"].get<std::string>(), history[i - 1]["date"].get<std::string>());
  }
  EXPECT_EQ(history[0]["breakdown"]["components"].size(), 3u);
  EXPECT_EQ(history[0]["workLabel"].get<std::string>().find("làm việc thực") != std::string::npos,
            true)
      << "Vietnamese until the language changes";

  const auto trends = parse("GetAnalyticsTrends", "[30]");
  EXPECT_EQ(trends["dataDays"], 30);
  EXPECT_GT(trends["totalEvents"].get<int>(), 0);
  EXPECT_TRUE(trends["hourly"].is_array());
  // Zero days is a valid request and gives an empty result, not an error.
  EXPECT_EQ(parse("GetAnalyticsTrends", "[0]")["totalEvents"], 0);

  const auto insights = parse("GetHealthInsights", "[]");
  EXPECT_EQ(insights["breakdown"]["components"].size(), 3u);
  EXPECT_TRUE(insights["status"].contains("healthScore"));

  auto bad = host_->Call("GetRecentHealthHistory", R"(["seven"])");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "argument days must be a number");
  for (const char* op : {"GetRecentHealthHistory", "GetAnalyticsTrends"}) {
    SCOPED_TRACE(op);
    // The largest allowed value itself must pass; the refusal starts above it.
    EXPECT_TRUE(host_->Call(op, "[3660]"));
    auto too_many = host_->Call(op, "[100000]");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().message, "argument days must be at most 3660 (got 100000)");
  }

  // The Export button's file: every stored day, oldest first, the rows the
  // history reads; with days, only those.
  const auto stored = parse("GetRecentHealthHistory", "[3660]");
  ASSERT_GE(stored.size(), 14u);
  const auto csv = parse("ExportHistory", R"(["csv"])");
  EXPECT_EQ(csv["mimeType"], "text/csv");
  EXPECT_EQ(csv["fileName"], "lumivane-history-" + LocalDateString(WallClock::now()) + ".csv");
  std::vector<std::string> rows;
  std::istringstream lines(csv["content"].get<std::string>());
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // One header line and one line for each stored day.
  ASSERT_EQ(rows.size(), stored.size() + 1);
  EXPECT_EQ(rows[0],
            "date,active_minutes,stand,eye,water,reminders_shown,reminders_accepted,"
            "reminders_ignored,health_score");
  // The first 11 characters are the 10 of the date and the comma after it. The export runs oldest
  // first and the history newest first, so the first row matches the last history entry and the
  // other way round.
  EXPECT_EQ(rows[1].substr(0, 11), stored.back()["date"].get<std::string>() + ",");
  EXPECT_EQ(rows.back().substr(0, 11), stored.front()["date"].get<std::string>() + ",");

  const auto week = parse("ExportHistory", R"(["json", 7])");
  EXPECT_EQ(week["mimeType"], "application/json");
  // The exported file is JSON text held in a string inside the JSON answer, so it has to be parsed
  // a second time.
  const auto days = nlohmann::json::parse(week["content"].get<std::string>());
  const auto last7 = parse("GetRecentHealthHistory", "[7]");
  ASSERT_EQ(days.size(), last7.size());
  EXPECT_EQ(days.back()["date"], last7.front()["date"]);
  // The export calls the score "healthScore" where the history view calls it "score"; the value
  // must be the same.
  EXPECT_EQ(days.back()["healthScore"], last7.front()["score"]);

  auto xml = host_->Call("ExportHistory", R"(["xml"])");
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().message, "unknown export format \"xml\" (csv or json)");
}

// A profile or work-hours change answers once it is stored: another
// connection reads it the moment the call returns, and a database another
// process holds locked answers with the reason instead of a silent success.
TEST_F(DashboardAPITest, ProfileChangesAnswerAfterTheyAreStored) {
  const fs::path data = home_ / "data";
  RestartWithData(data);
  ASSERT_TRUE(host_->Call("SetUserProfile", R"(["Linh", "26_35", "designer"])"));
  ASSERT_TRUE(host_->Call("SetWorkHours", "[9, 18]"));
  // A separate connection sees committed data and nothing less, so reading the values here proves
  // that the call waited for the store.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open((data / "lumivane.db").c_str(), &other), SQLITE_OK);
  // Returns the first column of the first row, or an empty string when the query fails or finds
  // nothing. The text is copied before finalize, which frees it; finalizing a null statement does
  // nothing.
  auto one = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(other, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return out;
  };
  EXPECT_EQ(one("SELECT profession || ' ' || work_start_hour || '-' || work_end_hour "
                "FROM profiles"),
            "designer 9-18");

  // Another process holds the write lock for longer than the program waits.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto refused = host_->Call("SetUserProfile", R"(["Linh", "26_35", "manager"])");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message.rfind("not saved: ", 0), 0u) << refused.error().message;
  // The word "locked" shows that the database's own reason came through. The message for running
  // out of time does not contain it.
  EXPECT_NE(refused.error().message.find("locked"), std::string::npos) << refused.error().message;
  // Lets go of the lock before the app is shut down, so that shutdown does not have to wait for
  // it.
  ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

// A database written by a newer version is left byte for byte as it was,
// whatever the user changes; the dashboard learns why nothing is saved.
TEST_F(DashboardAPITest, ANewerDatabaseIsLeftAloneAndTheDashboardIsTold) {
  EXPECT_EQ(*host_->Call("GetStorageNotice", "[]"), "null") << "no data folder on purpose";
  const fs::path data = home_ / "data";
  // The first run creates the database. It is stopped again before the file is changed from
  // outside, so the app is not holding it open at that moment.
  RestartWithData(data);
  EXPECT_EQ(*host_->Call("GetStorageNotice", "[]"), "null");
  Stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data / "lumivane.db").c_str(), &db), SQLITE_OK);
  // Sets a schema version higher than this program knows, which marks the file as written by a
  // newer one.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto bytes = [&] {
    std::ifstream in(data / "lumivane.db", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();

  RestartWithData(data);
  EXPECT_EQ(nlohmann::json::parse(*host_->Call("GetStorageNotice", "[]"))["kind"], "newerVersion");
  // These calls succeed although nothing reaches the file: the change counts for the running app,
  // and the storage notice is what tells the user that it is not kept.
  EXPECT_TRUE(host_->Call("SetUserProfile", R"(["Linh", "26_35", "designer"])"));
  EXPECT_TRUE(host_->Call("SetWorkHours", "[9, 18]"));
  EXPECT_TRUE(api().UpdateSettings({{"language", "en-US"}}));
  // Compared after a full stop, so that a write made during shutdown would show up as well.
  Stop();
  EXPECT_EQ(bytes(), before);
  // SQLite can hold changes in a write-ahead log beside the database while the main file stays the
  // same, so equal bytes alone would not prove that nothing was written.
  EXPECT_FALSE(fs::exists(data / "lumivane.db-wal"));
}

}  // namespace
}  // namespace lumivane::app
