/*
 * Exercises the health engine through its public calls, with a fake clock, tracker and store in
 * place of the machine and the database. Time moves when a test sets the clock, and a tick is then
 * run either on the test's own thread through SetTickSpeed or by Start, whose loop ticks at once.
 * Timers and counters that the status does not show are checked by stopping the engine and reading
 * the last session it saved. A stored session or profile therefore has to be placed in the fake
 * store before LoadFromDB, and LoadFromDB has to come before Start.
 */
#include "engine/health_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "common/test_support.h"
#include "common/time_util.h"
#include "engine/testing/fakes.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using lumivane::testing::LogCapture;
using lumivane::testing::ScopedTimeZone;
using testing::FakeStore;
using testing::FakeTracker;

// The order of the members matters: they are destroyed in reverse, so the service goes first,
// while the clock it holds by reference and the store it may still write to are alive.
struct Engine {
  explicit Engine(TimePoint start) : clock(start) {
    auto t = std::make_unique<FakeTracker>();
    // The raw pointer is taken before the move hands ownership to the service; it stays valid only
    // as long as svc does.
    tracker = t.get();
    svc = std::make_unique<HealthService>(clock, std::move(t));
  }
  FakeClock clock;
  // Outlives the engine, whose last queued writes still reach it.
  FakeStore store;
  FakeTracker* tracker;
  std::unique_ptr<HealthService> svc;
};

class HealthServiceTest : public ::testing::Test {
 protected:
  // Work hours and day changes depend on local time, so the zone is fixed for each test; this one
  // has no daylight saving shifts.
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};
};

TEST_F(HealthServiceTest, DoNotDisturbModesAndMinutesLeft) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  auto& svc = *e.svc;

  svc.SetDNDMode("1h");
  auto s = svc.GetStatus();
  EXPECT_TRUE(s.DNDActive);
  EXPECT_FALSE(s.DNDIndefinite);
  // The full 60 is reported at once, without a tick; the rounding used by the cases below would
  // give 61 with a whole hour left.
  EXPECT_EQ(s.DNDMinutesLeft, 60);

  // The offsets count from the moment the mode was set. After 61 s, 58 min 59 s remain, giving 58
  // + 1 = 59; after 59 min 59 s one second remains, giving 0 + 1 = 1. At exactly 60 min the mode
  // has already ended.
  struct Case {
    Duration later;
    int want_left;
    bool want_active;
  };
  // Whole minutes left, rounded down, plus one; the tick expires it.
  const Case cases[] = {
      {30s, 60, true}, {61s, 59, true}, {59min + 59s, 1, true}, {60min, 0, false}};
  const TimePoint start = e.clock.Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(c.later).count());
    e.clock.Set(start + c.later);
    svc.SetTickSpeed(1);  // runs one tick on this thread
    s = svc.GetStatus();
    EXPECT_EQ(s.DNDMinutesLeft, c.want_left);
    EXPECT_EQ(s.DNDActive, c.want_active);
  }

  svc.SetDNDMode("30m");
  EXPECT_EQ(svc.GetStatus().DNDMinutesLeft, 30);

  svc.SetDNDMode("indefinite");
  s = svc.GetStatus();
  EXPECT_TRUE(s.DNDActive);
  EXPECT_TRUE(s.DNDIndefinite);
  // Zero minutes left does not mean the mode is off: here DNDActive and DNDIndefinite carry the
  // state.
  EXPECT_EQ(s.DNDMinutesLeft, 0);

  svc.SetDNDMode("2h");  // unknown: nothing changes
  EXPECT_TRUE(svc.GetStatus().DNDIndefinite);

  svc.SetDNDMode("off");
  s = svc.GetStatus();
  EXPECT_FALSE(s.DNDActive);
  EXPECT_FALSE(s.DNDIndefinite);
  EXPECT_EQ(s.DNDMinutesLeft, 0);
}

