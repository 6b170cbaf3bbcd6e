// Round trips of every repository operation on a real database file, with
// the exact texts the rows hold.

#include <gtest/gtest.h>

#include <regex>

#include "common/time_util.h"
#include "storage/apps_repo.h"
#include "storage/cloud_repo.h"
#include "storage/events_repo.h"
#include "storage/learning_repo.h"
#include "storage/session_repo.h"
#include "storage/settings_repo.h"
#include "storage/test_db.h"
#include "storage/values.h"

namespace lumivane::storage {
namespace {

using lumivane::testing::LocalTime;
using testing::Exec;
using testing::Row;
using testing::Rows;
using testing::StorageTest;
using testing::Value;
using Strings = std::vector<std::string>;

// An exact 24 hours rather than a calendar day, which is enough for offsets such as 31 * kDay that
// only need to fall clearly outside a window.
constexpr auto kDay = std::chrono::hours(24);
// The fixture's clock: 2026-03-02 08:30 in UTC+7.
constexpr const char kNow[] = "2026-03-02T01:30:00Z";

// Checks only the shape of an id, since its value is random. The third group must start with 4
// (the version) and the fourth with 8, 9, a or b (the variant). Upper-case hex fails, and
// regex_match has to cover the whole string, so extra text around a valid id fails too.
bool IsUUIDv4(const std::string& s) {
  static const std::regex re(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(s, re);
}

// ---- users, profile, settings ----

TEST_F(StorageTest, LocalUserIsCreatedOnce) {
  // The fixture has already created the user, so the call in this test is the second one: it finds
  // the same id and reports Created as false.
  EXPECT_EQ(first_user_.ID, "local");
  EXPECT_TRUE(first_user_.Created);
  auto again = EnsureLocalUser(db());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->ID, "local");
  EXPECT_FALSE(again->Created);
  // SELECT * pins the column order as well as the values, so a new or moved column shows up here.
  // The helpers return each value as text, with SQL NULL as the word NULL.
  EXPECT_EQ(Rows(db(), "SELECT * FROM users"),
            std::vector<Strings>({{"local", kNow, kNow, "vi-VN", "NULL", "1"}}));
}

// Flattens the settings into one line, so a single comparison covers all these fields and a
// failure prints both sides in full. The two times, UpdatedAt and FirebaseLinkedAt, are left out
// and have to be checked separately.
std::string Describe(const model::Settings& s) {
  return StrFormat(
      "user=%s notif=%d sound=%d popup=%s learning=%d quiet=%d collect=%d retention=%d "
      "sitting=%d eye=%d posture=%d stress=%d water=%d morning=%d energy=%d focus=%d theme=%s "
      "lang=%s uid=%s sync=%d",
      s.UserID.c_str(), s.NotificationsEnabled, s.SoundEnabled, s.PopupStyle.c_str(),
      s.LearningEnabled, s.QuietModeEnabled, s.CollectAppCategory, s.RetentionDays,
      s.SittingModuleEnabled, s.EyeModuleEnabled, s.PostureModuleEnabled, s.StressModuleEnabled,
      s.WaterModuleEnabled, s.MorningModuleEnabled, s.EnergyModuleEnabled, s.FocusModuleEnabled,
      s.Theme.c_str(), s.Language.c_str(), s.FirebaseUID.c_str(), s.FirebaseSyncEnabled);
}

// There are two different sets of defaults. A user without a row reads retention 0, learning off
// and an empty popup style, while the row written by EnsureDefaultSettings holds 90, on and
// normal. Code that needs the stored defaults must therefore create the row before it loads.
TEST_F(StorageTest, SettingsDefaultsWithAndWithoutARow) {
  auto missing = LoadSettings(db(), "local");
  ASSERT_TRUE(missing);
  EXPECT_EQ(Describe(*missing),
            "user=local notif=1 sound=0 popup= learning=0 quiet=0 collect=0 retention=0 "
            "sitting=1 eye=1 posture=0 stress=1 water=1 morning=1 energy=0 focus=0 "
            "theme=system lang=vi-VN uid= sync=0");
  // A missing row is not an error; the zero time is what tells it apart from a stored one.
  EXPECT_TRUE(IsZero(missing->UpdatedAt));

  ASSERT_TRUE(EnsureDefaultSettings(db(), "local"));
  ASSERT_TRUE(EnsureDefaultSettings(db(), "local"));  // a second call changes nothing
  auto row = LoadSettings(db(), "local");
  ASSERT_TRUE(row);
  EXPECT_EQ(Describe(*row),
            "user=local notif=1 sound=0 popup=normal learning=1 quiet=0 collect=1 retention=90 "
            "sitting=1 eye=1 posture=1 stress=1 water=1 morning=1 energy=1 focus=1 "
            "theme=system lang=vi-VN uid= sync=0");
  EXPECT_EQ(FormatRFC3339(row->UpdatedAt), kNow);
  EXPECT_TRUE(IsZero(row->FirebaseLinkedAt));

  // NULL columns read as their column defaults.
  Exec(db(),
       "UPDATE settings SET learning_enabled = NULL, retention_days = NULL, theme = NULL, "
       "sound_enabled = 7");
  row = LoadSettings(db(), "local");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->LearningEnabled);
  // A NULL in an existing row gives the column default of 90, whereas a missing row gives 0, as
  // checked above.
  EXPECT_EQ(row->RetentionDays, 90);
  EXPECT_EQ(row->Theme, "system");
  EXPECT_FALSE(row->SoundEnabled);  // only 1 is true
}

// Columns outside the set written by SaveSettings are first given values that differ from those in
// the struct: 45 against 365 days, dark against light. If the save ever wrote them, the row below
// would change.
TEST_F(StorageTest, SaveSettingsWritesOnlyItsColumns) {
  ASSERT_TRUE(EnsureDefaultSettings(db(), "local"));
  ASSERT_TRUE(SaveFirebaseUID(db(), "local", "uid-1"));
  Exec(db(), "UPDATE settings SET retention_days = 45, theme = 'dark', popup_style = 'minimal'");
  // Moves the clock so that the save's updated_at (01:35) can be told from the link time (01:30),
  // which must stay.
  clock_.Advance(std::chrono::minutes(5));
  model::Settings s;
  s.NotificationsEnabled = false;
  s.SoundEnabled = true;
  s.SittingModuleEnabled = false;
  s.EyeModuleEnabled = true;
  s.StressModuleEnabled = false;
  s.WaterModuleEnabled = false;
  s.MorningModuleEnabled = true;
  // A language of nothing but white space is stored as the default vi-VN, not as an empty string.
  s.Language = " \t ";
  s.RetentionDays = 365;  // not written
  s.Theme = "light";      // not written
  ASSERT_TRUE(SaveSettings(db(), "local", s));
  EXPECT_EQ(Row(db(),
                "SELECT notifications_enabled, sound_enabled, sitting_module_enabled, "
                "eye_module_enabled, stress_module_enabled, water_module_enabled, "
                "morning_module_enabled, language, updated_at, retention_days, theme, "
                "popup_style, firebase_uid, firebase_sync_enabled, firebase_linked_at "
                "FROM settings"),
            Strings({"0", "1", "0", "1", "0", "0", "1", "vi-VN", "2026-03-02T01:35:00Z", "45",
                     "dark", "minimal", "uid-1", "1", kNow}));
  // The trimming and the fallback act on what is stored; the caller's struct keeps its original
  // text.
  EXPECT_EQ(s.Language, " \t ");

  // Surrounding white space is cut before storing, so the row holds en-US without the blanks.
  s.Language = "  en-US ";
  ASSERT_TRUE(SaveSettings(db(), "local", s));
  EXPECT_EQ(Value(db(), "SELECT language FROM settings"), "en-US");
}

TEST_F(StorageTest, CloudLinkKeepsTheFirstLinkTime) {
  ASSERT_TRUE(SaveFirebaseUID(db(), "local", "uid-1"));  // inserts the row
  clock_.Advance(std::chrono::hours(1));
  // Linking again with another uid replaces the uid and moves updated_at to 02:30, but
  // firebase_linked_at keeps the 01:30 of the first link.
  ASSERT_TRUE(SaveFirebaseUID(db(), "local", "uid-2"));
  const std::string q =
      "SELECT firebase_uid, firebase_sync_enabled, firebase_linked_at, updated_at FROM settings";
  EXPECT_EQ(Row(db(), q), Strings({"uid-2", "1", kNow, "2026-03-02T02:30:00Z"}));
  clock_.Advance(std::chrono::hours(1));
  // Switching sync off clears only the flag and moves updated_at. The uid and the link time
  // remain, so a non-empty FirebaseUID does not mean that sync is on; FirebaseSyncEnabled has to
  // be read for that.
  ASSERT_TRUE(DisableFirebaseSync(db(), "local"));
  EXPECT_EQ(Row(db(), q), Strings({"uid-2", "0", kNow, "2026-03-02T03:30:00Z"}));
  auto s = LoadSettings(db(), "local");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->FirebaseUID, "uid-2");
  EXPECT_FALSE(s->FirebaseSyncEnabled);
  EXPECT_EQ(FormatRFC3339(s->FirebaseLinkedAt), kNow);
}

