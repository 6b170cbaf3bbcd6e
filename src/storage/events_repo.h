#pragma once

// Break response events (one per break reminder shown, with the answer and
// the later success check), their hourly summary, and morning prompt events.

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "model/events.h"
#include "storage/db.h"

namespace lumivane::storage {

// Inserts a shown reminder; the answer columns keep their defaults and the
// success check stays NULL. Content clusters are stored trimmed and
// comma-joined.
Status CreateBreakResponseEvent(DB& db, const model::BreakResponseEvent& e);
// Stores the answer; a later answer overwrites an earlier one. An unset
// acted-at time is stored as NULL.
Status RecordBreakResponseAction(DB& db, const std::string& event_id,
                                 const std::string& action_taken, const std::string& action_value,
                                 double latency_sec, TimePoint acted_at);
// Stores the success check; a later call overwrites it.
Status RecordBreakResponseOutcome(DB& db, const std::string& event_id, bool success,
                                  TimePoint checked_at);

// The user's events whose local prompt date is on or after the date `days`
// calendar days ago (14 when days <= 0), newest shown first.
Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEvents(
    DB& db, const std::string& user_id, int days);
// The same for one break type.
Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEventsForType(
    DB& db, const std::string& user_id, const std::string& break_type, int days);

// Shown, accepted and ignored (ignore, dismiss_fast, auto_close) counts per
// break type and hour bucket over the last `days` (30 when <= 0), ordered by
// type then bucket.
Result<std::vector<model::HourlyBreakStat>> LoadHourlyBreakPatterns(DB& db,
                                                                    const std::string& user_id,
                                                                    int days);

Status CreateMorningPromptEvent(DB& db, const std::string& id, const std::string& user_id,
                                const std::string& prompt_date, const std::string& prompt_type,
                                const std::string& prompt_mood, const std::string& template_id,
                                TimePoint shown_at);
// The acted-at time is always written as a timestamp.
Status RecordMorningPromptAction(DB& db, const std::string& id, const std::string& action_taken,
                                 const std::string& action_value, double latency_sec,
                                 TimePoint acted_at);
Status RecordMorningPromptOutcome(DB& db, const std::string& id, bool success,
                                  TimePoint checked_at);
// Events of the last `days` (7 when <= 0) by local prompt date, newest
// shown first.
Result<std::vector<model::MorningPromptEvent>> LoadRecentMorningPromptEvents(
    DB& db, const std::string& user_id, int days);
// The newest event, or nullopt when the user has none.
Result<std::optional<model::MorningPromptEvent>> LoadLatestMorningPromptEvent(
    DB& db, const std::string& user_id);

}  // namespace lumivane::storage