TEST_F(HealthServiceTest, TickSpeedSetsInterval) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  struct Case {
    double speed;
    Duration want;
  };
  // 30 s / 10 = 3 s and 30 s / 4 = 7.5 s. Speed 1000 would give 30 ms and is raised to the 200 ms
  // floor, while 0 and -4 count as speed 1.
  const Case cases[] = {{10, 3s}, {1000, 200ms}, {0, 30s}, {-4, 30s}, {1, 30s}, {4, 7500ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.speed);
    e.svc->SetTickSpeed(c.speed);
    EXPECT_EQ(e.svc->TickInterval(), c.want);
  }
}

TEST_F(HealthServiceTest, LoopTicksAtOnceAndAdoptsNewInterval) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  std::mutex mu;
  std::condition_variable cv;
  int statuses = 0;
  // The handler runs on background tasks, hence the lock around the counter. It captures locals by
  // reference, so the test waits for the handlers before it returns.
  e.svc->SetStatusHandler([&](HealthStatus) {
    std::lock_guard l(mu);
    ++statuses;
    cv.notify_all();
  });
  auto wait_for = [&](int n) {
    std::unique_lock l(mu);
    return cv.wait_for(l, 20s, [&] { return statuses >= n; });
  };

  auto count = [&] {
    std::lock_guard l(mu);
    return statuses;
  };

  e.svc->SetTickSpeed(1000);  // one direct tick; the loop starts at 200 ms
  e.svc->Start();
  // The direct tick of SetTickSpeed accounts for the first status, so a second one has to come
  // from the loop.
  ASSERT_TRUE(wait_for(2)) << "first loop tick must run at once";
  // Six more ticks at 30 s would take three minutes, far beyond the 20 s limit of wait_for, so
  // this passes only if the loop uses the short interval.
  ASSERT_TRUE(wait_for(8)) << "200 ms ticks expected";

  // Back to 30 s: the loop adopts it at its next timer event, then goes quiet.
  const int before = count();
  e.svc->SetTickSpeed(1);
  // One status comes from the direct tick of SetTickSpeed, the other from the timer the loop had
  // already set with the old interval.
  ASSERT_TRUE(wait_for(before + 2));
  // Leaves time for handler tasks still under way before the count is taken as settled. The
  // one-second pause that follows would hold about five ticks at 200 ms, so a loop that kept the
  // old period would show.
  std::this_thread::sleep_for(600ms);
  const int settled = count();
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(count(), settled) << "the loop kept the 200 ms period";
  // Stopping first ensures that the loop starts no further handler tasks while the next line waits
  // for the existing ones.
  e.svc->Stop();
  EXPECT_TRUE(e.svc->WaitForHandlers(10s));
}

TEST_F(HealthServiceTest, LifecycleStartOnceStopWithoutStartRestart) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  FakeStore& store = e.store;
  e.svc->LoadFromDB(&store, "local");

  e.svc->Stop();  // never started: no-op, nothing saved
  EXPECT_EQ(e.tracker->stops, 0);
  EXPECT_TRUE(store.saved_sessions.empty());

  e.svc->Start();
  e.svc->Start();
  EXPECT_EQ(e.tracker->starts, 1);
  EXPECT_TRUE(e.svc->Running());
  e.svc->Stop();
  EXPECT_FALSE(e.svc->Running());
  EXPECT_EQ(e.tracker->stops, 1);
  // Every tick saves the session in the background; Stop drains those writes
  // and saves once more, last: the session, then the day's row.
  auto session_writes = [&] {
    return store.Read(
        [](FakeStore& s) { return std::count(s.writes.begin(), s.writes.end(), "session"); });
  };
  const auto after_first = session_writes();
  // Only a lower bound can be checked, since the number of loop ticks depends on scheduling: at
  // least one save from the first tick and one from Stop.
  EXPECT_GE(after_first, 2);
  EXPECT_EQ(store.Read([](FakeStore& s) {
    return std::vector<std::string>(s.writes.end() - 2, s.writes.end());
  }),
            (std::vector<std::string>{"session", "daily"}));

  e.svc->Start();  // restartable
  EXPECT_EQ(e.tracker->starts, 2);
  e.svc->Stop();
  e.svc->Stop();
  EXPECT_EQ(e.tracker->stops, 2);
  // The second run adds its own tick save and final save; the repeated Stop adds nothing to the
  // tracker's stop count.
  EXPECT_GE(session_writes(), after_first + 2);
}