TEST_F(StorageTest, ProfileRoundTrip) {
  // Loading without a row succeeds with an empty profile, so callers see an empty name and hour 0
  // rather than an error.
  auto none = LoadProfile(db(), "local");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->DisplayName, "");
  EXPECT_EQ(none->WorkStartHour, 0);

  ASSERT_TRUE(EnsureDefaultProfile(db(), "local"));
  // SaveProfile takes no goal, so this column is set by hand. It must still read posture after the
  // save, which shows that an existing row is updated in place and not replaced whole.
  Exec(db(), "UPDATE profiles SET main_goal = 'posture'");
  ASSERT_TRUE(SaveProfile(db(), "local", {"Linh", "26_35", "developer", 9, 18}));
  EXPECT_EQ(Row(db(), "SELECT * FROM profiles"),
            Strings({"local", "26_35", "developer", "posture", "9", "18", "NULL", "NULL", "0", kNow,
                     "Linh"}));
  auto p = LoadProfile(db(), "local");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->DisplayName, "Linh");
  EXPECT_EQ(p->AgeGroup, "26_35");
  EXPECT_EQ(p->Profession, "developer");
  EXPECT_EQ(p->WorkStartHour, 9);
  EXPECT_EQ(p->WorkEndHour, 18);
}

// ---- health session, daily statistics ----

TEST_F(StorageTest, HealthSessionWithoutARowStartsNow) {
  auto s = LoadHealthSession(db(), "local");
  ASSERT_TRUE(s);
  // Without a row both last breaks read as the current time, so time since a break starts at zero.
  // Alert times stay unset instead. The comparison can be exact because the fixture's clock moves
  // only when a test moves it.
  EXPECT_EQ(s->LastSittingBreak, clock_.Now());
  EXPECT_EQ(s->LastEyeBreak, clock_.Now());
  EXPECT_EQ(s->StandCount, 0);
  EXPECT_TRUE(IsZero(s->LastSittingAlert));
  EXPECT_FALSE(s->WaterFirstToday);
}

TEST_F(StorageTest, HealthSessionRoundTripWithExactTexts) {
  const TimePoint t = clock_.Now();
  model::HealthSession s;
  s.StandCount = 3;
  s.EyeBreakCount = 5;
  s.TotalWorkSeconds = 7230;
  s.LastSittingBreak = t - std::chrono::minutes(20);
  // The extra 400 ms show how fractions are stored: 01:30:00 less 7 minutes and 0.4 seconds is
  // 01:22:59.6, and the text holds 01:22:59. The fraction is cut off, not rounded up to 01:23:00.
  s.LastEyeBreak = t - std::chrono::minutes(7) - std::chrono::milliseconds(400);
  s.LastSittingAlert = t - std::chrono::minutes(25);
  s.EyeIgnoreCount = 1;
  s.SittingIgnoreCount = 2;
  s.StressIgnoreCount = 3;
  s.WaterIgnoreCount = 4;
  s.WaterStreakDays = 6;
  s.WaterWeekYear = 2026;
  s.WaterWeekNum = 10;
  s.WaterWeekTotal = 17;
  s.LastWaterBreak = t - std::chrono::hours(1);
  s.WaterFirstToday = true;
  s.UpdatedAt = t - std::chrono::hours(5);  // not used
  // The seventh column is updated_at, taken from the clock and not from the struct, which says
  // five hours earlier. Times that were never set, such as the eye alert, are stored as NULL.
  ASSERT_TRUE(SaveHealthSession(db(), "local", s));
  EXPECT_EQ(Row(db(), "SELECT * FROM health_session"), Strings({"local",
                                                                "3",
                                                                "5",
                                                                "7230",
                                                                "2026-03-02T01:10:00Z",
                                                                "2026-03-02T01:22:59Z",
                                                                kNow,
                                                                "2026-03-02T01:05:00Z",
                                                                "NULL",
                                                                "1",
                                                                "2",
                                                                "3",
                                                                "4",
                                                                "6",
                                                                "2026",
                                                                "10",
                                                                "17",
                                                                "2026-03-02T00:30:00Z",
                                                                "NULL",
                                                                "NULL",
                                                                "1"}));

  auto back = LoadHealthSession(db(), "local");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->StandCount, 3);
  EXPECT_EQ(back->TotalWorkSeconds, 7230);
  // Times on a whole second come back equal to what was saved. The eye break lost its fraction on
  // the way, so it is compared as text instead.
  EXPECT_EQ(back->LastSittingBreak, s.LastSittingBreak);
  EXPECT_EQ(FormatRFC3339(back->LastEyeBreak), "2026-03-02T01:22:59Z");
  EXPECT_EQ(back->LastSittingAlert, s.LastSittingAlert);
  EXPECT_TRUE(IsZero(back->LastEyeAlert));
  EXPECT_EQ(back->WaterWeekTotal, 17);
  EXPECT_EQ(back->LastWaterBreak, s.LastWaterBreak);
  EXPECT_TRUE(IsZero(back->LastStressAlert));
  EXPECT_TRUE(back->WaterFirstToday);
  EXPECT_EQ(back->UpdatedAt, t);

  // Damaged times: a last break reads as now, an optional time as unset.
  Exec(db(),
       "UPDATE health_session SET last_eye_break = 'yesterday', "
       "last_water_break = 'soon', water_first_today = 2");
  // Without this minute, a break that falls back to now could not be told from one that still
  // holds an older value. Now is 01:31:00 here, and the undamaged sitting break must stay at
  // 01:10:00.
  clock_.Advance(std::chrono::minutes(1));
  back = LoadHealthSession(db(), "local");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->LastEyeBreak, clock_.Now());
  EXPECT_EQ(back->LastSittingBreak, s.LastSittingBreak);
  EXPECT_TRUE(IsZero(back->LastWaterBreak));
  // The stored 2 reads as false, because only 1 counts as true.
  EXPECT_FALSE(back->WaterFirstToday);

  // Damaged counters, which the engine goes on adding to and multiplying,
  // read as the nearest sane count.
  Exec(db(),
       "UPDATE health_session SET water_ignore_count = 3000000000, stand_count = -4, "
       "total_work_seconds = 9223372036854775807, eye_ignore_count = 'many'");
  back = LoadHealthSession(db(), "local");
  ASSERT_TRUE(back);
  // The counters are limited to the range 0 to 1,000,000: 3,000,000,000 would not even fit a
  // 32-bit int, -4 becomes 0, and text counts as 0. The intact sitting counter still reads 2, so
  // one damaged column does not spoil its neighbours.
  EXPECT_EQ(back->WaterIgnoreCount, 1'000'000);
  EXPECT_EQ(back->StandCount, 0);
  EXPECT_EQ(back->TotalWorkSeconds, 1'000'000);
  EXPECT_EQ(back->EyeIgnoreCount, 0);
  EXPECT_EQ(back->SittingIgnoreCount, 2);
}

