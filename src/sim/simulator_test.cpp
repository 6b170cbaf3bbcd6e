// The simulator: its script errors, its answers and sleeps, the example
// script's stable output, and its agreement with the engine's own day tests.

#include "sim/simulator.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/storage_session.h"
#include "common/test_support.h"
#include "engine/testing/day_scenarios.h"

namespace lumivane::sim {
namespace {

using Json = nlohmann::json;
using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using lumivane::testing::TempDir;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome Simulate(const std::string& script, SimOptions options = {}) {
  // The script may set the time zone; the test's own comes back after.
  ScopedTimeZone keep_tz{"UTC"};
  std::istringstream in(script);
  std::ostringstream out, err;
  const int status = RunSimulation(in, out, err, options);
  return {status, out.str(), err.str()};
}

// Doubles as a format check: Json::parse throws on a line that is not a complete JSON value, blank
// lines included, and that fails the test. The newline after the last line adds no extra entry,
// and empty text gives an empty vector.
std::vector<Json> Lines(const std::string& text) {
  std::vector<Json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The opening line shared by several tests, left without its newline, so each user adds one. The
// zone is UTC+7 all year, which is why 08:00 local shows up as 08:00:00+07:00 in the expected
// times.
const char* kStart =
    R"({"start": "2026-05-04T08:00:00", "tz": "Asia/Ho_Chi_Minh", "classifier": false, )"
    R"("profile": {"displayName": "Linh", "ageGroup": "26_35", "profession": "developer"}, )"
    R"("workHours": [8, 17]})";

TEST(Simulator, BadInputNamesTheLineAndWritesNothing) {
  const std::string start = std::string(kStart) + "\n";
  struct Case {
    std::string script, error;
  };
  const Case cases[] = {
      {"", "line 0: the script is empty"},
      {"{\"ticks\": 3}\n", "line 1: the first line must have \"start\""},
      {R"({"start": "2026-05-04T08:00:00", "tz": "Mars/Olympus"})",
       "line 1: unknown time zone \"Mars/Olympus\""},
      {R"({"start": "2026-02-30T08:00:00"})", "line 1: start must be a local time"},
      {R"({"start": "2026-05-04T08:00:00", "workHours": [8, 24]})", "line 1: workHours must be"},
      {start + "{\"ticks\": 2}\nnot json\n", "line 3: not valid JSON"},
      {start + "\n{\"tick\": 2}\n", "line 3: a step needs one of"},
      {start + "{\"ticks\": 2, \"speed\": 3}\n", "line 2: unknown field \"speed\""},
      {start + "{\"ticks\": -1}\n", "line 2: ticks must be a whole number from 0 to 1000000"},
      {start + "{\"ticks\": 1, \"idle\": \"asleep\"}\n", "line 2: idle must be"},
      {start + "{\"sleep\": 60, \"ticks\": 1}\n", "line 2: one step per line"},
      {start + "{\"answer\": \"maybe\"}\n", "line 2: answer must be"},
      {start + "{\"call\": \"Nope\"}\n", "line 2: unknown operation \"Nope\""},
      {start + "{\"call\": \"SetWorkHours\", \"args\": [8, 24]}\n",
       "line 2: SetWorkHours: argument 2 must be an hour from 0 to 23"},
      {start + "{\"call\": \"MarkBreakTaken\", \"args\": [\"posture\"]}\n",
       "line 2: MarkBreakTaken: argument 1"},
      {start + "{\"ticks\": 5}\n" + start, "line 3: \"start\" belongs on the first line only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const Outcome o = Simulate(c.script);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("lumivane-sim: " + c.error), std::string::npos) << o.err;
  }
}

// Covers what Simulate cannot: that the built program reads standard input and turns the status
// into its exit code. Sleep 0 is one below the smallest accepted value.
TEST(Simulator, ProgramExitsTwoOnBadInput) {
  const TempDir dir("sim-test");
  const std::string script = dir.File("bad.jsonl"), out = dir.File("bad.out");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the shell opens it.
  std::ofstream(script) << kStart << "\n{\"sleep\": 0}\n";
  const int rc = std::system(
      (std::string(LUMIVANE_SIM_BINARY) + " < " + script + " > " + out + " 2>&1").c_str());
  // std::system returns a wait status, so the exit code means something only once WIFEXITED
  // confirms a normal exit.
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_NE(ReadFile(out).find("line 2: sleep must be a whole number from 1"), std::string::npos);
}

TEST(Simulator, AnswersSleepsAndCalls) {
  // The developer's day issues a water alert at 08:10 (tick 20).
  const std::string script =
      std::string(kStart) + "\n" +
      R"({"ticks": 20, "idle": 3, "app": "code", "title": "Code", "category": "coding", "keysPerMin": 60, "clicksPerMin": 10})"
      "\n"
      R"({"answer": "taken", "afterSeconds": 10})"
      "\n"
      R"({"answer": "ignored"})"
      "\n"
      R"({"ticks": 1})"
      "\n"
      R"({"call": "GetUserProfile"})"
      "\n"
      R"({"call": "SetDNDMode", "args": ["30m"]})"
      "\n"
      R"({"sleep": 3600})"
      "\n";
  const Outcome o = Simulate(script);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto lines = Lines(o.out);
  // The opening tick at the start time, the 20 ticks, the tick after the answers, the
  // GetUserProfile result and the wake. Answers and SetDNDMode add no line of their own, which the
  // indexes below rely on.
  ASSERT_EQ(lines.size(), 1u + 20 + 1 + 1 + 1);
  EXPECT_EQ(lines[0]["at"], "2026-05-04T08:00:00+07:00");
  EXPECT_TRUE(lines[0]["alert"].is_null());
  EXPECT_EQ(lines[20]["at"], "2026-05-04T08:10:00+07:00");
  ASSERT_TRUE(lines[20]["alert"].is_object());
  EXPECT_EQ(lines[20]["alert"]["type"], "water");
  // The second answer found no alert of its own (the first took it).
  EXPECT_NE(o.err.find("line 4: the last tick issued no alert to answer; skipped"),
            std::string::npos);
  // The drink counts; ticks go on 30 s after the answer.
  EXPECT_EQ(lines[21]["at"], "2026-05-04T08:10:40+07:00");
  EXPECT_EQ(lines[21]["status"]["waterCount"], 1);
  EXPECT_EQ(lines[22]["call"], "GetUserProfile");
  EXPECT_EQ(lines[22]["result"]["profession"], "developer");
  // One line at the wake, an hour later, with the stints restarted.
  EXPECT_EQ(lines[23]["at"], "2026-05-04T09:10:40+07:00");
  EXPECT_EQ(lines[23]["status"]["sittingMinutes"], 0);
  // The 30 minutes set at 08:10:40 ran out at 08:40:40, during the sleep.
  EXPECT_EQ(lines[23]["status"]["dndActive"], false);
}

// A card nobody answers lapses after 120 s as not taken, as the break-alert
// flow records it; it does not hold back everything after it.
TEST(Simulator, AnUnansweredCardLapsesAfterTwoMinutes) {
  const std::string script =
      std::string(kStart) + "\n" +
      R"({"ticks": 240, "idle": 3, "app": "code", "title": "Code", "category": "coding", "keysPerMin": 60, "clicksPerMin": 10})"
      "\n";
  const Outcome o = Simulate(script);
  ASSERT_EQ(o.status, 0) << o.err;
  const auto lines = Lines(o.out);
  // Ticks are 30 s apart, so index 20 is 08:10:00, 23 is 90 s after the card and 24 is exactly 120
  // s after it. The full 240 ticks run to 10:00:00, which leaves room for later alerts.
  ASSERT_EQ(lines.size(), 241u);
  ASSERT_TRUE(lines[20]["alert"].is_object());
  EXPECT_EQ(lines[20]["at"], "2026-05-04T08:10:00+07:00");
  EXPECT_TRUE(lines[23]["status"].contains("pendingAlert")) << "08:11:30, still waiting";
  EXPECT_FALSE(lines[24]["status"].contains("pendingAlert")) << "08:12:00, lapsed";
  int later_alerts = 0;
  for (size_t i = 21; i < lines.size(); ++i) later_alerts += lines[i]["alert"].is_object();
  EXPECT_GT(later_alerts, 0) << "the lapsed card kept every later one back";

  // An answer that comes after the card lapsed is not counted as given.
  const Outcome late = Simulate(
      std::string(kStart) + "\n" +
      R"({"ticks": 20, "idle": 3, "app": "code", "title": "Code", "category": "coding", "keysPerMin": 60, "clicksPerMin": 10})"
      "\n"
      R"({"answer": "taken", "afterSeconds": 150})"
      "\n"
      R"({"ticks": 1})"
      "\n");
  ASSERT_EQ(late.status, 0) << late.err;
  EXPECT_NE(late.err.find("line 3: the card had lapsed after 120 s unanswered"), std::string::npos)
      << late.err;
  EXPECT_EQ(Lines(late.out).back()["status"]["waterCount"], 0);
}

// A call reads what the ticks before it wrote, so a script with history
// reads gives the same output on every run.
TEST(Simulator, HistoryCallsSeeEveryEarlierTick) {
  std::string script = std::string(kStart) + "\n";
  for (int i = 0; i < 6; ++i)
    script +=
        R"({"ticks": 7, "idle": 3, "app": "code", "title": "Code", "category": "coding", "keysPerMin": 60, "clicksPerMin": 10})"
        "\n"
        R"({"call": "GetRecentHealthHistory", "args": [7]})"
        "\n";
  const Outcome first = Simulate(script);
  ASSERT_EQ(first.status, 0) << first.err;
  Json last_status;
  for (const Json& l : Lines(first.out)) {
    // Lines come in script order, so last_status holds the latest tick before each call. The
    // opening tick sets it before the first call is reached.
    if (!l.contains("call")) {
      last_status = l["status"];
      continue;
    }
    ASSERT_FALSE(l["result"].empty());
    SCOPED_TRACE(l["at"].dump());
    const Json& today = l["result"].back();
    EXPECT_EQ(today["date"], "2026-05-04");
    // Fails if a call reads the history before the preceding tick's writes have reached it.
    EXPECT_EQ(today["activeMinutes"], last_status["totalWorkMinutes"]);
  }
  // One matching run could be luck if the result depended on timing, so nine more are compared
  // with the first, byte for byte.
  for (int run = 0; run < 9; ++run) EXPECT_EQ(Simulate(script).out, first.out) << "run " << run;
}

// The engine's own day test, replayed as a script: the same alerts at the
// same times.
TEST(Simulator, AlertsEqualTheEngineDayScenario) {
  const engine::testing::DayScenario day = engine::testing::DeveloperDayWithLunchAway();
  std::vector<std::string> want;
  bool learning = false;
  {
    // The zone must be in place before LocalTime turns the day's wall-clock hour into an instant.
    // The scope ends before Simulate is called, so the replay depends on the script's own "tz".
    ScopedTimeZone tz{"Asia/Ho_Chi_Minh"};
    engine::testing::DayDriver d(LocalTime(day.year, day.month, day.day, day.hour, 0));
    d.store.profile = day.profile;
    d.Bind();
    // Matches the tick that the simulator makes at the start time, before the first step. Without
    // it this run would be one tick short of the replay.
    d.Tick();
    engine::testing::RunStretches(d, day.stretches);
    want = d.AlertLines();
    learning = d.store.settings.LearningEnabled;
  }
  // Two empty lists would compare equal and prove nothing.
  ASSERT_FALSE(want.empty());

  char start[32];
  std::snprintf(start, sizeof start, "%04d-%02d-%02dT%02d:00:00", day.year, day.month, day.day,
                day.hour);
  Json first = {{"start", start},
                {"tz", "Asia/Ho_Chi_Minh"},
                {"classifier", false},
                {"learning", learning},
                {"profile",
                 {{"displayName", day.profile.DisplayName},
                  {"ageGroup", day.profile.AgeGroup},
                  {"profession", day.profile.Profession}}},
                {"workHours", {day.profile.WorkStartHour, day.profile.WorkEndHour}}};
  std::string script = first.dump() + "\n";
  for (const auto& st : day.stretches) {
    // The names cross here: the stretch's process becomes the script's "app", and its app becomes
    // the "title".
    Json step = {{"ticks", st.ticks},          {"app", st.process},     {"title", st.app},
                 {"category", st.category},    {"keysPerMin", st.keys}, {"clicksPerMin", st.clicks},
                 {"fullscreen", st.fullscreen}};
    // The field takes either the word "away" or a number; for an away stretch the idle value is
    // not passed on.
    step["idle"] = st.away ? Json("away") : Json(st.idle);
    script += step.dump() + "\n";
  }
  SimOptions summary;
  summary.summary = true;
  const Outcome o = Simulate(script, summary);
  ASSERT_EQ(o.status, 0) << o.err;
  std::vector<std::string> got;
  for (const auto& line : Lines(o.out)) {
    if (!line.contains("alert")) continue;
    const Json& a = line["alert"];
    // Rebuilds the text form of AlertLines. From "2026-05-04T08:10:00+07:00", 8 characters from
    // position 11 give "08:10:00"; type, message key, action and seconds follow, separated by
    // spaces.
    got.push_back(line["at"].get<std::string>().substr(11, 8) + " " + a["type"].get<std::string>() +
                  " " + a["messageKey"].get<std::string>() + " " + a["action"].get<std::string>() +
                  " " + std::to_string(a["durationSec"].get<int>()));
  }
  EXPECT_EQ(got, want);
}

TEST(Simulator, DbOptionWorksOnACopy) {
  const TempDir tmp("sim-db");
  const std::string dir = tmp.File("data");
  {
    auto started = app::StorageSession::Start(dir);
    ASSERT_TRUE(started.session && started.session->Store());
    // Closed before the bytes and the modification time are recorded, so this session cannot
    // change the file between the two looks.
    started.session->Close();
  }
  const std::string db = dir + "/lumivane.db";
  const std::string before = ReadFile(db);
  const auto mtime = std::filesystem::last_write_time(db);
  SimOptions options;
  options.db_path = db;
  options.summary = true;
  const Outcome o = Simulate(std::string(kStart) + "\n{\"ticks\": 40, \"idle\": 3}\n", options);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("\"day\":\"2026-05-04\""), std::string::npos) << o.out;
  EXPECT_EQ(ReadFile(db), before);
  // Catches a rewrite with identical bytes, which the comparison of contents would miss.
  EXPECT_EQ(std::filesystem::last_write_time(db), mtime);
}

TEST(Simulator, ExampleOutputIsStable) {
  const std::string script =
      ReadFile(std::string(LUMIVANE_EXAMPLES_DIR) + "/developers-monday.jsonl");
  ASSERT_FALSE(script.empty());
  const Outcome first = Simulate(script);
  const Outcome second = Simulate(script);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, second.out);
  const auto lines = Lines(first.out);
  int alerts = 0;
  // Call results have no "alert", and reading a missing key from a const Json is undefined, so
  // contains must come first.
  for (const auto& l : lines) alerts += l.contains("alert") && l["alert"].is_object();
  EXPECT_GT(alerts, 5);

  SimOptions summary;
  summary.summary = true;
  const Outcome brief = Simulate(script, summary);
  ASSERT_EQ(brief.status, 0) << brief.err;
  const auto days = Lines(brief.out);
  ASSERT_FALSE(days.empty());
  EXPECT_EQ(days.back()["day"], "2026-03-02");
  // One line per alert plus one day line, since the script stays within a single day: 7 alerts
  // would make 8 lines. The alert count comes from the full output, so this ties the two output
  // modes together.
  EXPECT_EQ(static_cast<int>(days.size()), alerts + 1);
}

}  // namespace
}  // namespace lumivane::sim