TEST_F(HealthServiceTest, DebugOffsetMovesTimers) {
  // Both stints start at 10:00 and are expected at 9:50. If the repeated call moved them again,
  // they would be saved as 9:40.
  const TimePoint start = LocalTime(2026, 5, 4, 10, 0);
  Engine e(start);
  FakeStore& store = e.store;
  e.svc->LoadFromDB(&store, "local");
  e.svc->Start();
  e.svc->SetDebugTimeOffset(10min);
  e.svc->SetDebugTimeOffset(10min);  // same offset: no second move
  e.svc->Stop();
  ASSERT_FALSE(store.saved_sessions.empty());
  // now() moved 10 minutes ahead; the stints keep their age by moving back.
  EXPECT_EQ(store.saved_sessions.back().LastSittingBreak, start - 10min);
  EXPECT_EQ(store.saved_sessions.back().LastEyeBreak, start - 10min);
}

TEST_F(HealthServiceTest, ModeAnnouncementHeldBackRightAfterLoad) {
  // The tick comes one second after work ends, so 31 s after loading in the first case and 121 s
  // in the second; only the later one may announce the change.
  for (Duration since_load : {Duration(30s), Duration(2min)}) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(since_load).count());
    const TimePoint work_end = LocalTime(2026, 5, 4, 18, 0);
    Engine e(work_end - since_load);
    FakeStore& store = e.store;
    store.profile.WorkStartHour = 9;
    store.profile.WorkEndHour = 18;
    e.svc->LoadFromDB(&store, "local");
    std::atomic<int> events{0};
    std::string title;
    std::mutex mu;
    e.svc->SetModeChangeHandler([&](const ModeEvent& ev) {
      std::lock_guard l(mu);
      title = ev.Title;
      ++events;
    });
    e.clock.Set(work_end + 1s);
    e.svc->SetTickSpeed(1);
    // Needed for the negative case too: without the wait, a count of 0 could just mean that the
    // handler had not run yet. With no loop started, no further handler can touch title
    // afterwards.
    ASSERT_TRUE(e.svc->WaitForHandlers(10s));
    if (since_load < 60s) {
      EXPECT_EQ(events, 0);
    } else {
      EXPECT_EQ(events, 1);
      EXPECT_EQ(title, "🌙 Chế độ sau giờ");
    }
  }
}

TEST_F(HealthServiceTest, RestoresRecentSessionExactly) {
  const TimePoint now = LocalTime(2026, 5, 4, 10, 0);
  Engine e(now);
  FakeStore& store = e.store;
  model::HealthSession s;
  // A gap of 3 minutes counts as the same sitting, so the timers and counters must come back
  // unchanged; the next test uses 20 minutes, which does not.
  s.UpdatedAt = now - 3min;
  s.LastSittingBreak = now - 40min;
  s.LastEyeBreak = now - 12min;
  s.LastSittingAlert = now - 41min;
  s.StandCount = 3;
  s.EyeBreakCount = 5;
  s.SittingIgnoreCount = 2;
  s.WaterWeekTotal = 9;
  s.WaterWeekYear = IsoWeekOf(now).year;  // the tick resets another week's total
  s.WaterWeekNum = IsoWeekOf(now).week;
  store.session = s;
  e.svc->LoadFromDB(&store, "local");
  // Starting and stopping brings the restored state back out, as the session Stop saves last.
  e.svc->Start();
  e.svc->Stop();
  const auto& saved = store.saved_sessions.back();
  EXPECT_EQ(saved.LastSittingBreak, now - 40min);
  EXPECT_EQ(saved.LastEyeBreak, now - 12min);
  EXPECT_EQ(saved.LastSittingAlert, now - 41min);
  EXPECT_EQ(saved.StandCount, 3);
  EXPECT_EQ(saved.EyeBreakCount, 5);
  EXPECT_EQ(saved.SittingIgnoreCount, 2);
  EXPECT_EQ(saved.WaterWeekTotal, 9);
}

