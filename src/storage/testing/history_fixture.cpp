/*
 * Writes seeded rows into daily_stats, recommendations, recommendation_actions and
 * break_response_events. WriteHistoryFixture opens a transaction and passes its connection to
 * WriteDays, which goes from the oldest day up to the day before `today` and counts what it
 * inserts in the summary. The random choices come from one generator, so adding, removing or
 * moving a draw changes the values drawn after it. LocalAt and Bucket turn day offsets and clock
 * hours into instants and bucket labels.
 */
#include "storage/testing/history_fixture.h"

#include <algorithm>
#include <ctime>
#include <random>

#include "common/time_util.h"

namespace lumivane::storage::testing {
namespace {

// The local time `hour`:`minute` on the local date `days_back` days before
// `today` (mktime settles daylight saving changes).
TimePoint LocalAt(TimePoint today, int days_back, int hour, int minute) {
  // Subtracting days may leave tm_mday at zero or below, which mktime carries into earlier months:
  // 2 March 2026 less 5 days is day -3, that is 25 February.
  std::tm tm = LocalTm(today);
  tm.tm_mday -= days_back;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = 0;
  // -1 makes mktime work out summer time for the target date; today's flag would move times beyond
  // a clock change by an hour.
  tm.tm_isdst = -1;
  return WallClock::from_time_t(std::mktime(&tm));
}

std::string Bucket(TimePoint t) {
  // Integer division rounds down to an even hour: 13 gives "12-14", 23 gives "22-24".
  const int e = LocalHour(t) / 2 * 2;
  char out[24];
  std::snprintf(out, sizeof out, "%02d-%02d", e, e + 2);
  return out;
}

Status WriteDays(Conn& c, const std::string& user_id, const HistoryFixtureOptions& options,
                 HistoryFixtureSummary& summary);

}  // namespace

Result<HistoryFixtureSummary> WriteHistoryFixture(DB& db, const std::string& user_id,
                                                  const HistoryFixtureOptions& options) {
  return db.Run([&](Conn& c) -> Result<HistoryFixtureSummary> {
    if (auto st = c.Begin(); !st) return st.error();
    HistoryFixtureSummary summary;
    auto written = WriteDays(c, user_id, options, summary);
    // A failed commit takes the same way out as a failed insert, so a summary is returned only
    // once the rows are committed.
    if (written) written = c.Commit();
    if (!written) {
      c.Rollback();
      return written.error();
    }
    return summary;
  });
}

namespace {

Status WriteDays(Conn& c, const std::string& user_id, const HistoryFixtureOptions& options,
                 HistoryFixtureSummary& summary) {
  std::mt19937 rng(options.seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Both counters run on across the days and restart with each call, so the ids built from them
  // are unique within one call only.
  int rec_seq = 0, event_seq = 0;
  // "sitting" and "eye" stand twice, so an even pick among the six gives each a chance of one in
  // three, the others one in six.
  const char* types[] = {"sitting", "eye", "eye", "sitting", "stress", "water"};
  for (int back = options.days; back >= 1; --back) {
    const TimePoint noon = LocalAt(options.today, back, 12, 0);
    const std::tm day_tm = LocalTm(noon);
    // A skipped day draws nothing, so switching skip_weekends also changes the numbers of the days
    // after it.
    if (options.skip_weekends && (day_tm.tm_wday == 0 || day_tm.tm_wday == 6)) continue;
    const std::string date = LocalDateString(noon);

    // A slow start, then better weeks: scores drift upwards with noise.
    const double progress = 1.0 - static_cast<double>(back) / (options.days + 1);
    // progress stays strictly between 0 and 1: with 90 days it runs from about 0.01 on the oldest
    // day to about 0.99 on the newest.
    const int minutes = pick(150, 480);
    const int moves = std::max(0, static_cast<int>(progress * 6) + pick(-1, 3));
    const int eyes = std::max(0, static_cast<int>(progress * 7) + pick(-2, 3));
    const int water = pick(1, 8);
    const int shown = pick(6, 14);
    // The cap at `shown` keeps `ignored` from going negative. With 10 shown at progress 0.5, 5.5
    // is cut to 5 and the noise makes it 5 to 7.
    const int accepted =
        std::min(shown, static_cast<int>(shown * (0.3 + 0.5 * progress)) + pick(0, 2));
    const int ignored = shown - accepted;
    const int suppressed = pick(0, 5);
    // Whole-number division: 300 minutes expect 6 movement breaks and 15 eye breaks.
    const double expect_moves = std::max(1, minutes / 45);
    const double expect_eyes = std::max(1, minutes / 20);
    // The weights add up to 100. With 300 minutes, 3 moves and 5 eye breaks the sum is 25 + 10 +
    // 20 = 55, plus at most 0.9 of noise; the insert caps the total at 100.
    const double wellness = 50.0 * std::min(moves / expect_moves, 1.0) +
                            30.0 * std::min(eyes / expect_eyes, 1.0) +
                            20.0 * std::min(minutes / 120.0, 1.0) + pick(0, 9) / 10.0;

    // Both break counts are moves + eyes, exactly the number of 'complete' actions inserted below;
    // the tests compare the two.
    auto row = c.Exec(
        "INSERT INTO daily_stats (stat_date, user_id, active_minutes, break_count, "
        "completed_break_count, water_count, longest_session_minutes, reminder_shown_count, "
        "reminder_accept_count, reminder_ignore_count, reminder_suppressed_count, "
        "avg_accept_latency_sec, wellness_score) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {date, user_id, minutes, moves + eyes, moves + eyes, water, pick(30, 110), shown, accepted,
         ignored, suppressed, pick(20, 200) / 10.0, std::min(wellness, 100.0)});
    if (!row) return row.error();
    ++summary.day_rows;

    // Completed countdowns in the recommendation log.
    auto complete = [&](const char* type, int i) -> Status {
      const std::string id = "fixture-rec-" + std::to_string(++rec_seq);
      // Hours stay within 9 to 17, so the action falls on the row's own date: i = 4 gives 13:08.
      const TimePoint at = LocalAt(options.today, back, 9 + (i % 9), (i * 17) % 60);
      auto r = c.Exec(
          "INSERT INTO recommendations (id, user_id, created_at, trigger_reason, "
          "suggested_type, shown) VALUES (?, ?, ?, 'fixture', ?, 1)",
          {id, user_id, FormatRFC3339(at), type});
      if (!r) return r.error();
      r = c.Exec(
          "INSERT INTO recommendation_actions (recommendation_id, action_time, action_type) "
          "VALUES (?, ?, 'complete')",
          {id, FormatRFC3339(at)});
      if (!r) return r.error();
      return Ok();
    };
    for (int i = 0; i < moves; ++i) {
      if (auto st = complete(i % 2 ? "walk" : "stand", i); !st) return st.error();
    }
    for (int i = 0; i < eyes; ++i) {
      if (auto st = complete("look_far", i); !st) return st.error();
    }

    // With 0 the number of events equals reminder_shown_count of the same day.
    const int events = options.events_per_day > 0 ? options.events_per_day : shown;
    for (int i = 0; i < events; ++i) {
      const TimePoint shown_at = LocalAt(options.today, back, pick(8, 18), pick(0, 59));
      const std::string type = types[pick(0, 5)];
      // Mornings are answered more often than late afternoons.
      const int hour = LocalHour(shown_at);
      const int roll = pick(0, 99);
      const int accept_chance = hour < 12 ? 70 : hour < 16 ? 50 : 30;
      // One roll from 0 to 99 is cut into bands. Before noon 0-69 accepts, 70-89 ignores, 90-94
      // snoozes and 95-99 leaves the action empty; from 16:00 on the empty band grows to 55-99.
      const char* action = roll < accept_chance        ? "accept"
                           : roll < accept_chance + 20 ? "ignore"
                           : roll < accept_chance + 25 ? "snoozed"
                                                       : "";
      // Stays NULL unless the prompt was accepted; then 7 of 10 draws give 1, the rest 0.
      Param success = nullptr;
      if (std::string(action) == "accept") success = Param(pick(0, 9) < 7 ? 1 : 0);
      const std::string stamp = FormatRFC3339(shown_at);
      auto r = c.Exec(
          "INSERT INTO break_response_events (id, user_id, break_type, prompt_date, "
          "hour_bucket, shown_at, action_taken, success_proxy, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          {"fixture-event-" + std::to_string(++event_seq), user_id, type, date, Bucket(shown_at),
           stamp, action, success, stamp, stamp});
      if (!r) return r.error();
      ++summary.events;
    }
  }
  return Ok();
}

}  // namespace
}  // namespace lumivane::storage::testing
