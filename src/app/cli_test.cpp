// The command line's parsing and printing, and the history file's exact
// text, without a running program.

#include "app/cli.h"

#include <gtest/gtest.h>

#include "app/history_export.h"

namespace lumivane::app {
namespace {

using Kind = CliCommand::Kind;

// Fields a case leaves out keep their defaults and are still compared, so an option that leaked
// into another command would show up.
TEST(CommandLine, ParsesEachCommand) {
  struct Case {
    std::vector<std::string> args;
    Kind kind;
    std::string detail;  // the mode, type, format or template it carries
    bool json = false, follow = false;
    int days = 0;
  };
  // "on" is the one word that changes on the way, to "indefinite". 3660 is the highest day count
  // accepted, and the two export rows give their options in opposite orders.
  const Case cases[] = {
      {{"status"}, Kind::kStatus, ""},
      {{"status", "--json"}, Kind::kStatus, "", true},
      {{"status", "--follow", "--format", "{sittingMinutes}m"},
       Kind::kStatus,
       "{sittingMinutes}m",
       false,
       true},
      {{"dnd", "30m"}, Kind::kDnd, "30m"},
      {{"dnd", "1h"}, Kind::kDnd, "1h"},
      {{"dnd", "on"}, Kind::kDnd, "indefinite"},
      {{"dnd", "off"}, Kind::kDnd, "off"},
      {{"break", "sitting"}, Kind::kBreak, "sitting"},
      {{"break", "water"}, Kind::kBreak, "water"},
      {{"open"}, Kind::kOpen, ""},
      {{"export"}, Kind::kExport, "csv"},
      {{"export", "--format", "json", "--days", "30"}, Kind::kExport, "json", false, false, 30},
      {{"export", "--days", "3660", "--format", "csv"}, Kind::kExport, "csv", false, false, 3660},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto cmd = ParseCommandLine(c.args);
    // An assertion, because cmd is dereferenced below; a failure ends the whole test, and the
    // trace names the arguments that caused it.
    ASSERT_TRUE(cmd) << cmd.error().message;
    EXPECT_EQ(cmd->kind, c.kind);
    // Picks the one field that belongs to the kind; open carries nothing, so it compares as empty.
    const std::string detail = c.kind == Kind::kStatus   ? cmd->status_template
                               : c.kind == Kind::kDnd    ? cmd->dnd_mode
                               : c.kind == Kind::kBreak  ? cmd->break_type
                               : c.kind == Kind::kExport ? cmd->export_format
                                                         : "";
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(cmd->json, c.json);
    EXPECT_EQ(cmd->follow, c.follow);
    EXPECT_EQ(cmd->days, c.days);
  }
}

TEST(CommandLine, RefusesBadArgumentsWithTheReason) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // 0 and 3661 lie just outside the range on either side. 3661 passes the length check with its
  // four digits and fails on the range, while -5 fails on its first character. A missing number
  // gets the same message as a bad one.
  const Case cases[] = {
      {{"dnd"}, "dnd needs one do-not-disturb mode"},
      {{"dnd", "2h"}, "unknown do-not-disturb mode \"2h\""},
      {{"dnd", "30m", "extra"}, "dnd needs one do-not-disturb mode"},
      {{"break", "nap"}, "unknown break type \"nap\""},
      {{"open", "now"}, "open takes no arguments"},
      {{"status", "--verbose"}, "unknown option \"--verbose\" for status"},
      {{"status", "--format"}, "--format needs a template"},
      {{"status", "--json", "--format", "{x}"}, "--json and --format cannot be used together"},
      {{"export", "--format", "xml"}, "unknown export format \"xml\" (csv or json)"},
      {{"export", "--days", "0"}, "--days needs a number from 1 to 3660"},
      {{"export", "--days", "3661"}, "--days needs a number from 1 to 3660"},
      {{"export", "--days", "-5"}, "--days needs a number from 1 to 3660"},
      {{"export", "--days"}, "--days needs a number from 1 to 3660"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto cmd = ParseCommandLine(c.args);
    ASSERT_FALSE(cmd);
    EXPECT_EQ(cmd.error().message, c.error);
  }
  EXPECT_FALSE(IsCommandLine({}));
  EXPECT_FALSE(IsCommandLine({"--startup"}));
  // The command word must come first; here it follows an option, so these arguments do not form a
  // command.
  EXPECT_FALSE(IsCommandLine({"--browser", "status"}));
}

TEST(CommandLine, BadArgumentsPrintUsageAndExitTwoWithoutTheBus) {
  char* out_buf = nullptr;
  char* err_buf = nullptr;
  size_t out_len = 0, err_len = 0;
  // These streams write into memory that grows as needed. The buffer and length are dependable
  // only after a flush or close, and the buffers are the test's to free.
  FILE* out = open_memstream(&out_buf, &out_len);
  FILE* err = open_memstream(&err_buf, &err_len);
  // No bus name is needed: the arguments are refused before any connection.
  EXPECT_EQ(RunCommandLine({"dnd", "2h"}, "", out, err), 2);
  // Closed before the buffers are read, so that err_text sees all the text.
  std::fclose(out);
  std::fclose(err);
  const std::string err_text(err_buf, err_len);
  EXPECT_EQ(err_text.rfind("lumivane: unknown do-not-disturb mode \"2h\"\n\nUsage: ", 0), 0u)
      << err_text;
  EXPECT_EQ(out_len, 0u);
  std::free(out_buf);
  std::free(err_buf);
}

TEST(CommandLine, StatusLines) {
  // sittingRisk is there for the templates, as the summary does not print it. inCall is false and
  // therefore leaves no trace in the first summary.
  const auto status = nlohmann::json::parse(R"({
    "sittingMinutes": 23, "screenMinutes": 12, "waterCount": 2, "waterGoal": 8,
    "healthScore": 74, "dndActive": true, "dndMinutesLeft": 25, "dndIndefinite": false,
    "sittingRisk": "medium", "desktopDnd": true, "inCall": false})");
  EXPECT_EQ(StatusSummary(status),
            "sitting 23 min · screen 12 min · water 2/8 · score 74 · do not disturb: 25 min · "
            "desktop do not disturb");
  // Works on a copy because the templates below still need the original. dndMinutesLeft stays at
  // 25 here, and the summary must ignore it once dndActive is false.
  auto off = status;
  off["dndActive"] = false;
  off["desktopDnd"] = false;
  off["inCall"] = true;
  EXPECT_EQ(StatusSummary(off),
            "sitting 23 min · screen 12 min · water 2/8 · score 74 · do not disturb: off · in a "
            "call");

