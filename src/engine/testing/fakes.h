/*
 * Lets tests run the engine on readings they set and then look at what it wrote. Tracker getters
 * answer from one State under a mutex, so a changed field shows in the next reading. Store writes
 * share a path: wait in Delay, return an injected error if one is set, then take the mutex and
 * record the call. Loads answer from seeded fields, and some also from what earlier writes left
 * behind. Set seeds and the failure or delay switches while no writer is active, and use Read for
 * the records while one may be.
 */
#pragma once

// Fakes of the engine's seams for tests: a scripted tracker and an in-memory
// store that records what the engine saved.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/time_util.h"
#include "engine/activity_tracker.h"
#include "engine/health_store.h"

namespace lumivane::engine::testing {

class FakeTracker final : public ActivityTracker {
 public:
  // What the tracker reports until the test changes it. The defaults describe a user who is
  // present: zero idle seconds, category "other", no keys or clicks and no fullscreen window.
  struct State {
    int idle = 0;
    std::string app, category = "other", process;
    bool fullscreen = false;
    int keys = 0, clicks = 0;
    ResumeEvent resume;
  };
  // Hands out the live state without taking mu_, so change it only while no other thread is
  // calling the tracker. DayDriver meets this by running its script and its ticks on the test's
  // thread.
  State& state() { return state_; }
  // Call counters, atomic so that a test can read them without the lock while another thread is
  // calling. Of the getters only GetIdleTime is counted.
  std::atomic<int> starts{0}, stops{0}, idle_reads{0};

  ResumeEvent ConsumePowerResumeEvent() override {
    std::lock_guard l(mu_);
    // Takes the event and leaves a default one behind, so an event set by the test is delivered
    // once and not repeated on the next call.
    return std::exchange(state_.resume, ResumeEvent{});
  }
  Result<std::string> GetActiveApp() override {
    std::lock_guard l(mu_);
    return state_.app;
  }
  Result<std::string> GetActiveAppCategory() override {
    std::lock_guard l(mu_);
    return state_.category;
  }
  std::string GetActiveProcessName() override {
    std::lock_guard l(mu_);
    return state_.process;
  }
  std::pair<int, int> GetActivityRate() override {
    std::lock_guard l(mu_);
    return {state_.keys, state_.clicks};
  }
  Result<int> GetIdleTime() override {
    ++idle_reads;
    std::lock_guard l(mu_);
    return state_.idle;
  }
  Result<bool> IsFullscreen() override {
    std::lock_guard l(mu_);
    return state_.fullscreen;
  }
  Status Start() override {
    ++starts;
    return Ok();
  }
  Status Stop() override {
    ++stops;
    return Ok();
  }

 private:
  std::mutex mu_;
  State state_;
};

class FakeStore final : public HealthStore {
 public:
  model::Profile profile;
  model::Settings settings;
  std::optional<model::HealthSession> session;
  model::BehaviorProfile behavior;
  model::BehavioralVector vector;
  std::optional<model::MorningPromptRef> morning;
  // While set, every write and every load that returns a Result gives this error before recording
  // or counting anything. LoadBehavioralVector returns a plain value and ignores it.
  std::optional<Error> fail_all;
  std::vector<model::HealthSession> saved_sessions;
  std::vector<model::Profile> saved_profiles;

  // Today's daily statistics row as LoadDailyStatsForDate returns it.
  std::optional<model::DailyHealthStat> daily_row;
  // When set, the store keeps what it is given, like the database: a saved
  // session is what the next load returns (updated at `clock`'s now when
  // set) and each date's last daily row is what a load of that date returns
  // (before daily_row). For restart tests.
  bool keep_writes = false;
  // One row per date, filled by UpsertDailyStats only while keep_writes is set.
  std::map<std::string, model::DailyHealthStat> kept_rows;
  std::string daily_row_date;  // the date asked for last