TEST_F(HealthServiceTest, RestoreAfterAbsenceRestartsStintsWithEyeGrace) {
  const TimePoint now = LocalTime(2026, 5, 4, 10, 0);
  Engine e(now);
  FakeStore& store = e.store;
  model::HealthSession s;
  s.UpdatedAt = now - 20min;
  s.LastSittingBreak = now - 60min;
  s.LastEyeBreak = now - 30min;
  s.LastSittingAlert = now - 21min;
  s.SittingIgnoreCount = 2;
  store.session = s;
  e.svc->LoadFromDB(&store, "local");
  e.svc->Start();
  e.svc->Stop();
  const auto& saved = store.saved_sessions.back();
  EXPECT_EQ(saved.LastSittingBreak, now);
  // The eye stint is dated 25 minutes ahead, to 10:25, which is the grace period; the sitting
  // stint restarts at 10:00 without one.
  EXPECT_EQ(saved.LastEyeBreak, now + 25min);
  EXPECT_TRUE(IsZero(saved.LastSittingAlert));
  EXPECT_EQ(saved.SittingIgnoreCount, 2) << "under 30 minutes away keeps ignore counts";
}

TEST_F(HealthServiceTest, WaterStreakAcrossDays) {
  struct Case {
    int days_ago;
    bool first_today;
    int stored_streak, want_streak;
  };
  // With a last session yesterday, a first drink that day raises the streak from 4 to 5 and a day
  // without one leaves it at 4. A gap of two days resets it to 0 even though the last stored day
  // had its drink.
  const Case cases[] = {{1, true, 4, 5}, {1, false, 4, 4}, {2, true, 4, 0}, {1, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days_ago);
    const TimePoint now = LocalTime(2026, 5, 6, 8, 0);
    Engine e(now);
    FakeStore& store = e.store;
    model::HealthSession s;
    s.UpdatedAt = LocalTime(2026, 5, 6 - c.days_ago, 17, 0);
    s.LastSittingBreak = s.UpdatedAt;
    s.LastEyeBreak = s.UpdatedAt;
    s.WaterFirstToday = c.first_today;
    s.WaterStreakDays = c.stored_streak;
    s.StandCount = 7;
    store.session = s;
    e.svc->LoadFromDB(&store, "local");
    e.svc->Start();
    e.svc->Stop();
    EXPECT_EQ(store.saved_sessions.back().WaterStreakDays, c.want_streak);
    EXPECT_EQ(store.saved_sessions.back().StandCount, 0) << "yesterday's counters stay behind";
  }
}

TEST_F(HealthServiceTest, StorageFailuresAreLoggedAndDefaultsKept) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  FakeStore& store = e.store;
  // Set before loading, so that the reads fail as well as the later writes.
  store.fail_all = Error{"database is locked"};
  LogCapture logs;
  e.svc->LoadFromDB(&store, "local");
  e.svc->SetWorkHours(9, 18);
  e.svc->Start();
  e.svc->Stop();
  EXPECT_TRUE(logs.Contains("LoadProfile: database is locked"));
  EXPECT_TRUE(logs.Contains("LoadSettings: database is locked"));
  EXPECT_TRUE(logs.Contains("LoadHealthSession: database is locked"));
  EXPECT_TRUE(logs.Contains("LoadBehaviorProfile: database is locked"));
  EXPECT_TRUE(logs.Contains("SaveProfile(workHours): database is locked"));
  EXPECT_TRUE(logs.Contains("flushSessionSync: database is locked"));
  // The new hours apply in memory even though storing them failed.
  EXPECT_EQ(e.svc->Profile().WorkEndHour, 18);
}