TEST_F(StorageTest, DailyStatsAreReplacedPerLocalDate) {
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-02", 50, 2, 3, 1, 9, 4, 61.5, 12.25, 3, 2));
  // The second write goes to the same date and so updates the one row. Its two break counts, 3 and
  // 4, are added together, which is why both break_count and completed_break_count hold 7.
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-02", 95, 3, 4, 2, 11, 5, 70.0, 10.5, 4, 3));
  EXPECT_EQ(Rows(db(), "SELECT * FROM daily_stats"),
            std::vector<Strings>({{"2026-03-02", "local", "95", "7", "7", "0", "11", "5", "4",
                                   "0.0", "70.0", "3", "10.5", "2"}}));

  // A write of the day before that lands just after local midnight still
  // goes to its own day's row; the new day's write starts a new row.
  clock_.Set(LocalTime(2026, 3, 3, 0, 0, 30));
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-02", 95, 3, 4, 2, 11, 5, 70.0, 10.5, 4, 3));
  EXPECT_EQ(Value(db(), "SELECT count(*) FROM daily_stats"), "1");
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-03", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
  // The inner query sorts the dates before they are joined, because group_concat itself promises
  // no order.
  EXPECT_EQ(Value(db(),
                  "SELECT group_concat(stat_date) FROM (SELECT stat_date FROM daily_stats "
                  "ORDER BY stat_date)"),
            "2026-03-02,2026-03-03");

  auto today = LoadDailyStatsForDate(db(), "local", "2026-03-02");
  ASSERT_TRUE(today);
  // Two layers are checked: the Result says whether the read worked, the optional inside it
  // whether the date has a row. For 2026-02-28 below, the read succeeds and the optional is empty.
  ASSERT_TRUE(today->has_value());
  const model::DailyHealthStat& d = **today;
  EXPECT_EQ(d.WaterCount, 2);
  EXPECT_EQ(d.ReminderShownCount, 11);
  EXPECT_EQ(d.ReminderAcceptCount, 5);
  EXPECT_EQ(d.ReminderIgnoreCount, 4);
  EXPECT_EQ(d.ReminderSuppressedCount, 3);
  EXPECT_DOUBLE_EQ(d.AvgAcceptLatencySec, 10.5);
  EXPECT_EQ(d.ActiveMinutes, 95);
  auto missing = LoadDailyStatsForDate(db(), "local", "2026-02-28");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST_F(StorageTest, DailyStatsAreNeverLowered) {
  // Two glasses at 23:59, then the same day written again from counters that
  // started over (the clock was set back across midnight): every count stays
  // as stored, a larger one still wins, the score and the latency follow the
  // latest write.
  ASSERT_TRUE(
      UpsertDailyStats(db(), "local", "2026-03-17", 480, 5, 9, 2, 20, 12, 81.0, 14.5, 6, 4));
  // A write of zeros is the sharpest test of the rule, since every count would drop if the new
  // values were simply stored. The score and the latency do take the new 10.0 and 0.
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-17", 0, 0, 0, 0, 0, 0, 10.0, 0, 0, 0));
  const std::string kColumns =
      "SELECT active_minutes, break_count, completed_break_count, water_count, "
      "reminder_shown_count, reminder_accept_count, reminder_ignore_count, "
      "reminder_suppressed_count, wellness_score, avg_accept_latency_sec FROM daily_stats";
  EXPECT_EQ(Rows(db(), kColumns),
            std::vector<Strings>({{"480", "14", "14", "2", "20", "12", "6", "4", "10.0", "0.0"}}));

  ASSERT_TRUE(
      UpsertDailyStats(db(), "local", "2026-03-17", 481, 6, 8, 1, 21, 11, 79.5, 13.0, 7, 3));
  // Each count is compared by itself, not the row as a whole: shown rises from 20 to 21 while
  // accepted stays at 12 although the new value is 11. Breaks are compared as a sum, so 6 + 8
  // equals the stored 14 even though the split differs.
  EXPECT_EQ(Rows(db(), kColumns),
            std::vector<Strings>({{"481", "14", "14", "2", "21", "12", "7", "4", "79.5", "13.0"}}));
  auto back = LoadDailyStatsForDate(db(), "local", "2026-03-17");
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ((*back)->WaterCount, 2);
  EXPECT_EQ((*back)->ActiveMinutes, 481);
}

TEST_F(StorageTest, RecentDailyStatsCountBreaksOnTheirLocalDate) {
  // New York: 23:30 local is 04:30 UTC the next day.
  lumivane::testing::ScopedTimeZone ny("America/New_York");
  // Writes one row per day at local noon, an hour that exists on every date, including 8 March
  // when New York moves its clocks forward. Each row's active minutes equal the day of the month.
  for (int day = 1; day <= 9; ++day) {
    clock_.Set(LocalTime(2026, 3, day, 12));
    ASSERT_TRUE(UpsertDailyStats(db(), "local", LocalDateString(clock_.Now()), day, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0));
  }
  // A limit of 0 means seven days. With the clock on the 9th that covers the 3rd to the 9th,
  // newest first.
  auto seven = LoadRecentDailyHealthStats(db(), "local", 0);
  ASSERT_TRUE(seven);
  ASSERT_EQ(seven->size(), 7u);
  EXPECT_EQ(seven->front().StatDate, "2026-03-09");
  EXPECT_EQ(seven->back().StatDate, "2026-03-03");

  // Late evening is chosen so that the local and the UTC date differ: the actions below happen on
  // the 5th in New York but are stored with a UTC text dated the 6th.
  clock_.Set(LocalTime(2026, 3, 5, 23, 30));
  auto walk =
      CreateRecommendation(db(), "local", "sitting:medium", "walk", "steps", 200, "notifier", true);
  ASSERT_TRUE(walk);
  ASSERT_TRUE(AddRecommendationAction(db(), *walk, "complete", "countdown"));
  ASSERT_TRUE(AddRecommendationAction(db(), *walk, "skip", "countdown"));  // not counted
  auto look =
      CreateRecommendation(db(), "local", "eye:low", "look_far", "seconds", 20, "notifier", true);
  ASSERT_TRUE(look);
  ASSERT_TRUE(AddRecommendationAction(db(), *look, "complete", "countdown"));
  // The stored text starts with 2026-03-06, so a count grouped by its first ten characters would
  // credit the wrong day. The loader has to convert to the local date first.
  EXPECT_EQ(Value(db(), "SELECT action_time FROM recommendation_actions LIMIT 1"),
            "2026-03-06T04:30:00Z");
  // Three prompts on the 5th give a response count of 3. Only ev1 is then recorded as a success;
  // ev2 is a failure and ev0 is never checked, so the success count must be 1.
  for (int i = 0; i < 3; ++i) {
    model::BreakResponseEvent e;
    e.ID = "ev" + std::to_string(i);
    e.UserID = "local";
    e.BreakType = "eye";
    e.PromptDate = "2026-03-05";
    e.HourBucket = "22-24";
    e.ShownAt = clock_.Now();
    ASSERT_TRUE(CreateBreakResponseEvent(db(), e));
  }
  ASSERT_TRUE(RecordBreakResponseOutcome(db(), "ev1", true, clock_.Now()));
  ASSERT_TRUE(RecordBreakResponseOutcome(db(), "ev2", false, clock_.Now()));

  auto all = LoadRecentDailyHealthStats(db(), "local", 30);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 9u);
  // All nine days are checked, not only the 5th, so a break counted under its UTC date would show
  // up as a wrong 1 on the 6th.
  for (const auto& d : *all) {
    SCOPED_TRACE(d.StatDate);
    const bool fifth = d.StatDate == "2026-03-05";
    EXPECT_EQ(d.MovementBreakCount, fifth ? 1 : 0);
    EXPECT_EQ(d.EyeBreakCount, fifth ? 1 : 0);
    EXPECT_EQ(d.ResponseEventCount, fifth ? 3 : 0);
    EXPECT_EQ(d.ReminderSuccessCount, fifth ? 1 : 0);
  }
}