  // The arguments of one UpsertDailyStats call. That method fills the fields by position, so both
  // orders must change together; two swapped counts would still compile.
  struct DailyStats {
    int active_minutes = 0, stand_count = 0, eye_break_count = 0, water_count = 0, shown_count = 0,
        accept_count = 0;
    double wellness_score = 0, avg_accept_latency_sec = 0;
    int ignore_count = 0, suppressed_count = 0;
  };
  struct AlertLog {
    int minutes = 0;
    std::string level;
  };
  struct Outcome {
    std::string event_id;
    bool success = false;
    TimePoint checked_at{};
  };
  // Entry i here and entry i of daily_dates come from the same write, as both are appended under
  // one lock.
  std::vector<DailyStats> daily_stats;
  std::vector<std::string> daily_dates;  // the row each write was meant for
  // While valid, every write waits for it (a database another process holds).
  std::shared_future<void> write_gate;
  std::vector<AlertLog> sitting_logs, eye_logs;
  std::vector<model::BreakResponseEvent> events;
  std::vector<Outcome> outcomes;
  struct Action {
    std::string event_id, action, value;
    double latency = 0;
    TimePoint acted_at{};
  };
  std::vector<Action> actions;
  std::vector<model::BehavioralVector> saved_vectors;
  std::vector<model::BehaviorProfile> saved_behavior;
  // Every write in the order it reached the store ("session", "daily",
  // "sitting_log", "eye_log", "event", "outcome", "morning_event",
  // "morning_action", "morning_outcome").
  std::vector<std::string> writes;
  // Makes only the break response event writes fail.
  std::optional<Error> fail_events;
  // Each write waits this long first (a slow disk).
  std::chrono::milliseconds write_delay{0};

  // Morning prompt events as written (and as tests seed them); loads filter
  // them by prompt date against `clock` when one is set.
  std::vector<model::MorningPromptEvent> morning_events;
  // Not owned, so it must outlive the store's use of it. When null, a saved session keeps the
  // UpdatedAt it came with.
  const Clock* clock = nullptr;
  // Fails LoadRecentMorningPromptEvents alone; the other loads and all writes carry on. A failed
  // load returns before morning_loads is raised, so that counter shows successful loads.
  std::optional<Error> fail_morning_loads;
  int morning_loads = 0;

  // Thread-safe copies for assertions while the engine's writer may run.
  template <typename F>
  auto Read(F f) {
    // The lock is held while f runs, so f must not call the store's own methods that lock: the
    // mutex is not recursive and the thread would block itself. The plain auto return type drops
    // references, so returning a member yields a copy made under the lock.
    std::lock_guard l(mu_);
    return f(*this);
  }