  struct Case {
    std::string tmpl, want;
  };
  // The emoji row shows that text of several bytes passes through unharmed: no byte of such a
  // UTF-8 character can equal an ASCII brace. An empty template is valid at this level and gives
  // an empty line.
  const Case ok[] = {
      {"{sittingMinutes}m {sittingRisk}", "23m medium"},
      {"🪑 {sittingMinutes} | {dndActive}", "🪑 23 | true"},
      {"{{literal}} {healthScore}", "{literal} 74"},
      {"", ""},
  };
  for (const auto& c : ok) {
    SCOPED_TRACE(c.tmpl);
    auto line = FormatStatusTemplate(c.tmpl, status);
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, c.want);
  }
  // One row for each way a template can fail: a key the status lacks, a brace never closed, and a
  // closing brace with no opening one.
  const Case bad[] = {
      {"{nope}", "unknown status field \"nope\""},
      {"{sittingMinutes", "unclosed { in the template"},
      {"x}", "unmatched } in the template"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.tmpl);
    auto line = FormatStatusTemplate(c.tmpl, status);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message, c.want);
  }
}

TEST(HistoryExport, WritesEveryDayOldestFirst) {
  // The second day sets only its date, minutes and score, so its other columns must come out as 0.
  std::vector<engine::HealthHistoryEntry> days(2);
  // Newest first, as the history reads it.
  days[0].Date = "2026-12-02";
  // The numbers of this day all differ, so two swapped columns would change the expected text.
  days[0].ActiveMinutes = 410;
  days[0].MovementBreaks = 6;
  days[0].EyeBreaks = 9;
  days[0].WaterBreaks = 7;
  days[0].ReminderShownCount = 12;
  days[0].ReminderAcceptCount = 10;
  days[0].ReminderIgnoreCount = 2;
  days[0].Score = 81;
  days[1].Date = "2026-12-01";
  days[1].ActiveMinutes = 95;
  days[1].Score = 40;

  auto csv = FormatHistory(days, "csv");
  ASSERT_TRUE(csv);
  // The rows come out in the reverse of the input order, and MovementBreaks lands in the stand
  // column.
  EXPECT_EQ(*csv,
            "date,active_minutes,stand,eye,water,reminders_shown,reminders_accepted,"
            "reminders_ignored,health_score\n"
            "2026-12-01,95,0,0,0,0,0,0,40\n"
            "2026-12-02,410,6,9,7,12,10,2,81\n");

  auto json = FormatHistory(days, "json");
  ASSERT_TRUE(json);
  const auto parsed = nlohmann::json::parse(*json);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["date"], "2026-12-01");
  // Comparing parsed objects ignores spacing and key order but still fails on a missing, extra or
  // renamed key.
  EXPECT_EQ(parsed[1], nlohmann::json::parse(R"({"date":"2026-12-02","activeMinutes":410,
      "stand":6,"eye":9,"water":7,"remindersShown":12,"remindersAccepted":10,
      "remindersIgnored":2,"healthScore":81})"));

  // No days is not an error: the result is still a valid JSON array, ended by a newline.
  auto empty = FormatHistory({}, "json");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "[]\n");
  // The formatter checks the format itself, with the same wording as the command line's parser.
  auto xml = FormatHistory(days, "xml");
  ASSERT_FALSE(xml);
  EXPECT_EQ(xml.error().message, "unknown export format \"xml\" (csv or json)");
}

}  // namespace
}  // namespace lumivane::app