TEST_F(StorageTest, RecentDailyStatsAreCappedAtTenYears) {
  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-01", 30, 1, 2, 3, 4, 1, 50, 2, 1, 0));
  // The limit itself is still accepted and is an upper bound, not a demand: one stored day gives
  // one entry.
  auto most = LoadRecentDailyHealthStats(db(), "local", kMaxHistoryDays);
  ASSERT_TRUE(most) << most.error().message;
  EXPECT_EQ(most->size(), 1u);
  // One day above the limit is already refused. The call returns an error and does not quietly
  // shorten the request to 3660 days.
  for (int limit : {kMaxHistoryDays + 1, 100'000}) {
    auto refused = LoadRecentDailyHealthStats(db(), "local", limit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "load recent daily health stats: at most 3660 days can be read, not " +
                  std::to_string(limit));
  }
}

TEST_F(StorageTest, AlertLogsAndRecommendationsStoreTheirRows) {
  ASSERT_TRUE(LogSittingAlert(db(), "local", 62, "high"));
  ASSERT_TRUE(LogEyeAlert(db(), "local", 25, "medium"));
  auto sit = Row(db(), "SELECT * FROM sitting_events");
  // The size has to be asserted before the row is indexed: on an empty row, both sit[0] and
  // begin() + 1 would be undefined behaviour. The random id is checked for shape only, and the
  // remaining columns for exact text.
  ASSERT_EQ(sit.size(), 8u);
  EXPECT_TRUE(IsUUIDv4(sit[0])) << sit[0];
  EXPECT_EQ(Strings(sit.begin() + 1, sit.end()),
            Strings({"local", kNow, "NULL", "62", "high", "0", kNow}));
  auto eye = Row(db(), "SELECT * FROM eye_strain_events");
  ASSERT_EQ(eye.size(), 7u);
  EXPECT_TRUE(IsUUIDv4(eye[0])) << eye[0];
  EXPECT_EQ(Strings(eye.begin() + 1, eye.end()),
            Strings({"local", kNow, "25", "medium", "1", "0"}));

  auto id =
      CreateRecommendation(db(), "local", "eye:low", "look_far", "seconds", 20, "notifier", true);
  ASSERT_TRUE(id);
  EXPECT_TRUE(IsUUIDv4(*id));
  // The whole number 20 comes back as 20.0 because the column stores a real number. The three NULL
  // columns are ones that CreateRecommendation does not fill.
  EXPECT_EQ(Row(db(), "SELECT * FROM recommendations"),
            Strings({*id, "local", kNow, "eye:low", "NULL", "NULL", "NULL", "look_far", "20.0",
                     "seconds", "notifier", "1"}));
  ASSERT_TRUE(AddRecommendationAction(db(), *id, "accept", "alert"));
  EXPECT_EQ(Row(db(), "SELECT * FROM recommendation_actions"),
            Strings({"1", *id, kNow, "accept", "alert"}));
  // An action needs its recommendation.
  EXPECT_FALSE(AddRecommendationAction(db(), "no-such-id", "accept", "alert"));
}

TEST_F(StorageTest, BehaviorProfileRoundTrip) {
  auto none = LoadBehaviorProfile(db(), "local");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->PreferredBreakType, "");
  ASSERT_TRUE(EnsureDefaultBehaviorProfile(db(), "local"));
  ASSERT_TRUE(SaveBehaviorProfile(db(), "local", "walk", 120, 250));
  auto p = LoadBehaviorProfile(db(), "local");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->PreferredBreakType, "walk");
  EXPECT_EQ(p->PreferredDurationSeconds, 120);
  EXPECT_EQ(p->PreferredSteps, 250);
  // SaveBehaviorProfile has no argument for this column, so it must keep the value given by
  // EnsureDefaultBehaviorProfile.
  EXPECT_EQ(Value(db(), "SELECT interruption_sensitivity FROM behavior_profiles"), "0.0");
}

// ---- damaged numbers ----

