#pragma once

// What the health engine needs from storage. Storage implements it over the
// database; tests use an in-memory fake. Every call may fail; the engine logs
// the failure and goes on with what it holds in memory.
//
// The engine calls the writes below the loads from one background writer
// thread, in the order it issued them, never with its own lock held; the
// loads and the profile write come from the caller's thread.

#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "model/events.h"
#include "model/records.h"

namespace lumivane::engine {

class HealthStore {
 public:
  virtual ~HealthStore() = default;

  virtual Result<model::Profile> LoadProfile(const std::string& user_id) = 0;
  virtual Status SaveProfile(const std::string& user_id, const model::Profile& p) = 0;
  virtual Result<model::Settings> LoadSettings(const std::string& user_id) = 0;
  virtual Result<model::HealthSession> LoadHealthSession(const std::string& user_id) = 0;
  virtual Status SaveHealthSession(const std::string& user_id, const model::HealthSession& s) = 0;
  virtual Result<model::BehaviorProfile> LoadBehaviorProfile(const std::string& user_id) = 0;
  // Never fails: a missing or unreadable row gives the starting vector.
  virtual model::BehavioralVector LoadBehavioralVector(const std::string& user_id) = 0;
  // The newest morning prompt event, or nullopt when there is none.
  virtual Result<std::optional<model::MorningPromptRef>> LatestMorningPromptEvent(
      const std::string& user_id) = 0;

  // Today's daily statistics row (local date "YYYY-MM-DD"), or nullopt when
  // the day has none yet. Used to keep the day's counters across a restart.
  virtual Result<std::optional<model::DailyHealthStat>> LoadDailyStatsForDate(
      const std::string& user_id, const std::string& date) = 0;

  // The newest `limit` days of statistics, newest date first, each with its
  // completed movement and eye breaks and its response event counts.
  virtual Result<std::vector<model::DailyHealthStat>> LoadRecentDailyHealthStats(
      const std::string& user_id, int limit) = 0;
  // Shown, accepted and ignored break response events of the last `days`
  // days, grouped by break type and hour bucket in that order.
  virtual Result<std::vector<model::HourlyBreakStat>> LoadHourlyBreakPatterns(
      const std::string& user_id, int days) = 0;

  // Writes the day's totals to the row of stat_date (local "YYYY-MM-DD"):
  // never adds to them, and never lowers a stored count (each becomes the
  // larger of the two); the score and the latency are replaced.
  virtual Status UpsertDailyStats(const std::string& user_id, const std::string& stat_date,
                                  int active_minutes, int stand_count, int eye_break_count,
                                  int water_count, int shown_count, int accept_count,
                                  double wellness_score, double avg_accept_latency_sec,
                                  int ignore_count, int suppressed_count) = 0;

  // The two alert logs, one row per sitting or eye alert shown.
  virtual Status LogSittingAlert(const std::string& user_id, int sitting_minutes,
                                 const std::string& risk_level) = 0;
  virtual Status LogEyeAlert(const std::string& user_id, int screen_minutes,
                             const std::string& strain_level) = 0;

  // Break response events: one per alert shown; its outcome is judged later.
  virtual Status CreateBreakResponseEvent(const model::BreakResponseEvent& e) = 0;
  virtual Status RecordBreakResponseOutcome(const std::string& event_id, bool success,
                                            TimePoint checked_at) = 0;
  // The user's answer to an event; a later answer replaces an earlier one.
  virtual Status RecordBreakResponseAction(const std::string& event_id,
                                           const std::string& action_taken,
                                           const std::string& action_value, double latency_sec,
                                           TimePoint acted_at) = 0;

  // The user's break response events of one type whose local prompt date is
  // on or after the date `days` calendar days ago, newest shown first. Read
  // by the learned break policies from the caller's thread.
  virtual Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEventsForType(
      const std::string& /*user_id*/, const std::string& /*break_type*/, int /*days*/) {
    return std::vector<model::BreakResponseEvent>{};
  }

  // The learned traits, saved whole.
  virtual Status SaveBehavioralVector(const model::BehavioralVector& v) = 0;
  // The preferred sitting break, learned from taken sitting breaks.
  virtual Status SaveBehaviorProfile(const std::string& user_id, const std::string& break_type,
                                     int duration_sec, int steps) = 0;

  // Morning prompt events: created when a prompt is shown, then answered and
  // judged at most once each.
  virtual Status CreateMorningPromptEvent(const std::string& id, const std::string& user_id,
                                          const std::string& prompt_date,
                                          const std::string& prompt_type,
                                          const std::string& prompt_mood,
                                          const std::string& template_id, TimePoint shown_at) = 0;
  virtual Status RecordMorningPromptAction(const std::string& id, const std::string& action_taken,
                                           const std::string& action_value, double latency_sec,
                                           TimePoint acted_at) = 0;
  virtual Status RecordMorningPromptOutcome(const std::string& id, bool success,
                                            TimePoint checked_at) = 0;
  // Events whose local prompt date lies within the last `days` (7 when
  // <= 0), newest shown first. Read on the caller's thread.
  virtual Result<std::vector<model::MorningPromptEvent>> LoadRecentMorningPromptEvents(
      const std::string& user_id, int days) = 0;
};

}  // namespace lumivane::engine
