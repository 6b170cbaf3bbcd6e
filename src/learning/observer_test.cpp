/*
 * These tests drive an Observer with a hand-moved clock and an in-memory store, then look at its
 * cached patterns, its pending question and the rows that were saved. Most sessions are fed as
 * half-minute ticks that move the clock along, so cooldowns and snoozes run on the same time as
 * the usage. A restart is played by building a second Observer on the same store, which leaves
 * only the stored rows to go by.
 */
#include "learning/observer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace lumivane::learning {
namespace {

constexpr Duration kTick = seconds(30);

// Storage in memory; counts writes, may fail every call.
class FakeAppStore final : public AppStore {
 public:
  explicit FakeAppStore(const Clock& clock) : clock_(clock) {}

  // An unknown process gives an empty pattern under its name, not an error; errors come only from
  // the fail switch.
  Result<model::AppPattern> LoadAppPattern(const std::string& p) override {
    if (fail) return Error{"load app pattern: disk gone"};
    if (auto it = patterns.find(p); it != patterns.end()) return it->second;
    model::AppPattern out;
    out.ProcessName = p;
    return out;
  }
  Status SaveAppPattern(const model::AppPattern& pattern) override {
    if (fail) return Error{"disk gone"};
    ++pattern_saves;
    patterns[pattern.ProcessName] = pattern;
    return Ok();
  }
  Result<std::optional<model::AppClassification>> LoadAppClassification(
      const std::string& p) override {
    if (fail) return Error{"load app classification: disk gone"};
    if (auto it = rows.find(p); it != rows.end())
      return std::optional<model::AppClassification>(it->second);
    // Success with an empty optional means there is no row, which the observer must tell apart
    // from a failed load.
    return std::optional<model::AppClassification>();
  }
  Status SaveAppClassification(const model::AppClassification& c) override {
    if (fail) return Error{"disk gone"};
    ++class_saves;
    rows[c.ProcessName] = c;
    // The time of the save replaces the caller's, so a row's age counts from when the write ran.
    // Rows a test puts into the map directly keep their own time.
    rows[c.ProcessName].UpdatedAt = clock_.Now();
    return Ok();
  }

  const Clock& clock_;
  bool fail = false;
  int pattern_saves = 0, class_saves = 0;
  std::map<std::string, model::AppPattern> patterns;
  std::map<std::string, model::AppClassification> rows;
};

class ObserverTest : public ::testing::Test {
 protected:
  // A session of whole 30-second ticks, ended by switching away.
  void Session(Observer& o, const std::string& p, const std::string& title, int keys, int clicks,
               double minutes) {
    // Adding 0.5 rounds to the nearest tick: 3.5 minutes make 7 ticks and 1.5 make 3.
    const int ticks = static_cast<int>(minutes * 2 + 0.5);
    for (int i = 0; i < ticks; ++i) {
      o.Tick(p, title, keys, clicks, 0, kTick);
      // Moving on after the tick leaves the clock at the session's end, which is the time LastSeen
      // must show.
      clock.Advance(kTick);
    }
    o.ForceFinalizeCurrentSession();
  }