// A row edited by hand or damaged may hold any number (or text) where the
// engine expects an hour, a count or a fraction; each reads back as the
// nearest value in range, so the arithmetic done on it stays defined.
TEST_F(StorageTest, DamagedNumbersReadBackInRange) {
  // A row has to exist first, because the UPDATE statements below would otherwise match nothing
  // and the loads would return the values for a missing row.
  ASSERT_TRUE(SaveProfile(db(), "local", {"Linh", "26_35", "developer", 9, 18}));
  // The inputs are pieces of SQL, not numbers, so that one table can hold text, NULL and integers
  // too large for an int.
  struct Hours {
    const char* start;
    const char* end;
    int want_start, want_end;
  };
  // Hours are limited to 0 to 23, so 24 becomes 23. -2147483649 is one below the 32-bit minimum
  // and would wrap to a large positive number if it were narrowed before the range check; it must
  // give 0. 7.9 loses its fraction and reads as 7, and text reads as 0.
  const Hours hours[] = {
      {"99", "24", 23, 23},  {"-5", "-2147483649", 0, 0}, {"9223372036854775807", "'nine'", 23, 0},
      {"7.9", "NULL", 7, 0}, {"0", "23", 0, 23},
  };
  for (const Hours& h : hours) {
    SCOPED_TRACE(std::string(h.start) + ", " + h.end);
    Exec(db(), std::string("UPDATE profiles SET work_start_hour = ") + h.start +
                   ", work_end_hour = " + h.end);
    auto p = LoadProfile(db(), "local");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->WorkStartHour, h.want_start);
    EXPECT_EQ(p->WorkEndHour, h.want_end);
  }

  ASSERT_TRUE(EnsureDefaultSettings(db(), "local"));
  Exec(db(), "UPDATE settings SET retention_days = 9223372036854775807");
  // The upper limit is 36,500 days, a hundred years of 365 days, and a negative retention reads as
  // 0.
  EXPECT_EQ(LoadSettings(db(), "local")->RetentionDays, 36'500);
  Exec(db(), "UPDATE settings SET retention_days = -4");
  EXPECT_EQ(LoadSettings(db(), "local")->RetentionDays, 0);

  ASSERT_TRUE(UpsertDailyStats(db(), "local", "2026-03-02", 30, 1, 2, 3, 4, 1, 50, 2, 1, 0));
  // 1e999 is too large for a double, so SQLite stores infinity; this is how a test can write one
  // in plain SQL. The latency then reads as 86,400 seconds, a full day, and the score as 0.
  Exec(db(), "UPDATE daily_stats SET avg_accept_latency_sec = 1e999, wellness_score = -1e999");
  auto day = LoadDailyStatsForDate(db(), "local", "2026-03-02");
  ASSERT_TRUE(day && *day);
  EXPECT_DOUBLE_EQ((*day)->AvgAcceptLatencySec, 86'400);
  EXPECT_DOUBLE_EQ((*day)->WellnessScore, 0);
  Exec(db(), "UPDATE daily_stats SET avg_accept_latency_sec = 12.5, wellness_score = 250");
  day = LoadDailyStatsForDate(db(), "local", "2026-03-02");
  // A value inside the range passes through unchanged, while the score of 250 written in the same
  // statement is cut to its maximum of 100.
  EXPECT_DOUBLE_EQ((*day)->AvgAcceptLatencySec, 12.5);
  EXPECT_DOUBLE_EQ((*day)->WellnessScore, 100);

  model::HealthSession s;
  s.LastSittingBreak = s.LastEyeBreak = clock_.Now();
  ASSERT_TRUE(SaveHealthSession(db(), "local", s));
  Exec(db(), "UPDATE health_session SET water_week_year = 99999, water_week_num = -1");
  auto session = LoadHealthSession(db(), "local");
  ASSERT_TRUE(session);
  // The week's year is limited to 9999 and its number cannot fall below 0.
  EXPECT_EQ(session->WaterWeekYear, 9999);
  EXPECT_EQ(session->WaterWeekNum, 0);

  ASSERT_TRUE(SaveBehaviorProfile(db(), "local", "walk", 120, 250));
  Exec(db(),
       "UPDATE behavior_profiles SET preferred_duration_seconds = 1e12, preferred_steps = -7");
  auto profile = LoadBehaviorProfile(db(), "local");
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->PreferredDurationSeconds, 86'400);
  EXPECT_EQ(profile->PreferredSteps, 0);

  model::BehavioralVector v;
  v.UserID = "local";
  v.UpdatedAt = clock_.Now();
  ASSERT_TRUE(SaveBehavioralVector(db(), v));
  Exec(db(),
       "UPDATE behavioral_vector SET interruption_tolerance = 1e999, deep_focus_score = -5, "
       "prompt_fatigue = 'tired', sample_count = 9e18");
  // This loader returns the vector itself and no Result, so a damaged column can only show up as a
  // value in range. Text reads as 0 here, not as the starting 0.5, which the undamaged EyeAffinity
  // still has.
  auto vector = LoadBehavioralVector(db(), "local");
  EXPECT_DOUBLE_EQ(vector.InterruptionTolerance, 1);
  EXPECT_DOUBLE_EQ(vector.DeepFocusScore, 0);
  EXPECT_DOUBLE_EQ(vector.PromptFatigue, 0);
  EXPECT_DOUBLE_EQ(vector.EyeAffinity, 0.5);
  EXPECT_EQ(vector.SampleCount, 1'000'000'000);

  ASSERT_TRUE(SaveBanditArm(db(), "local", "arm-1", "eye:gentle:look_far", 2, "morning", 1, 1, 0));
  Exec(db(),
       "UPDATE bandit_arms SET alpha = -3, beta_val = 1e999, total_shown = 2147483648, "
       "variant_idx = -1");
  auto arms = LoadBanditArms(db(), "local");
  ASSERT_TRUE(arms);
  ASSERT_EQ(arms->size(), 1u);
  // The lower limit for Alpha is 1, not 0, so -3 reads as 1. The other limits follow the same
  // pattern: infinity becomes 1e9 for Beta, 2147483648 shown becomes 1,000,000,000, and a variant
  // index of -1 becomes 0.
  EXPECT_DOUBLE_EQ(arms->front().Alpha, 1);
  EXPECT_DOUBLE_EQ(arms->front().Beta, 1e9);
  EXPECT_EQ(arms->front().TotalShown, 1'000'000'000);
  EXPECT_EQ(arms->front().VariantIdx, 0);
}

// ---- break response events ----

model::BreakResponseEvent Event(const std::string& id, const std::string& type, TimePoint shown) {
  model::BreakResponseEvent e;
  e.ID = id;
  e.UserID = "local";
  e.BreakType = type;
  // The prompt date follows the local date of the time passed in, so tests can place an event on a
  // day by its time alone. The hour bucket is fixed and does not follow the time; tests that
  // depend on it must set it themselves.
  e.PromptDate = localDateString(shown);
  e.HourBucket = "08-10";
  e.ShownAt = shown;
  return e;
}

TEST_F(StorageTest, BreakResponseEventRoundTripWithExactTexts) {
  model::BreakResponseEvent e = Event("e-1", "sitting", clock_.Now());
  e.AppCategory = "development";
  e.DeepWork = true;
  e.RiskLevel = "high";
  e.SuggestedAction = "walk";
  e.SuggestedDurationSec = 120;
  e.SuggestedSteps = 250;
  e.ToneFamily = "gentle";
  // The clusters are stored as one comma-separated text. Each entry is trimmed and empty ones are
  // dropped, so these three become focus,reset, and a load returns two entries.
  e.ContentClusters = {" focus ", "", "reset"};
  ASSERT_TRUE(CreateBreakResponseEvent(db(), e));
  EXPECT_EQ(Row(db(), "SELECT * FROM break_response_events"),
            Strings({"e-1",         "local", "sitting", "2026-03-02", "08-10",      kNow,
                     "development", "1",     "0",       "high",       "walk",       "120",
                     "250",         "",      "",        "NULL",       "0.0",        "NULL",
                     "NULL",        kNow,    kNow,      "gentle",     "focus,reset"}));

  clock_.Advance(std::chrono::seconds(40));
  // Two answers are recorded for the same event, and the second replaces the first in full: the
  // row ends with accept and 38.0, and nothing of ignore and 12.5 remains.
  ASSERT_TRUE(RecordBreakResponseAction(db(), "e-1", "ignore", "alert", 12.5, clock_.Now()));
  ASSERT_TRUE(RecordBreakResponseAction(db(), "e-1", "accept", "alert", 38.0, clock_.Now()));
  clock_.Advance(std::chrono::minutes(5));
  ASSERT_TRUE(RecordBreakResponseOutcome(db(), "e-1", true, clock_.Now()));
  // The answer and the outcome keep separate times: acted_at stays at 01:30:40, while
  // success_checked_at and updated_at move to 01:35:40, five minutes later.
  EXPECT_EQ(Row(db(),
                "SELECT action_taken, action_value, acted_at, action_latency_sec, "
                "success_proxy, success_checked_at, updated_at FROM break_response_events"),
            Strings({"accept", "alert", "2026-03-02T01:30:40Z", "38.0", "1", "2026-03-02T01:35:40Z",
                     "2026-03-02T01:35:40Z"}));

  auto events = LoadRecentBreakResponseEvents(db(), "local", 0);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 1u);
  const auto& got = events->front();
  EXPECT_EQ(got.ContentClusters, Strings({"focus", "reset"}));
  EXPECT_TRUE(got.DeepWork);
  EXPECT_FALSE(got.AfterHours);
  EXPECT_EQ(got.ShownAt, e.ShownAt);
  EXPECT_EQ(got.ActionTaken, "accept");
  EXPECT_DOUBLE_EQ(got.ActionLatencySec, 38.0);
  // SuccessProxy has three states, and an empty optional means not checked yet. Comparing with an
  // optional of true rules out both the empty and the false state.
  EXPECT_EQ(got.SuccessProxy, std::optional<bool>(true));

  // An answer without a time stores NULL.
  ASSERT_TRUE(RecordBreakResponseAction(db(), "e-1", "snoozed", "", 0, TimePoint{}));
  EXPECT_EQ(Value(db(), "SELECT acted_at FROM break_response_events"), "NULL");
}

// Rows are edited by hand to cover stored forms that the writer would not produce, such as blanks
// around the commas.
TEST_F(StorageTest, StoredSuccessAndClustersReadBack) {
  ASSERT_TRUE(CreateBreakResponseEvent(db(), Event("e-1", "eye", clock_.Now())));
  struct Case {
    const char* proxy;
    const char* clusters;
    std::optional<bool> want_proxy;
    Strings want_clusters;
  };
  // NULL stays unknown, while 2 reads as false because only 1 is true. Texts made of nothing but
  // commas and blanks give an empty list, not a list of empty entries.
  const Case cases[] = {
      {"NULL", "' , '", std::nullopt, {}},
      {"0", "'a'", false, {"a"}},
      {"1", "' a ,b,, c'", true, {"a", "b", "c"}},
      {"2", "''", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy);
    // The single event is rewritten for each case, which is why every load must still return
    // exactly one.
    Exec(db(), std::string("UPDATE break_response_events SET success_proxy = ") + c.proxy +
                   ", content_clusters = " + c.clusters);
    auto events = LoadRecentBreakResponseEvents(db(), "local", 14);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->size(), 1u);
    EXPECT_EQ(events->front().SuccessProxy, c.want_proxy);
    EXPECT_EQ(events->front().ContentClusters, c.want_clusters);
  }
}

// The window is counted in local calendar days. With today as 2026-03-02 and the default of 14
// days, the first day included is 2026-02-16, so day14 is returned and day15, just before the
// following midnight, is not.
TEST_F(StorageTest, EventsForATypeLookBackByLocalDate) {
  const TimePoint now = clock_.Now();
  // 00:30 local on 2026-03-01 is still 2026-02-28 in UTC.
  const TimePoint early = LocalTime(2026, 3, 1, 0, 30);
  ASSERT_EQ(localDateString(early), "2026-03-01");
  ASSERT_TRUE(CreateBreakResponseEvent(db(), Event("early", "eye", early)));
  ASSERT_TRUE(CreateBreakResponseEvent(db(), Event("newest", "eye", now)));
  ASSERT_TRUE(CreateBreakResponseEvent(db(), Event("day14", "eye", LocalTime(2026, 2, 16, 23, 0))));
  ASSERT_TRUE(
      CreateBreakResponseEvent(db(), Event("day15", "eye", LocalTime(2026, 2, 15, 23, 59))));
  ASSERT_TRUE(CreateBreakResponseEvent(db(), Event("other-type", "water", now)));

  // Joins the ids in the order received, so one comparison checks which events came back and that
  // the newest come first.
  auto ids = [](const std::vector<model::BreakResponseEvent>& events) {
    std::string out;
    for (const auto& e : events) out += (out.empty() ? "" : ",") + e.ID;
    return out;
  };
  auto eye = LoadRecentBreakResponseEventsForType(db(), "local", "eye", 0);
  ASSERT_TRUE(eye);
  EXPECT_EQ(ids(*eye), "newest,early,day14");
  // One day back means from the start of 2026-03-01. The early event lies 32 hours before now, so
  // a plain 24-hour window would lose it, and so would a comparison by UTC date, which is still 28
  // February.
  auto two = LoadRecentBreakResponseEventsForType(db(), "local", "eye", 1);
  ASSERT_TRUE(two);
  EXPECT_EQ(ids(*two), "newest,early");
  auto all = LoadRecentBreakResponseEvents(db(), "local", 0);
  ASSERT_TRUE(all);
  // Without the type filter the water event is included, and day15 stays out: four in all.
  EXPECT_EQ(all->size(), 4u);
}

TEST_F(StorageTest, HourlyPatternsCountAnswers) {
  const TimePoint now = clock_.Now();
  // The rows cover each kind of answer. For sitting in 08-10 there are six prompts: one accept,
  // and three that count as ignored (ignore, dismiss_fast and auto_close). The snoozed one and the
  // one without an answer count only as shown, giving 6/1/3.
  const struct {
    const char* type;
    const char* bucket;
    const char* action;
  } rows[] = {{"sitting", "08-10", "accept"},       {"sitting", "08-10", "ignore"},
              {"sitting", "08-10", "dismiss_fast"}, {"sitting", "08-10", "auto_close"},
              {"sitting", "08-10", "snoozed"},      {"sitting", "08-10", ""},
              {"eye", "14-16", "accept"},           {"eye", "08-10", "accept"}};
  int n = 0;
  for (const auto& r : rows) {
    auto e = Event("h" + std::to_string(n++), r.type, now);
    e.HourBucket = r.bucket;
    ASSERT_TRUE(CreateBreakResponseEvent(db(), e));
    // An empty action stands for a prompt that was never answered, so nothing is recorded and the
    // event keeps its initial state.
    if (*r.action) {
      ASSERT_TRUE(RecordBreakResponseAction(db(), e.ID, r.action, "", 1, now));
    }
  }
  // This event lies outside the default window. If it were counted, eye in 08-10 would show 2
  // prompts and not 1. The result is ordered by type and then by hour bucket.
  auto old = Event("too-old", "eye", now - 31 * kDay);
  ASSERT_TRUE(CreateBreakResponseEvent(db(), old));

  auto stats = LoadHourlyBreakPatterns(db(), "local", 0);
  ASSERT_TRUE(stats);
  std::string got;
  for (const auto& s : *stats) {
    got += StrFormat("%s %s %d/%d/%d;", s.BreakType.c_str(), s.HourBucket.c_str(), s.ShownCount,
                     s.AcceptCount, s.IgnoreCount);
  }
  EXPECT_EQ(got, "eye 08-10 1/1/0;eye 14-16 1/1/0;sitting 08-10 6/1/3;");
}

// ---- morning prompt events ----

TEST_F(StorageTest, MorningPromptEventsRoundTrip) {
  auto none = LoadLatestMorningPromptEvent(db(), "local");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  const TimePoint now = clock_.Now();
  ASSERT_TRUE(CreateMorningPromptEvent(db(), "m-old", "local", "2026-02-20", "focus_start", "tired",
                                       "t1", now - 10 * kDay));
  ASSERT_TRUE(
      CreateMorningPromptEvent(db(), "m-1", "local", "2026-03-02", "focus_start", "ok", "t2", now));
  // A new prompt has NULL for the action, its value and its time, and 0 for success, so not yet
  // checked and failed look the same in that column; only the NULL check time tells them apart.
  EXPECT_EQ(Row(db(), "SELECT * FROM morning_prompt_events WHERE id = 'm-1'"),
            Strings({"m-1", "local", "2026-03-02", "focus_start", kNow, "NULL", "NULL", "NULL",
                     "0.0", "0", "NULL", kNow, kNow, "ok", "t2"}));
  clock_.Advance(std::chrono::seconds(30));
  ASSERT_TRUE(RecordMorningPromptAction(db(), "m-1", "accept", "start", 30, clock_.Now()));
  // The check time is the one passed in, not the clock's: 01:30:30 plus five minutes is 01:35:30.
  ASSERT_TRUE(
      RecordMorningPromptOutcome(db(), "m-1", true, clock_.Now() + std::chrono::minutes(5)));

  auto latest = LoadLatestMorningPromptEvent(db(), "local");
  ASSERT_TRUE(latest);
  ASSERT_TRUE(latest->has_value());
  const auto& m = **latest;
  EXPECT_EQ(m.ID, "m-1");
  EXPECT_EQ(m.PromptMood, "ok");
  EXPECT_EQ(m.TemplateID, "t2");
  EXPECT_EQ(m.ActionTaken, "accept");
  EXPECT_EQ(FormatRFC3339(m.ActedAt), "2026-03-02T01:30:30Z");
  EXPECT_DOUBLE_EQ(m.LatencySec, 30);
  EXPECT_TRUE(m.ActivationSuccess);
  EXPECT_EQ(FormatRFC3339(m.ActivationCheckedAt), "2026-03-02T01:35:30Z");

  auto recent = LoadRecentMorningPromptEvents(db(), "local", 0);
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 1u);  // 7 days back
  // Asking for 14 days brings back the prompt from ten days ago, which the default leaves out. It
  // comes last, since the list runs from newest to oldest.
  auto wider = LoadRecentMorningPromptEvents(db(), "local", 14);
  ASSERT_TRUE(wider);
  ASSERT_EQ(wider->size(), 2u);
  EXPECT_EQ(wider->back().ID, "m-old");
  // This prompt was never answered; its NULL columns read as an empty string and a zero time.
  EXPECT_EQ(wider->back().ActionTaken, "");
  EXPECT_TRUE(IsZero(wider->back().ActedAt));
}

