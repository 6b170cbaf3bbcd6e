// Whole mornings with a fake clock and a scripted tracker: when the morning
// prompt appears, what is stored about it, how answers and the next five
// minutes are judged, and how earlier mornings change the next one.

#include <gtest/gtest.h>

#include <set>

#include "common/test_support.h"
#include "engine/testing/day_driver.h"

namespace lumivane::engine {
namespace {

using namespace std::chrono_literals;
using lumivane::testing::LocalTime;
using lumivane::testing::ScopedTimeZone;
using testing::DayDriver;
using testing::FakeStore;
using testing::FakeTracker;
using Script = std::function<void(TimePoint, FakeTracker::State&)>;

// Away from the desk until `at`, then browsing lightly (warming up).
Script ArrivesAt(TimePoint at, TimePoint away_since) {
  return [=](TimePoint now, FakeTracker::State& s) {
    s.fullscreen = false;
    if (now < at) {
      s.idle = static_cast<int>(
          std::chrono::duration_cast<std::chrono::seconds>(now - away_since).count());
      s.keys = s.clicks = 0;
      s.app = "";
      s.category = "unknown";
      return;
    }
    s.idle = 5;
    s.keys = 10;
    s.clicks = 4;
    s.app = "Firefox";
    s.process = "firefox";
    s.category = "browser";
  };
}

// The same, but the tracker state is changed after arrival by `then`.
Script ArrivesThen(TimePoint at, TimePoint away_since,
                   std::function<void(TimePoint, FakeTracker::State&)> then) {
  Script base = ArrivesAt(at, away_since);
  return [=](TimePoint now, FakeTracker::State& s) {
    base(now, s);
    if (now >= at) then(now, s);
  };
}

class MorningScenarioTest : public ::testing::Test {
 protected:
  ScopedTimeZone tz_{"Asia/Ho_Chi_Minh"};

  // A developer working 08:00–17:00, water reminders off so that no break
  // alert stands pending (nobody answers cards here).
  static void Setup(DayDriver& d, const std::string& profession = "developer") {
    d.store.profile = {"Linh", "26_35", profession, 8, 17};
    d.store.settings.WaterModuleEnabled = false;
    d.store.clock = &d.clock;
  }
};

// Ticks until end, collecting each new prompt with the time it appeared.
// Break alerts are cleared as they come, as a user answering them would.
struct PromptLog {
  std::vector<std::string> at;
  std::vector<MorningInterventionPayload> prompts;
};
PromptLog RunCollect(DayDriver& d, TimePoint end, const Script& script) {
  PromptLog log;
  std::set<std::string> ids;
  // A prompt already pending when the run starts is not new.
  if (auto pending = d.svc->GetStatus().MorningIntervention) ids.insert(pending->PromptID);
  while (d.clock.Now() + 30s <= end) {
    d.clock.Advance(30s);
    script(d.clock.Now(), d.tracker->state());
    d.Tick();
    const HealthStatus st = d.svc->GetStatus();
    // Break cards are answered at once here, so none stands pending.
    if (st.PendingAlert) d.svc->ClearPendingAlertIfMatches(*st.PendingAlert);
    if (st.MorningIntervention && ids.insert(st.MorningIntervention->PromptID).second) {
      log.at.push_back(testing::LocalClock(d.clock.Now()));
      log.prompts.push_back(*st.MorningIntervention);
    }
  }
  return log;
}

std::vector<model::MorningPromptEvent> Events(DayDriver& d) {
  EXPECT_TRUE(d.svc->DrainWrites(30s));
  return d.store.Read([](FakeStore& s) { return s.morning_events; });
}

TEST_F(MorningScenarioTest, DeveloperArrivingMondayGetsOneFocusPromptAndAFailedActivation) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);  // a Monday
  DayDriver d(start);
  Setup(d);
  d.Bind();
  const PromptLog log =
      RunCollect(d, LocalTime(2026, 5, 4, 11, 0), ArrivesAt(LocalTime(2026, 5, 4, 8, 5), start));