  // The clock is declared before the store, which keeps a reference to it and so must be built
  // after it.
  FakeClock clock;
  FakeAppStore store{clock};
};

TEST_F(ObserverTest, ShortSessionsLeaveThePatternAlone) {
  Observer o(clock, &store, "u");
  o.Tick("foo", "other", 40, 5, 0, minutes(10));  // one tick, however long
  o.ForceFinalizeCurrentSession();
  // Three ticks pass the tick count, but 1.5 minutes are below the 2 that a session needs.
  Session(o, "foo", "other", 40, 5, 1.5);
  EXPECT_FALSE(o.CachedPattern("foo") && o.CachedPattern("foo")->TotalSessions > 0);
  EXPECT_EQ(store.pattern_saves, 0);

  // Three minutes count but are not stored; five are.
  Session(o, "foo", "other", 40, 5, 3);
  ASSERT_TRUE(o.CachedPattern("foo"));
  EXPECT_EQ(o.CachedPattern("foo")->TotalSessions, 1);
  EXPECT_DOUBLE_EQ(o.CachedPattern("foo")->TotalMinutes, 3);
  EXPECT_EQ(store.pattern_saves, 0);
  EXPECT_EQ(store.class_saves, 0);
  Session(o, "foo", "other", 40, 5, 5);
  EXPECT_EQ(store.pattern_saves, 1);
  EXPECT_EQ(store.class_saves, 1);
  // The earlier 3-minute session was held in memory and is written along with this one.
  EXPECT_EQ(store.patterns["foo"].TotalSessions, 2);
  EXPECT_EQ(store.rows["foo"].Source, "rule");
}

TEST_F(ObserverTest, PatternAveragesAreWeightedByMinutes) {
  // Two earlier sessions, 10 minutes in total, at 20 keys and 4 clicks a minute and 5 minutes a
  // session.
  store.patterns["ed"] = model::AppPattern{"ed", 2, 10, 20, 4, 5, TimePoint{}};
  Observer o(clock, &store, "u");
  Session(o, "ed", "other", 60, 10, 5);
  const model::AppPattern p = *o.CachedPattern("ed");
  EXPECT_EQ(p.TotalSessions, 3);
  EXPECT_DOUBLE_EQ(p.TotalMinutes, 15);
  // That is 500 / 15, about 33.3; a plain mean of 20 and 60 would give 40.
  EXPECT_DOUBLE_EQ(p.AvgKeysPerMin, (60.0 * 5 + 10 * 20) / 15);
  EXPECT_DOUBLE_EQ(p.AvgClicksPerMin, (10.0 * 5 + 10 * 4) / 15);
  EXPECT_DOUBLE_EQ(p.AvgSessionMinutes, (2 * 5.0 + 5) / 3);
  EXPECT_EQ(p.LastSeen, clock.Now());
}

TEST_F(ObserverTest, SessionsSplitOnProcessTitleAndIdle) {
  Observer o(clock, nullptr, "");
  auto run = [&](const std::string& p, const std::string& t, int idle) {
    o.Tick(p, t, 10, 0, idle, minutes(1));
  };
  // The full path and the bare name must normalise to the same process, or the two sessions below
  // would land in separate patterns.
  for (int i = 0; i < 3; ++i) run("/usr/lib/firefox/Firefox", "browser", 0);
  for (int i = 0; i < 3; ++i) run("firefox", "communication", 0);  // another tab kind
  run("firefox", "communication", 300);                            // away: session over
  for (int i = 0; i < 3; ++i) run("lumivane", "other", 0);         // never followed
  EXPECT_EQ(o.CurrentClassification().Category, "other");
  // The empty source tells "no open session" from a process that was classified as "other".
  EXPECT_EQ(o.CurrentClassification().Source, "");
  EXPECT_FALSE(o.ForceFinalizeCurrentSession());
  EXPECT_EQ(o.CachedPattern("firefox")->TotalSessions, 2);
  // Two sessions of three one-minute ticks; the idle tick would make it 7 if it were counted.
  EXPECT_DOUBLE_EQ(o.CachedPattern("firefox")->TotalMinutes, 6);
}

// When a question is raised: used minutes, confidence of what the process is
// known as, and the user's earlier answers.
TEST_F(ObserverTest, QuestionThresholds) {
  struct Case {
    const char* name;
    std::optional<model::AppClassification> stored;
    const char* title;
    std::vector<double> sessions;  // minutes; zero input
    bool asked;
    const char* suggested;
  };
  // The cases sit on both sides of each limit: 10 minutes for a named category, 12 for "other",
  // and a confidence of 0.8, which itself is no longer asked about.
  const Case cases[] = {
      {"unknown at 10.5 minutes", std::nullopt, "other", {3.5, 3.5, 3.5}, false, ""},
      {"unknown at 12 minutes", std::nullopt, "other", {4, 4, 4}, true, "other"},
      {"reading 0.75 at 9.5 minutes", std::nullopt, "browser", {9.5}, false, ""},
      {"reading 0.75 at 10 minutes", std::nullopt, "browser", {10}, true, "reading"},
      {"seed 0.79 kept over behaviour 0.75",
       model::AppClassification{"x", "reading", 0.79, "seed", {}},
       "browser",
       {12},
       true,
       "reading"},
      {"seed 0.8 never asked",
       model::AppClassification{"x", "reading", 0.8, "seed", {}},
       "browser",
       {12},
       false,
       ""},
      {"seed development 0.92 over unknown behaviour",
       model::AppClassification{"x", "development", 0.92, "seed", {}},
       "other",
       {20, 20},
       false,
       ""},
      {"user's answer never asked again",
       model::AppClassification{"x", "writing", 1.0, "feedback", {}},
       "other",
       {20, 20},
       false,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store.rows.clear();
    store.patterns.clear();
    if (c.stored) store.rows["x"] = *c.stored;
    // A new observer for each case drops the caches and the cooldown that an earlier question
    // about "x" would leave behind.
    Observer o(clock, &store, "u");
    for (double m : c.sessions) Session(o, "x", c.title, 0, 0, m);
    auto q = o.GetPendingFeedback();
    ASSERT_EQ(q.has_value(), c.asked);
    if (q) {
      EXPECT_EQ(q->ProcessName, "x");
      EXPECT_EQ(q->SuggestedCategory, c.suggested);
      // The sessions of a case are equally long, so count times length is the total: three of 4
      // minutes give 12.
      EXPECT_EQ(q->UsedMinutes, static_cast<int>(c.sessions.size() * c.sessions[0]));
    }
    if (c.stored) {
      // What the user or the catalogue said is what the process stays.
      EXPECT_EQ(o.getClassification("x", c.title).Category, c.stored->Category);
      // The sessions of these cases are long enough to be stored, so this also shows that saving
      // does not turn the row into a behaviour guess.
      EXPECT_EQ(store.rows["x"].Source, c.stored->Source);
    }
  }
}

TEST_F(ObserverTest, AQuestionCarriesItsTextsAndComesOncePerHalfHour) {
  Observer o(clock, nullptr, "");
  o.NoteDisplayName("Beekeeper Studio", "Beekeeper Studio");
  o.NoteDisplayName("lumivane", "Lumivane");
  // The guess has a named category but a confidence of only 0.58, so 12 minutes are enough for a
  // question.
  Session(o, "Beekeeper Studio", "other", 0, 0, 12);
  auto q = o.GetPendingFeedback();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->ProcessName, "beekeeper studio");
  EXPECT_EQ(q->DisplayName, "Beekeeper Studio");
  EXPECT_EQ(q->SuggestedCategory, "reading");  // 12-minute sessions of nothing
  EXPECT_EQ(q->SuggestedLabel, "Đọc / Duyệt web");
  EXPECT_DOUBLE_EQ(q->Confidence, 0.58);
  EXPECT_EQ(q->UsedMinutes, 12);

  o.ClearPendingFeedback();
  Session(o, "beekeeper studio", "other", 0, 0, 10);
  // Only 10 minutes have passed since the question, so the cooldown holds although 22 minutes of
  // use would qualify.
  EXPECT_FALSE(o.GetPendingFeedback());
  clock.Advance(minutes(30));
  Session(o, "beekeeper studio", "other", 0, 0, 2);
  ASSERT_TRUE(o.GetPendingFeedback());
  // The question shows total use, 12 + 10 + 2, including the session that raised none.
  EXPECT_EQ(o.GetPendingFeedback()->UsedMinutes, 24);

  // Without a name from the tracker the process name is made readable.
  Session(o, "frobnicator", "browser", 0, 0, 10);
  EXPECT_EQ(o.GetPendingFeedback()->DisplayName, "Frobnicator");
}

TEST_F(ObserverTest, AnAcceptedAnswerSticksAndIsStored) {
  std::vector<std::function<void()>> queued;
  Observer o(clock, &store, "u");
  o.BindWriter([&](std::function<void()> job) { queued.push_back(std::move(job)); });
  Session(o, "tool", "other", 0, 0, 12);
  ASSERT_TRUE(o.GetPendingFeedback());
  // Saving the session went to the writer, not to the database.
  EXPECT_EQ(store.pattern_saves, 0);
  // One job for the pattern and one for the classification.
  EXPECT_EQ(queued.size(), 2u);

  // Spaces, path and capitals must normalise away for the answer to reach "tool".
  o.SetFeedback(" /usr/bin/Tool ", "master_data", true);
  EXPECT_FALSE(o.GetPendingFeedback());
  // The guess queued by the session is written first and the answer last, so the answer is what
  // remains.
  for (auto& job : queued) job();
  EXPECT_EQ(store.rows["tool"].Category, "master_data");
  EXPECT_EQ(store.rows["tool"].Source, "feedback");
  EXPECT_DOUBLE_EQ(store.rows["tool"].Confidence, 1.0);

  queued.clear();
  // Two hours outlast the half-hour cooldown, so only the answer can be what keeps the next
  // question away.
  clock.Advance(hours(2));
  Session(o, "tool", "coding", 90, 0, 30);
  EXPECT_FALSE(o.GetPendingFeedback());
  for (auto& job : queued) job();
  // The session queued its pattern but no classification, which leaves the answer's row untouched.
  EXPECT_EQ(store.rows["tool"].Source, "feedback");
  EXPECT_EQ(store.rows["tool"].Category, "master_data");
  o.Tick("tool", "coding", 0, 0, 0, kTick);
  EXPECT_EQ(o.CurrentClassification().Category, "master_data");

  // A new run (restart) reads the answer back.
  Observer again(clock, &store, "u");
  again.Tick("tool", "other", 0, 0, 0, kTick);
  EXPECT_EQ(again.CurrentClassification().Source, "feedback");
  EXPECT_EQ(again.CurrentClassification().Category, "master_data");
}

TEST_F(ObserverTest, ADeclinedQuestionHoldsForThirtyDays) {
  Observer o(clock, &store, "u");
  // Gives the behaviour guess something to work on once the decline has run out; the pattern is
  // loaded only when it is first needed.
  store.patterns["tool"] = model::AppPattern{"tool", 3, 30, 40, 5, 10, TimePoint{}};
  o.SetFeedback("tool", "other", false);
  EXPECT_EQ(store.rows["tool"].Category, "other");
  EXPECT_EQ(store.rows["tool"].Source, "feedback");
  EXPECT_EQ(o.getClassification("tool", "other").Source, "feedback");
  // One second short of 30 days the decline still holds; at exactly 30 days it ends, in the cache
  // and in the stored row alike.
  clock.Advance(hours(24 * 30) - seconds(1));
  EXPECT_EQ(o.getClassification("tool", "other").Source, "feedback");
  clock.Advance(seconds(1));
  // Behaviour again: 40 keys, 5 clicks, 10-minute sessions.
  EXPECT_EQ(o.getClassification("tool", "other").Category, "writing");
  EXPECT_EQ(o.getClassification("tool", "other").Source, "rule");

  // After a restart the stored answer's age decides.
  for (int days : {10, 31}) {
    SCOPED_TRACE(days);
    // Written straight into the map, because saving through the store would set the time to now.
    store.rows["tool"] =
        model::AppClassification{"tool", "other", 1.0, "feedback", clock.Now() - hours(24 * days)};
    Observer fresh(clock, &store, "u");
    EXPECT_EQ(fresh.getClassification("tool", "other").Source, days < 30 ? "feedback" : "rule");
  }
}

TEST_F(ObserverTest, StorageFailuresFallBackToBehaviour) {
  store.fail = true;
  Observer o(clock, &store, "u");
  // Six minutes are enough to be stored, so loading and saving both fail here, and the session
  // must still count in memory.
  Session(o, "ed", "coding", 90, 0, 6);
  o.Tick("ed", "coding", 0, 0, 0, kTick);
  EXPECT_EQ(o.CurrentClassification().Category, "development");
  EXPECT_EQ(o.CachedPattern("ed")->TotalSessions, 1);
  // The failed save must not undo the answer, which is kept in the cache for this run.
  o.SetFeedback("ed", "writing", true);
  EXPECT_EQ(o.CurrentClassification().Category, "writing");
}

}  // namespace
}  // namespace lumivane::learning