// ---- learning records ----

TEST_F(StorageTest, BanditArmKeepsItsIdentityOnUpdate) {
  ASSERT_TRUE(SaveBanditArm(db(), "local", "arm-1", "eye:gentle:look_far", 2, "morning", 1, 1, 0));
  clock_.Advance(std::chrono::minutes(10));
  // Saving a known arm id changes only Alpha, Beta and the shown count. The pool, variant and
  // context passed here are ignored, so the learned numbers cannot move to another arm, and the
  // creation time stays at 01:30.
  ASSERT_TRUE(SaveBanditArm(db(), "local", "arm-1", "other-pool", 7, "evening", 3.5, 1.25, 4));
  // Another user's arm in the same pool must not appear when the arms of local are loaded.
  ASSERT_TRUE(SaveBanditArm(db(), "someone", "arm-x", "eye:gentle:look_far", 0, "global", 1, 1, 0));
  EXPECT_EQ(Row(db(), "SELECT * FROM bandit_arms WHERE arm_id = 'arm-1'"),
            Strings({"arm-1", "local", "eye:gentle:look_far", "2", "morning", "3.5", "1.25", "4",
                     kNow, "2026-03-02T01:40:00Z"}));
  auto arms = LoadBanditArms(db(), "local");
  ASSERT_TRUE(arms);
  ASSERT_EQ(arms->size(), 1u);
  const auto& a = arms->front();
  EXPECT_EQ(a.ArmID, "arm-1");
  EXPECT_EQ(a.PoolKey, "eye:gentle:look_far");
  EXPECT_EQ(a.VariantIdx, 2);
  EXPECT_EQ(a.ContextKey, "morning");
  EXPECT_DOUBLE_EQ(a.Alpha, 3.5);
  EXPECT_DOUBLE_EQ(a.Beta, 1.25);
  EXPECT_EQ(a.TotalShown, 4);
}

// Without a row the load gives a neutral vector: 0.5 for each measure, no samples and the current
// time.
TEST_F(StorageTest, BehavioralVectorStartsAtHalfAndIsClamped) {
  auto start = LoadBehavioralVector(db(), "local");
  EXPECT_EQ(start.UserID, "local");
  EXPECT_DOUBLE_EQ(start.InterruptionTolerance, 0.5);
  EXPECT_DOUBLE_EQ(start.PromptFatigue, 0.5);
  EXPECT_EQ(start.SampleCount, 0);
  EXPECT_EQ(start.UpdatedAt, clock_.Now());

  model::BehavioralVector v = start;
  // Values outside 0 to 1 are limited on saving as well as on loading: the row itself holds 1.0
  // for 1.2 and 0.0 for -0.3.
  v.InterruptionTolerance = 1.2;
  v.DeepFocusScore = -0.3;
  v.EyeAffinity = 0.75;
  v.SampleCount = 12;
  // Here the caller's time is what gets stored, 01:30 less two hours, so 23:30 the day before.
  // This differs from SaveHealthSession, which ignores the time in its struct and uses the clock.
  v.UpdatedAt = clock_.Now() - std::chrono::hours(2);
  ASSERT_TRUE(SaveBehavioralVector(db(), v));
  EXPECT_EQ(Row(db(), "SELECT * FROM behavioral_vector"),
            Strings({"local", "1.0", "0.0", "0.5", "0.5", "0.75", "0.5", "0.5", "0.5", "12",
                     "2026-03-01T23:30:00Z"}));
  auto back = LoadBehavioralVector(db(), "local");
  EXPECT_DOUBLE_EQ(back.InterruptionTolerance, 1.0);
  EXPECT_DOUBLE_EQ(back.DeepFocusScore, 0.0);
  EXPECT_DOUBLE_EQ(back.EyeAffinity, 0.75);
  EXPECT_EQ(back.SampleCount, 12);
  EXPECT_EQ(back.UpdatedAt, v.UpdatedAt);

  ASSERT_TRUE(db().Close());
  // A failed load also returns the neutral vector, so the caller sees 0.5 and not the stored 0.75,
  // with no sign of the failure. Only the save reports that the database is closed.
  auto closed = LoadBehavioralVector(db(), "local");
  EXPECT_DOUBLE_EQ(closed.EyeAffinity, 0.5);
  auto st = SaveBehavioralVector(db(), v);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "save behavioral vector: database is closed");
}