  ASSERT_EQ(log.prompts.size(), 1u);
  EXPECT_EQ(log.at[0], "08:05:00");
  const MorningInterventionPayload& p = log.prompts[0];
  EXPECT_EQ(p.InterventionType, "focus");
  EXPECT_EQ(p.TemplateID.rfind("focus_Monday_", 0), 0u) << p.TemplateID;
  EXPECT_EQ(p.PromptID.size(), 36u);
  EXPECT_FALSE(p.Title.empty());
  EXPECT_NE(p.Message.find(' '), std::string::npos);
  ASSERT_EQ(p.Actions.size(), 2u);
  EXPECT_EQ(p.Actions[0].ID, "primary");
  EXPECT_EQ(p.Actions[0].Value, "steady_rhythm");
  EXPECT_EQ(p.Actions[1].ID, "secondary");
  EXPECT_EQ(p.Actions[1].Value, "clear_head");
  EXPECT_TRUE(p.Dismissible);
  EXPECT_EQ(p.ShownAt, FormatRFC3339(LocalTime(2026, 5, 4, 8, 5)));
  // Unanswered, it stays pending for the rest of the day.
  EXPECT_TRUE(d.svc->GetStatus().MorningIntervention.has_value());

  const auto events = Events(d);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.ID, p.PromptID);
  EXPECT_EQ(e.PromptDate, "2026-05-04");
  EXPECT_EQ(e.PromptType, "focus");
  EXPECT_EQ(e.PromptMood, p.Mood);
  EXPECT_EQ(e.TemplateID, p.TemplateID);
  EXPECT_EQ(e.ShownAt, LocalTime(2026, 5, 4, 8, 5));
  EXPECT_TRUE(e.ActionTaken.empty());  // no answer
  // Light browsing is not work: the prompt failed, judged on the first tick
  // after the five minutes.
  EXPECT_FALSE(e.ActivationSuccess);
  EXPECT_EQ(e.ActivationCheckedAt, LocalTime(2026, 5, 4, 8, 10, 30));
}

TEST_F(MorningScenarioTest, NoPromptWhileBusyAwayOrOutsideTheWindow) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  const TimePoint arrive = LocalTime(2026, 5, 4, 8, 5);
  struct Case {
    const char* name;
    Script script;
    std::optional<model::MorningPromptRef> restored;
  };
  const Case cases[] = {
      {"in a meeting",
       ArrivesThen(arrive, start,
                   [](TimePoint, FakeTracker::State& s) {
                     s.category = "communication";
                     s.app = "Zoom";
                   }),
       {}},
      {"fullscreen",
       ArrivesThen(arrive, start, [](TimePoint, FakeTracker::State& s) { s.fullscreen = true; }),
       {}},
      {"typing hard in the editor",
       ArrivesThen(arrive, start,
                   [](TimePoint, FakeTracker::State& s) {
                     s.category = "coding";
                     s.keys = 60;
                     s.clicks = 10;
                   }),
       {}},
      {"arrives after the window", ArrivesAt(LocalTime(2026, 5, 4, 8, 46), start), {}},
      {"already worked over 20 minutes",
       [=](TimePoint now, FakeTracker::State& s) {
         s.idle = 5;
         s.category = "coding";
         s.app = "Code";
         const bool early = now < LocalTime(2026, 5, 4, 7, 40);
         s.keys = early ? 60 : 5;  // hard at work from 07:00, then a pause
         s.clicks = early ? 10 : 1;
         if (!early) s.idle = 60;
       },
       {}},
      {"already shown before a restart", ArrivesAt(arrive, start),
       model::MorningPromptRef{"earlier", "2026-05-04", LocalTime(2026, 5, 4, 7, 50), {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DayDriver d(start);
    Setup(d);
    d.store.morning = c.restored;
    d.Bind();
    const PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 10, 0), c.script);
    EXPECT_TRUE(log.prompts.empty()) << "shown at " << (log.at.empty() ? "" : log.at[0]);
    EXPECT_TRUE(Events(d).empty());
  }
}