// A profile or work-hours change reports whether it was stored, once the
// store has it; the engine answers other callers meanwhile.
TEST_F(HealthServiceTest, ProfileChangesReportTheirSave) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  FakeStore& store = e.store;
  e.svc->LoadFromDB(&store, "local");
  // The delay keeps the background write unfinished while the next lines read the profile, which
  // shows that readers see the change before it is stored.
  store.write_delay = std::chrono::milliseconds(200);
  auto saved = e.svc->SetProfile("Linh", "26_35", "designer");
  EXPECT_EQ(e.svc->Profile().Profession, "designer") << "readers do not wait for the write";
  ASSERT_TRUE(saved.get());
  EXPECT_EQ(store.Read([](FakeStore& s) { return s.saved_profiles.back().Profession; }),
            "designer");

  store.write_delay = {};
  store.fail_all = Error{"database or disk is full"};
  auto hours = e.svc->SetWorkHours(9, 18);
  // The outcome is kept in a variable because get may be called only once on a future.
  const Status st = hours.get();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "database or disk is full");

  // Without a store there is nothing to wait for.
  Engine bare(LocalTime(2026, 5, 4, 10, 0));
  EXPECT_TRUE(bare.svc->SetWorkHours(8, 17).get());
}

TEST_F(HealthServiceTest, ModuleSwitchOffClearsPendingAndNextBreak) {
  Engine e(LocalTime(2026, 5, 4, 10, 0));
  e.svc->SetNotifierBusy(kBreakEye, true);
  EXPECT_TRUE(e.svc->IsNotifierBusy());
  // The arguments are sitting, eye, stress and water, so only the eye module goes off, and with it
  // the busy mark set for that type.
  e.svc->SetModuleSettings(true, false, true, true);
  EXPECT_FALSE(e.svc->IsNotifierBusy());
  EXPECT_EQ(e.svc->GetStatus().NextEyeBreak, 0);
  EXPECT_EQ(e.svc->ModuleSettings(), std::make_tuple(true, false, true, true));
}

TEST_F(HealthServiceTest, LocaleNormalisation) {
  EXPECT_EQ(NormalizeLocale(" EN-us "), "en-US");
  EXPECT_EQ(NormalizeLocale("ja-JP"), "vi-VN");
  EXPECT_EQ(NormalizeLocale(""), "vi-VN");
}

TEST_F(HealthServiceTest, UnlockAfterLongLockCreditsAndDecays) {
  const TimePoint now = LocalTime(2026, 5, 4, 10, 0);
  Engine e(now);
  FakeStore& store = e.store;
  model::HealthSession s;
  // Saved only a minute ago, so the restore keeps the timers and counts and the changes checked
  // below come from the unlock.
  s.UpdatedAt = now - 1min;
  s.LastSittingBreak = now - 50min;
  s.LastEyeBreak = now - 10min;
  s.EyeIgnoreCount = 3;
  s.WaterIgnoreCount = 1;
  store.session = s;
  e.svc->LoadFromDB(&store, "local");
  e.svc->NotifySessionLock();
  // The clock has to move before the unlock is reported: the length of the lock is passed in, but
  // the new sitting stint is dated by the clock, at 11:05.
  e.clock.Advance(65min);
  e.svc->NotifySessionUnlock(65min);  // k = 2
  e.svc->Start();
  e.svc->Stop();
  const auto& saved = store.saved_sessions.back();
  // The long lock counts as one stand-up break. The ignore counts fall from 3 to 1 for eyes and
  // from 1 to 0 for water.
  EXPECT_EQ(saved.StandCount, 1);
  EXPECT_EQ(saved.EyeIgnoreCount, 1);
  EXPECT_EQ(saved.WaterIgnoreCount, 0);
  EXPECT_EQ(saved.LastSittingBreak, now + 65min);
}

}  // namespace
}  // namespace lumivane::engine