// ---- applications ----

TEST_F(StorageTest, AppPatternAndClassificationRoundTrip) {
  auto none = LoadAppPattern(db(), "code");
  ASSERT_TRUE(none);
  // An unknown process gives an empty pattern that already carries the name asked for, so it can
  // be filled in and saved.
  EXPECT_EQ(none->ProcessName, "code");
  EXPECT_EQ(none->TotalSessions, 0);
  EXPECT_TRUE(IsZero(none->LastSeen));

  ASSERT_TRUE(SaveAppPattern(db(), {"code", 3, 95.5, 120, 14.25, 31.8, TimePoint{}}));
  // An unset last-seen time is stored as an empty text here, unlike the NULL used for unset times
  // in the health session.
  EXPECT_EQ(Row(db(), "SELECT * FROM app_patterns"),
            Strings({"code", "3", "95.5", "120.0", "14.25", "31.8", "", kNow}));
  ASSERT_TRUE(SaveAppPattern(db(), {"code", 4, 100, 110, 15, 25, clock_.Now()}));
  auto p = LoadAppPattern(db(), "code");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->TotalSessions, 4);
  EXPECT_DOUBLE_EQ(p->AvgSessionMinutes, 25);
  EXPECT_EQ(p->LastSeen, clock_.Now());

  auto unclassified = LoadAppClassification(db(), "code");
  ASSERT_TRUE(unclassified);
  EXPECT_FALSE(unclassified->has_value());
  // The time in the struct, nine hours back, is not used; the row gets the clock's time.
  ASSERT_TRUE(SaveAppClassification(
      db(), {"code", "development", 0.92, "user", clock_.Now() - std::chrono::hours(9)}));
  EXPECT_EQ(Row(db(), "SELECT * FROM app_classifications"),
            Strings({"code", "development", "0.92", "user", kNow}));
  auto c = LoadAppClassification(db(), "code");
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->has_value());
  EXPECT_EQ((*c)->Category, "development");
  EXPECT_EQ((*c)->Source, "user");
  EXPECT_EQ((*c)->UpdatedAt, clock_.Now());
}

TEST_F(StorageTest, SeedingAppliesOncePerVersionAndNeverOverwritesOthers) {
  // The source given in the list does not matter for the result: both the empty one and seed are
  // stored as seed.
  const std::vector<model::AppClassification> v1 = {
      {"code", "development", 0.92, "", {}}, {"slack", "communication", 0.9, "seed", {}},
      {"zoom", "meeting", 0.95, "", {}},     {"", "development", 0.9, "", {}},  // skipped: no name
      {"nameless", "", 0.9, "", {}},  // skipped: no category
  };
  // An empty version is refused before anything is written, and the load below confirms that no
  // seed state was recorded.
  auto missing = SeedAppClassificationsVersioned(db(), "process_catalogs", "", "abc", v1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "seed metadata is required");

  auto none = LoadAppSeedState(db(), "process_catalogs");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
  // What the user confirmed before the seed ever ran.
  ASSERT_TRUE(SaveAppClassification(db(), {"zoom", "communication", 1.0, "user", {}}));

  auto applied = SeedAppClassificationsVersioned(db(), "process_catalogs", "1.0", "sum-1", v1);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_TRUE(*applied);
  const std::string q =
      "SELECT process_name, category, confidence, source, updated_at FROM "
      "app_classifications ORDER BY process_name";
  // The user's zoom entry keeps its category and confidence although the list names meeting with
  // 0.95. A seed may only write rows that are new or that came from a seed.
  EXPECT_EQ(Rows(db(), q), std::vector<Strings>({{"code", "development", "0.92", "seed", kNow},
                                                 {"slack", "communication", "0.9", "seed", kNow},
                                                 {"zoom", "communication", "1.0", "user", kNow}}));
  auto state = LoadAppSeedState(db(), "process_catalogs");
  ASSERT_TRUE(state);
  ASSERT_TRUE(state->has_value());
  EXPECT_EQ((*state)->SeedVersion, "1.0");
  EXPECT_EQ((*state)->Checksum, "sum-1");
  EXPECT_EQ(FormatRFC3339((*state)->AppliedAt), kNow);

  // Unchanged version and checksum: nothing is written, not even a
  // seed row that was edited since.
  Exec(db(), "UPDATE app_classifications SET category = 'browser' WHERE process_name = 'slack'");
  clock_.Advance(std::chrono::hours(1));
  // total_changes() counts the rows written on this connection since it was opened, so an equal
  // number afterwards rules out even a rewrite with the same values. It must be read through the
  // same handle, because other connections have their own count.
  const std::string changes = Value(db(), "SELECT total_changes()");
  auto again = SeedAppClassificationsVersioned(db(), "process_catalogs", "1.0", "sum-1", v1);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
  EXPECT_EQ(Value(db(), "SELECT total_changes()"), changes);
  EXPECT_EQ(Value(db(), "SELECT category FROM app_classifications WHERE process_name = 'slack'"),
            "browser");

  // Same version, new checksum: seed rows are rewritten, the user's row and
  // a row learned from behaviour stay.
  ASSERT_TRUE(SaveAppClassification(db(), {"code", "design", 0.6, "behavior", {}}));
  const std::vector<model::AppClassification> v2 = {{"code", "development", 0.95, "", {}},
                                                    {"slack", "communication", 0.91, "", {}},
                                                    {"zoom", "meeting", 0.99, "", {}},
                                                    {"figma", "design", 0.9, "", {}}};
  // A different checksum is enough to apply the list again, even with the version unchanged. The
  // edited slack row goes back from browser to communication, with the new confidence of 0.91.
  applied = SeedAppClassificationsVersioned(db(), "process_catalogs", "1.0", "sum-2", v2);
  ASSERT_TRUE(applied);
  EXPECT_TRUE(*applied);
  const std::string later = "2026-03-02T02:30:00Z";
  // The code row carries the later time because SaveAppClassification wrote it after the clock
  // moved, not because of the seed. The zoom row still has its first time.
  EXPECT_EQ(Rows(db(), q), std::vector<Strings>({{"code", "design", "0.6", "behavior", later},
                                                 {"figma", "design", "0.9", "seed", later},
                                                 {"slack", "communication", "0.91", "seed", later},
                                                 {"zoom", "communication", "1.0", "user", kNow}}));
  EXPECT_EQ(Row(db(), "SELECT seed_version, seed_checksum, applied_at FROM app_seed_state"),
            Strings({"1.0", "sum-2", later}));
}