TEST_F(MorningScenarioTest, AnswersAreStoredOnceAndThePromptComesBackOnlyTheNextDay) {
  struct Case {
    const char* name;
    bool use_prompt_id;
    std::string value;
    bool dismissed;
    std::string want_action, want_value;
  };
  const Case cases[] = {
      {"accept", true, "steady_rhythm", false, "accept", "steady_rhythm"},
      {"dismiss without a value", true, "", true, "dismiss", "dismiss"},
      {"dismiss with a value", true, "clear_head", true, "dismiss", "clear_head"},
      {"stale prompt id", false, "steady_rhythm", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
    DayDriver d(start);
    Setup(d);
    d.Bind();
    const Script script = ArrivesAt(LocalTime(2026, 5, 4, 8, 5), start);
    PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 8, 6), script);
    ASSERT_EQ(log.prompts.size(), 1u);
    const std::string id = log.prompts[0].PromptID;
    const double fatigue_before = d.svc->GetBehavioralVector().PromptFatigue;

    d.svc->SubmitMorningIntervention(c.use_prompt_id ? id : "another-prompt", c.value, c.dismissed);
    EXPECT_EQ(d.svc->GetStatus().MorningIntervention.has_value(), !c.use_prompt_id);
    auto events = Events(d);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].ActionTaken, c.want_action);
    EXPECT_EQ(events[0].ActionValue, c.want_value);
    if (c.use_prompt_id) {
      // Answered one minute after it appeared (08:05:00 → 08:06:00).
      EXPECT_DOUBLE_EQ(events[0].LatencySec, 60.0);
      EXPECT_EQ(events[0].ActedAt, LocalTime(2026, 5, 4, 8, 6));
      // The answer moves the learned traits like a stress reminder's.
      const double fatigue_after = d.svc->GetBehavioralVector().PromptFatigue;
      if (c.dismissed)
        EXPECT_GT(fatigue_after, fatigue_before);
      else
        EXPECT_LE(fatigue_after, fatigue_before);
      // A second answer to the same prompt changes nothing.
      d.svc->SubmitMorningIntervention(id, "other", false);
      EXPECT_EQ(Events(d)[0].ActionValue, c.want_value);
    }

    // The rest of the day brings no second prompt; the next day does.
    log = RunCollect(d, LocalTime(2026, 5, 4, 10, 0), script);
    EXPECT_TRUE(log.prompts.empty());
    log = RunCollect(d, LocalTime(2026, 5, 5, 9, 0), ArrivesAt(LocalTime(2026, 5, 5, 8, 0), start));
    ASSERT_EQ(log.prompts.size(), 1u);
    EXPECT_NE(log.prompts[0].PromptID, id);
    EXPECT_EQ(log.prompts[0].TemplateID.rfind("_Tuesday_") != std::string::npos, true);
  }
}

TEST_F(MorningScenarioTest, TwoWorkTicksAfterThePromptAreAnActivationSuccess) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  DayDriver d(start);
  Setup(d);
  d.Bind();
  const TimePoint shown = LocalTime(2026, 5, 4, 8, 5);
  // After the prompt the user opens the editor and types steadily.
  const Script script = ArrivesThen(shown, start, [=](TimePoint now, FakeTracker::State& s) {
    if (now > shown) {
      s.category = "coding";
      s.keys = 12;
      s.clicks = 2;
    }
  });
  const PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 8, 20), script);
  ASSERT_EQ(log.prompts.size(), 1u);
  d.svc->SubmitMorningIntervention(log.prompts[0].PromptID, "steady_rhythm", false);

  const auto events = Events(d);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].ActivationSuccess);
  EXPECT_EQ(events[0].ActivationCheckedAt, LocalTime(2026, 5, 4, 8, 6));
  // The outcome is written once, after the prompt's own row, and the answer
  // given later lands after both.
  const auto writes = d.store.Read([](FakeStore& s) { return s.writes; });
  std::vector<std::string> morning;
  for (const auto& w : writes)
    if (w.rfind("morning_", 0) == 0) morning.push_back(w);
  EXPECT_EQ(morning,
            (std::vector<std::string>{"morning_event", "morning_outcome", "morning_action"}));
}