  Result<model::Profile> LoadProfile(const std::string&) override {
    if (fail_all) return *fail_all;
    return profile;
  }
  Status SaveProfile(const std::string&, const model::Profile& p) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    // Only recorded: LoadProfile goes on returning the seeded profile, even with keep_writes set.
    // SaveBehavioralVector and SaveBehaviorProfile treat their seeds the same way.
    saved_profiles.push_back(p);
    return Ok();
  }
  Result<model::Settings> LoadSettings(const std::string&) override {
    if (fail_all) return *fail_all;
    return settings;
  }
  Result<model::HealthSession> LoadHealthSession(const std::string&) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    // With nothing stored the load still succeeds and gives a default session, not an error.
    return session.value_or(model::HealthSession{});
  }
  Status SaveHealthSession(const std::string&, const model::HealthSession& s) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    saved_sessions.push_back(s);
    // Without keep_writes later loads still return the session the test seeded, whatever was saved
    // in between.
    if (keep_writes) {
      session = s;
      if (clock) session->UpdatedAt = clock->Now();
    }
    writes.push_back("session");
    return Ok();
  }
  Result<model::BehaviorProfile> LoadBehaviorProfile(const std::string&) override {
    if (fail_all) return *fail_all;
    return behavior;
  }
  model::BehavioralVector LoadBehavioralVector(const std::string&) override { return vector; }
  Result<std::optional<model::MorningPromptRef>> LatestMorningPromptEvent(
      const std::string&) override {
    if (fail_all) return *fail_all;
    return morning;
  }
  Result<std::optional<model::DailyHealthStat>> LoadDailyStatsForDate(
      const std::string&, const std::string& date) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    daily_row_date = date;
    // A row kept for this date wins. Otherwise daily_row is returned whatever date was asked for,
    // which is why daily_row_date lets a test check the date, and an unset daily_row means no row.
    if (auto kept = kept_rows.find(date); kept != kept_rows.end())
      return std::optional<model::DailyHealthStat>(kept->second);
    return daily_row;
  }
  // The history and hourly groups the read operations return, and the
  // arguments they were last asked with.
  std::vector<model::DailyHealthStat> history;
  std::vector<model::HourlyBreakStat> hourly;
  int history_limit_asked = 0, hourly_days_asked = 0;
  Result<std::vector<model::DailyHealthStat>> LoadRecentDailyHealthStats(const std::string&,
                                                                         int limit) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    history_limit_asked = limit;
    // Takes entries from the front in the order the test seeded them, without sorting. The min
    // keeps the end iterator inside a short history: a limit of 7 with 3 rows returns 3.
    return std::vector<model::DailyHealthStat>(
        history.begin(), history.begin() + std::min<size_t>(history.size(), limit));
  }
  Result<std::vector<model::HourlyBreakStat>> LoadHourlyBreakPatterns(const std::string&,
                                                                      int days) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    hourly_days_asked = days;
    return hourly;
  }
  Status UpsertDailyStats(const std::string&, const std::string& stat_date, int active_minutes,
                          int stand_count, int eye_break_count, int water_count, int shown_count,
                          int accept_count, double wellness_score, double avg_accept_latency_sec,
                          int ignore_count, int suppressed_count) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    daily_dates.push_back(stat_date);
    daily_stats.push_back({active_minutes, stand_count, eye_break_count, water_count, shown_count,
                           accept_count, wellness_score, avg_accept_latency_sec, ignore_count,
                           suppressed_count});
    writes.push_back("daily");
    if (keep_writes) {
      // The first write for a date adds its row and later ones overwrite the same row, so the last
      // write wins here while daily_stats keeps each one.
      model::DailyHealthStat& row = kept_rows[stat_date];
      row.StatDate = stat_date;
      row.ActiveMinutes = active_minutes;
      row.WaterCount = water_count;
      row.ReminderShownCount = shown_count;
      row.ReminderAcceptCount = accept_count;
      row.ReminderIgnoreCount = ignore_count;
      row.ReminderSuppressedCount = suppressed_count;
      row.AvgAcceptLatencySec = avg_accept_latency_sec;
      row.WellnessScore = wellness_score;
    }
    return Ok();
  }
  Status LogSittingAlert(const std::string&, int minutes, const std::string& level) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    sitting_logs.push_back({minutes, level});
    writes.push_back("sitting_log");
    return Ok();
  }
  Status LogEyeAlert(const std::string&, int minutes, const std::string& level) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    eye_logs.push_back({minutes, level});
    writes.push_back("eye_log");
    return Ok();
  }
  Status CreateBreakResponseEvent(const model::BreakResponseEvent& e) override {
    Delay();
    if (fail_all) return *fail_all;
    // Checked before anything is recorded, so a failed event shows up neither in events nor in
    // writes.
    if (fail_events) return *fail_events;
    std::lock_guard l(mu_);
    events.push_back(e);
    writes.push_back("event");
    return Ok();
  }
  Status RecordBreakResponseOutcome(const std::string& id, bool success,
                                    TimePoint checked_at) override {
    Delay();
    if (fail_all) return *fail_all;
    if (fail_events) return *fail_events;
    std::lock_guard l(mu_);
    outcomes.push_back({id, success, checked_at});
    writes.push_back("outcome");
    // Copies the outcome onto the stored event, so a later history load returns it. An id that
    // matches no event is still kept in outcomes, and the call returns Ok.
    for (auto& e : events) {
      if (e.ID == id) {
        e.SuccessProxy = success;
        e.SuccessCheckedAt = checked_at;
      }
    }
    return Ok();
  }
  Status RecordBreakResponseAction(const std::string& id, const std::string& action,
                                   const std::string& value, double latency,
                                   TimePoint acted_at) override {
    Delay();
    // Looks at fail_all alone, so with only fail_events set an action still succeeds while
    // creating events and recording outcomes fail.
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    actions.push_back({id, action, value, latency, acted_at});
    writes.push_back("action");
    for (auto& e : events) {
      if (e.ID == id) {
        e.ActionTaken = action;
        e.ActionValue = value;
        e.ActionLatencySec = latency;
        e.ActedAt = acted_at;
      }
    }
    return Ok();
  }
  // Every stored event of the type, newest shown first (the fake keeps no
  // dates, so `days` is not applied).
  Result<std::vector<model::BreakResponseEvent>> LoadRecentBreakResponseEventsForType(
      const std::string&, const std::string& type, int) override {
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    ++history_reads;
    std::vector<model::BreakResponseEvent> out;
    for (const auto& e : events)
      if (e.BreakType == type) out.push_back(e);
    // The stable sort leaves events with equal ShownAt in the order they were written, which keeps
    // results repeatable when a fake clock stands still.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.ShownAt > b.ShownAt; });
    return out;
  }
  int history_reads = 0;
  Status SaveBehavioralVector(const model::BehavioralVector& v) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    saved_vectors.push_back(v);
    writes.push_back("vector");
    return Ok();
  }
  Status SaveBehaviorProfile(const std::string&, const std::string& type, int duration,
                             int steps) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    saved_behavior.push_back({type, duration, steps});
    writes.push_back("behavior");
    return Ok();
  }
  Status CreateMorningPromptEvent(const std::string& id, const std::string& user_id,
                                  const std::string& prompt_date, const std::string& type,
                                  const std::string& mood, const std::string& template_id,
                                  TimePoint shown_at) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    model::MorningPromptEvent e;
    e.ID = id;
    e.UserID = user_id;
    e.PromptDate = prompt_date;
    e.PromptType = type;
    e.PromptMood = mood;
    e.TemplateID = template_id;
    e.ShownAt = shown_at;
    // The action and activation fields stay at their defaults until the two record calls below
    // find this id.
    morning_events.push_back(e);
    writes.push_back("morning_event");
    return Ok();
  }
  Status RecordMorningPromptAction(const std::string& id, const std::string& action,
                                   const std::string& value, double latency,
                                   TimePoint acted_at) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    // Logged before the search, so the entry appears even when no event has this id. Unlike break
    // actions there is no separate list of morning actions: the values are found only on the
    // matching event.
    writes.push_back("morning_action");
    for (auto& e : morning_events) {
      if (e.ID != id) continue;
      e.ActionTaken = action;
      e.ActionValue = value;
      e.LatencySec = latency;
      e.ActedAt = acted_at;
    }
    return Ok();
  }
  Status RecordMorningPromptOutcome(const std::string& id, bool success,
                                    TimePoint checked_at) override {
    Delay();
    if (fail_all) return *fail_all;
    std::lock_guard l(mu_);
    writes.push_back("morning_outcome");
    for (auto& e : morning_events) {
      if (e.ID != id) continue;
      e.ActivationSuccess = success;
      e.ActivationCheckedAt = checked_at;
    }
    return Ok();
  }
  Result<std::vector<model::MorningPromptEvent>> LoadRecentMorningPromptEvents(const std::string&,
                                                                               int days) override {
    if (fail_all) return *fail_all;
    if (fail_morning_loads) return *fail_morning_loads;
    std::lock_guard l(mu_);
    ++morning_loads;
    // Zero or negative days mean a week. With the clock at noon on 10 May, 7 days put since at 3
    // May, and events of 3 May itself are included.
    if (days <= 0) days = 7;
    std::vector<model::MorningPromptEvent> out;
    const std::string since =
        clock ? LocalDateString(clock->Now() - std::chrono::hours(24 * days)) : std::string();
    // Dates are compared as text, so seeded prompt dates must have the form LocalDateString
    // writes.
    for (const auto& e : morning_events)
      if (e.PromptDate >= since) out.push_back(e);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.ShownAt > b.ShownAt; });
    return out;
  }

 private:
  // Called by each write before it locks mu_ and before it checks for an injected error. A held
  // write therefore does not block loads or Read, and a write that is going to fail still waits
  // its turn first.
  void Delay() {
    // A default-constructed future must not be waited on, hence the valid check. Once the gate is
    // ready it stays ready for all copies, so later writes pass straight through and only
    // write_delay slows them.
    if (write_gate.valid()) write_gate.wait();
    if (write_delay.count() > 0) std::this_thread::sleep_for(write_delay);
  }

  std::mutex mu_;
};

}  // namespace lumivane::engine::testing