TEST_F(StorageTest, FailedSeedingLeavesNothingBehind) {
  // The trigger makes the second insert fail after the first one has gone through, which is the
  // case where a partial seed could be left behind.
  Exec(db(),
       "CREATE TRIGGER no_broken BEFORE INSERT ON app_classifications "
       "WHEN NEW.process_name = 'broken' BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = SeedAppClassificationsVersioned(
      db(), "process_catalogs", "1.0", "sum-1",
      {{"code", "development", 0.9, "", {}}, {"broken", "other", 0.5, "", {}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "refused");
  // The code row was inserted before the failure, so a count of 0 shows that the whole seeding was
  // rolled back. With no seed state recorded either, the next run will try again.
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM app_classifications"), "0");
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM app_seed_state"), "0");
  // The failed seeding must also leave the handle usable for ordinary writes.
  EXPECT_TRUE(SaveAppClassification(db(), {"code", "development", 0.9, "rule", {}}));
}

// ---- paired devices and the sync queue ----

class BrokenCipherTest : public StorageTest {
 protected:
  // A second handle on the same file whose machine key cannot be derived.
  std::unique_ptr<DB> OpenWithoutKey() {
    // The options hold a plain pointer to broken_, so the cipher must outlive the handle. It does,
    // because it is a member of the fixture and the tests keep the returned handle in a local
    // variable.
    DBOptions o = Options();
    o.cipher = &broken_;
    auto db = DB::Open(dir_.File("lumivane.db"), o);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed open is recorded
    // here and returned as null; the caller has to assert on the pointer before using it.
    EXPECT_TRUE(db);
    return db ? std::move(*db) : nullptr;
  }
  // The source has nothing in its first part and its host name lookup fails, so no machine key can
  // be derived. The text no name reappears at the end of the error messages checked below.
  FieldCipher broken_{MachineIDSource{{}, [] { return Result<std::string>(Error{"no name"}); }}};
};

TEST_F(BrokenCipherTest, PairedDevicesStoreTheirTokenEncrypted) {
  const TimePoint first = clock_.Now();
  ASSERT_TRUE(
      SavePairedDevice(db(), {"phone-1", "mobile", "android", "tok-1", "Pixel", first, {}}));
  auto stored = Row(db(), "SELECT * FROM paired_devices");
  ASSERT_EQ(stored.size(), 7u);
  EXPECT_NE(stored[3], "tok-1");
  // Decrypting with the fixture's cipher proves that the column holds the token in encrypted form
  // and not just some altered text.
  EXPECT_EQ(*cipher_.decryptField(stored[3]), "tok-1");
  EXPECT_EQ(Strings({stored[0], stored[1], stored[2], stored[4], stored[5], stored[6]}),
            Strings({"phone-1", "mobile", "android", "Pixel", kNow, kNow}));

  // A known device keeps its type and first pairing; the rest is replaced.
  clock_.Advance(std::chrono::hours(1));
  // Pairing again replaces the platform, token and name, even with an empty name, but tablet is
  // ignored and the first pairing time of 01:30 stays.
  ASSERT_TRUE(SavePairedDevice(db(), {"phone-1", "tablet", "ios", "tok-2", "", clock_.Now(), {}}));
  ASSERT_TRUE(SavePairedDevice(db(), {"phone-2", "mobile", "ios", "", "", {}, {}}));
  // These rows bypass SavePairedDevice, so their tokens are stored as plain text. Such a token is
  // returned as it stands, a missing platform reads as unknown, and a NULL token as empty.
  Exec(db(),
       "INSERT INTO paired_devices (device_id, type, fcm_token, paired_at) VALUES "
       "('watch', 'watch', 'tok-w', '2026-01-01T00:00:00Z'), "
       "('legacy', 'mobile', 'plain-legacy-token', '2025-01-01T00:00:00Z'), "
       "('no-token', 'mobile', NULL, '2025-01-02T00:00:00Z')");
  auto devices = LoadPairedDevices(db());
  ASSERT_TRUE(devices);
  std::string got;
  for (const auto& d : *devices) {
    got += d.DeviceID + "|" + d.Type + "|" + d.Platform + "|" + d.FCMToken + "|" + d.DisplayName +
           "|" + FormatRFC3339(d.PairedAt) + "|" +
           (IsZero(d.LastSeen) ? "-" : FormatRFC3339(d.LastSeen)) + "\n";
  }
  // The most recently paired device comes first. phone-2 was saved without a pairing time and got
  // the clock's 02:30, which puts it ahead of phone-1, paired at 01:30.
  EXPECT_EQ(got,
            "phone-2|mobile|ios|||2026-03-02T02:30:00Z|2026-03-02T02:30:00Z\n"
            "phone-1|mobile|ios|tok-2||2026-03-02T01:30:00Z|2026-03-02T02:30:00Z\n"
            "watch|watch|unknown|tok-w||2026-01-01T00:00:00Z|-\n"
            "no-token|mobile|unknown|||2025-01-02T00:00:00Z|-\n"
            "legacy|mobile|unknown|plain-legacy-token||2025-01-01T00:00:00Z|-\n");
  auto tokens = GetFCMTokens(db());
  ASSERT_TRUE(tokens);
  std::sort(tokens->begin(), tokens->end());
  // Only devices with a token are listed, which drops phone-2 and no-token. The watch is left out
  // although it has one. Sorting first keeps the check independent of the order returned.
  EXPECT_EQ(*tokens, Strings({"plain-legacy-token", "tok-2"}));

  ASSERT_TRUE(DeletePairedDevice(db(), "phone-1"));
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM paired_devices WHERE device_id = 'phone-1'"), "0");

  // Without a machine key nothing is saved and tokens read as empty.
  auto keyless = OpenWithoutKey();
  ASSERT_TRUE(keyless);
  auto st = SavePairedDevice(*keyless, {"phone-3", "mobile", "ios", "tok-3", "", {}, {}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "SavePairedDevice encrypt: encryptField: machineKey: hostname fallback: no name");
  EXPECT_EQ(Value(db(), "SELECT COUNT(*) FROM paired_devices WHERE device_id = 'phone-3'"), "0");
  // Without the key not even the plain legacy token, still in the table, is returned. The call
  // succeeds with an empty list, so an empty list does not prove that no device is paired.
  auto keyless_tokens = GetFCMTokens(*keyless);
  ASSERT_TRUE(keyless_tokens);
  EXPECT_TRUE(keyless_tokens->empty());
}

TEST_F(BrokenCipherTest, SyncQueueKeepsOrderAndRetries) {
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(EnqueueSync(db(), "upsert", "health/sessions",
                            "users/u/sessions/" + std::to_string(i),
                            "{\"n\":" + std::to_string(i) + "}"));
    // Since two items share each timestamp, the time alone cannot put them in order; the payload
    // check below fails if the two items of a pair are swapped.
    if (i % 2 == 1) clock_.Advance(std::chrono::seconds(1));  // pairs share a second
  }
  EXPECT_EQ(QueueLength(db()), 60);
  auto first = Row(db(), "SELECT * FROM firebase_sync_queue ORDER BY id LIMIT 1");
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(Strings({first[0], first[1], first[2], first[3], first[5], first[6], first[7]}),
            Strings({"1", "upsert", "health/sessions", "users/u/sessions/0", kNow, "0", "NULL"}));
  // The payload, column 4, is left out of the exact comparison because it is encrypted; it is
  // enough that the key from the JSON does not appear in it.
  EXPECT_EQ(first[4].find("\"n\""), std::string::npos);

  auto items = DequeueAll(db(), 50);
  ASSERT_TRUE(items);
  // The limit of 50 applies although 60 items are waiting, and the oldest come first with their
  // payloads decrypted.
  ASSERT_EQ(items->size(), 50u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ((*items)[i].Payload, "{\"n\":" + std::to_string(i) + "}");
  }
  EXPECT_EQ(FormatRFC3339(items->front().CreatedAt), kNow);
  EXPECT_EQ(QueueLength(db()), 60);  // nothing removed

  const int64_t a = (*items)[0].ID, b = (*items)[1].ID;
  // The two counts lie on either side of the limit used for pruning: the first item reaches 3, the
  // second stops at 2.
  for (int k = 0; k < 3; ++k) ASSERT_TRUE(IncrementRetry(db(), a, "HTTP 503"));
  for (int k = 0; k < 2; ++k) ASSERT_TRUE(IncrementRetry(db(), b, "timeout"));
  // Failed items keep their place at the head of the queue, so the next read returns them first
  // again, now with their count and last error.
  auto retried = DequeueAll(db(), 2);
  ASSERT_TRUE(retried);
  EXPECT_EQ((*retried)[0].RetryCount, 3);
  EXPECT_EQ((*retried)[0].LastError, "HTTP 503");
  // Removes items whose count has reached the limit. Only the first item has 3 retries, so the
  // length falls from 60 to 59 and the second item stays until it is deleted by id.
  ASSERT_TRUE(PruneFailedItems(db(), 3));
  EXPECT_EQ(QueueLength(db()), 59);
  ASSERT_TRUE(DeleteQueueItem(db(), b));
  EXPECT_EQ(QueueLength(db()), 58);

  auto keyless = OpenWithoutKey();
  ASSERT_TRUE(keyless);
  auto st = EnqueueSync(*keyless, "upsert", "health/sessions", "d", "{}");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message,
            "enqueue sync encrypt: encryptField: machineKey: hostname fallback: no name");
  // An item that cannot be decrypted is still returned, with an empty payload and no error, so a
  // reader has to check the payload before sending it.
  auto unreadable = DequeueAll(*keyless, 1);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->front().Payload, "");

  ASSERT_TRUE(db().Close());
  // 58 items are still stored, but on a closed database the length reads as 0. The result cannot
  // tell an empty queue from a failed count.
  EXPECT_EQ(QueueLength(db()), 0);
}

}  // namespace
}  // namespace lumivane::storage