TEST_F(MorningScenarioTest, EarlierMorningsChooseTheTypeAndCanSkipTheDay) {
  // Seeds one earlier prompt per day before Monday 2026-05-04.
  auto seed = [](DayDriver& d, const std::string& type, const std::string& action, bool success,
                 int days) {
    for (int i = 1; i <= days; ++i) {
      model::MorningPromptEvent e;
      e.ID = "old-" + std::to_string(i);
      e.UserID = "local";
      e.ShownAt = LocalTime(2026, 5, 4 - i, 8, 10);
      e.PromptDate = LocalDateString(e.ShownAt);
      e.PromptType = type;
      e.PromptMood = "scattered";
      e.TemplateID = type == "focus" ? "focus_Monday_0_0_0_0_0" : "tiny_Monday_0_0_0_0_0";
      e.ActionTaken = action;
      e.ActionValue = action == "dismiss" ? "dismiss" : "energy_received";
      e.ActivationSuccess = success;
      d.store.morning_events.push_back(e);
    }
  };
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  const Script script = ArrivesAt(LocalTime(2026, 5, 4, 8, 5), start);
  {
    SCOPED_TRACE("tiny starts that worked turn a developer's focus prompt into a tiny start");
    DayDriver d(start);
    Setup(d, "developer");
    seed(d, "tiny_start", "accept", true, 3);
    d.Bind();
    const PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 9, 0), script);
    ASSERT_EQ(log.prompts.size(), 1u);
    EXPECT_EQ(log.prompts[0].InterventionType, "tiny_start");
    EXPECT_EQ(log.prompts[0].Actions[0].Value, "energy_received");
  }
  {
    SCOPED_TRACE("tiny starts that were dismissed leave an admin with a focus prompt");
    DayDriver d(start);
    Setup(d, "admin");
    seed(d, "tiny_start", "dismiss", false, 1);
    d.Bind();
    const PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 9, 0), script);
    ASSERT_EQ(log.prompts.size(), 1u);
    EXPECT_EQ(log.prompts[0].InterventionType, "focus");
  }
  {
    SCOPED_TRACE("the two newest prompts dismissed: no prompt today");
    DayDriver d(start);
    Setup(d);
    seed(d, "focus", "dismiss", false, 2);
    d.Bind();
    EXPECT_TRUE(RunCollect(d, LocalTime(2026, 5, 4, 9, 0), script).prompts.empty());
  }
  {
    SCOPED_TRACE("storage that cannot be read: the prompt still comes from the defaults");
    DayDriver d(start);
    Setup(d);
    seed(d, "tiny_start", "accept", true, 3);
    d.store.fail_morning_loads = Error{"disk I/O error"};
    d.Bind();
    const PromptLog log = RunCollect(d, LocalTime(2026, 5, 4, 9, 0), script);
    ASSERT_EQ(log.prompts.size(), 1u);
    EXPECT_EQ(log.prompts[0].InterventionType, "focus");
  }
}

TEST_F(MorningScenarioTest, WithoutStorageThePromptIsShownAndJudgedInMemory) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  DayDriver d(start);  // never bound to the store
  const PromptLog log =
      RunCollect(d, LocalTime(2026, 5, 4, 8, 30), ArrivesAt(LocalTime(2026, 5, 4, 7, 50), start));
  ASSERT_EQ(log.prompts.size(), 1u);
  EXPECT_EQ(log.at[0], "07:50:00");  // no work hours set: the window opens at 07:45
  EXPECT_EQ(log.prompts[0].InterventionType, "tiny_start");  // no profession
  const Json state = d.svc->DebugGetMorningState();
  EXPECT_EQ(state["shownId"], log.prompts[0].PromptID);
  EXPECT_EQ(state["observeId"], "");  // judged (a failure) and no longer observed
  EXPECT_TRUE(Events(d).empty());
}

TEST_F(MorningScenarioTest, ThePendingPromptDoesNotOutliveItsDayOrTheSwitch) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  DayDriver d(start);
  Setup(d);
  d.Bind();
  ASSERT_EQ(
      RunCollect(d, LocalTime(2026, 5, 4, 8, 10), ArrivesAt(LocalTime(2026, 5, 4, 8, 5), start))
          .prompts.size(),
      1u);
  // Unanswered until midnight: the new day drops it.
  RunCollect(d, LocalTime(2026, 5, 5, 7, 0), ArrivesAt(LocalTime(2026, 5, 5, 8, 0), start));
  EXPECT_FALSE(d.svc->GetStatus().MorningIntervention.has_value());

  // Today's prompt, then the module is switched off: it goes, and switching
  // back on does not bring a second one today.
  ASSERT_EQ(
      RunCollect(d, LocalTime(2026, 5, 5, 8, 1), ArrivesAt(LocalTime(2026, 5, 5, 8, 0), start))
          .prompts.size(),
      1u);
  d.svc->SetMorningEnabled(false);
  EXPECT_FALSE(d.svc->GetStatus().MorningIntervention.has_value());
  d.svc->SetMorningEnabled(true);
  EXPECT_TRUE(
      RunCollect(d, LocalTime(2026, 5, 5, 8, 40), ArrivesAt(LocalTime(2026, 5, 5, 8, 0), start))
          .prompts.empty());
}

TEST_F(MorningScenarioTest, DebugPreviewsAndResetLeaveTheStoredDayAlone) {
  const TimePoint start = LocalTime(2026, 5, 4, 7, 0);
  DayDriver d(start);
  Setup(d, "admin");
  d.Bind();
  d.clock.Advance(hours(1));

  // Previews of one scenario never repeat within twelve, and publish nothing.
  std::set<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    auto p = d.svc->DebugBuildMorningPayloadForScenario("focus", "no-such-mood");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->InterventionType, "focus");
    EXPECT_EQ(p->Mood, "gentle_reentry");
    ids.insert(p->TemplateID);
  }
  EXPECT_EQ(ids.size(), 12u);
  auto tiny = d.svc->DebugBuildMorningPayloadForScenario("anything", "low_energy");
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->InterventionType, "tiny_start");
  EXPECT_FALSE(d.svc->GetStatus().MorningIntervention);
  EXPECT_TRUE(Events(d).empty());

  // A prompt shown today, then a reset: the next tick in the window offers
  // another one.
  const Script script = ArrivesAt(LocalTime(2026, 5, 4, 8, 5), start);
  ASSERT_EQ(RunCollect(d, LocalTime(2026, 5, 4, 8, 10), script).prompts.size(), 1u);
  EXPECT_EQ(d.svc->DebugGetMorningState()["blockReasons"],
            Json(std::vector<std::string>{"already_shown_today", "already_pending"}));
  d.svc->DebugResetMorningState();
  EXPECT_FALSE(d.svc->GetStatus().MorningIntervention);
  EXPECT_EQ(RunCollect(d, LocalTime(2026, 5, 4, 8, 11), script).prompts.size(), 1u);
}

// The jump lands five minutes into the work day by the local clock, also on
// the days the clocks change (Berlin: 2026-03-29 skips 02:00–03:00,
// 2026-10-25 repeats 02:00–03:00).
TEST(MorningJump, LandsFiveMinutesAfterTheWorkStartOnDaylightSavingDays) {
  ScopedTimeZone tz("Europe/Berlin");
  struct Case {
    int month, day;
  };
  for (const Case c : {Case{3, 29}, Case{10, 25}, Case{5, 4}}) {
    SCOPED_TRACE(c.month * 100 + c.day);
    DayDriver d(LocalTime(2026, c.month, c.day, 6, 0));
    d.store.profile = {"Linh", "26_35", "developer", 9, 17};
    d.Bind();
    d.svc->DebugJumpToMorningWindow();
    EXPECT_EQ(testing::LocalClock(d.clock.Now() + d.svc->DebugTimeOffset()), "09:05:00");
  }
}

}  // namespace
}  // namespace lumivane::engine
