/*
 * Drives the break-alert and dashboard flows through a fake port, whose cards the tests
 * acknowledge, answer or drop by hand. A flow blocks until its card ends, so a test runs it on its
 * own thread, fetches the card by its 1-based request number, answers it and joins. Two kinds of
 * time are in play: the fake clock moves the repeat window, rewards and engine ticks, while card
 * timeouts run in real time and are scaled down by the fixture. Results are read from the fake
 * selector, the engine's counters, a fake store and the log.
 */
#include "app/popup_flows.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <set>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "common/test_support.h"
#include "engine/testing/fakes.h"
#include "notifier/popup_texts.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;

// A card the test controls: acknowledged or not, answered when told.
class FakeHandle final : public PopupHandle {
 public:
  explicit FakeHandle(bool acks) : acks_(acks) {}
  // Returns the fixed answer at once, whatever the timeout, so a refused acknowledgement costs the
  // test no real waiting.
  bool WaitReady(SteadyClock::duration) override { return acks_; }
  // Records the timeout, signals that the flow now waits, then blocks for an outcome in real time.
  // waited_for is a plain field, so it has to be written before waiting closes: a test reads it
  // only after waiting.WaitFor() returned. Advancing the fake clock cannot make this wait run out.
  std::optional<PopupOutcome> WaitExit(SteadyClock::duration timeout) override {
    waited_for = timeout;
    waiting.Close();
    return outcome_.Take(SteadyClock::now() + timeout);
  }
  void Kill() override { killed = true; }
  // May run before the flow reaches WaitExit, since tests answer as soon as Card() returns. The
  // outcome goes through the mailbox so that it is still there when the flow asks for it.
  void Answer(int code) { outcome_.Put(PopupOutcome{PopupOutcome::End::kAnswered, code}); }
  // A default outcome is kUndelivered with code 2. Answer(2) carries the same code but is
  // kAnswered, so flows have to look at the end, not just the code, to tell a "no" from no answer.
  void Vanish() { outcome_.Put(PopupOutcome{}); }

  Signal waiting;
  std::atomic<bool> killed{false};
  std::atomic<SteadyClock::duration::rep> waited_for_rep{0};
  SteadyClock::duration waited_for{};

 private:
  bool acks_;
  Mailbox<PopupOutcome> outcome_;
};

class FakePort final : public PopupPort {
 public:
  // Whether the next requests acknowledge; empty → acknowledge.
  std::deque<bool> acks;
  std::mutex mu;
  std::vector<std::pair<std::string, std::shared_ptr<FakeHandle>>> cards;
  std::condition_variable cv;

  // Every card request that is recorded comes through here, including toasts, info and test cards
  // whose handle is dropped. Each takes one entry off acks in request order, so {false, false,
  // true} refuses two requests and accepts the third; once the list is empty, requests are
  // acknowledged again.
  std::shared_ptr<FakeHandle> Next(const std::string& kind) {
    std::lock_guard l(mu);
    bool ack = true;
    if (!acks.empty()) {
      ack = acks.front();
      acks.pop_front();
    }
    auto h = std::make_shared<FakeHandle>(ack);
    cards.emplace_back(kind, h);
    cv.notify_all();
    return h;
  }
  // Waits for the n-th card (1-based) to be requested.
  std::shared_ptr<FakeHandle> Card(size_t n) {
    std::unique_lock l(mu);
    // Cards are only appended, so "at least n" stays true once reached and card n keeps its place.
    // The ten seconds are real time; running out gives nullptr, which callers check before using
    // the card.
    if (!cv.wait_for(l, 10s, [&] { return cards.size() >= n; })) return nullptr;
    return cards[n - 1].second;
  }
  // Does not wait: a card not yet requested gives an empty kind. Call Card(n) first when the
  // request comes from another thread.
  std::string Kind(size_t n) {
    std::lock_guard l(mu);
    return n <= cards.size() ? cards[n - 1].first : "";
  }
  size_t Count() {
    std::lock_guard l(mu);
    return cards.size();
  }

  Result<std::shared_ptr<PopupHandle>> BreakAlert(const engine::BreakAlert& a, const CardText&,
                                                  const std::string&, bool) override {
    return std::shared_ptr<PopupHandle>(Next("alert:" + a.Type));
  }
  Result<std::shared_ptr<PopupHandle>> WaterAlert(const engine::BreakAlert&, const CardText&,
                                                  const std::string&, bool) override {
    return std::shared_ptr<PopupHandle>(Next("water"));
  }
  Result<std::shared_ptr<PopupHandle>> BreakScreen(const engine::BreakType& t, int, const CardText&,
                                                   const std::string&, bool) override {
    return std::shared_ptr<PopupHandle>(Next("countdown:" + t));
  }
  Result<std::shared_ptr<PopupHandle>> SuccessCheck(const std::string& q, const std::string&,
                                                    const std::string&, const std::string&,
                                                    const std::string&) override {
    return std::shared_ptr<PopupHandle>(Next("success:" + q));
  }
  // Leaves a "reward" entry in cards, so a toast counts in Count() and shifts the numbers of later
  // cards.
  void WaterReward(const std::string&, bool) override { Next("reward"); }
  Status Info(const std::string& title, const std::string&, const std::string&, bool,
              const std::string&) override {
    Next("info:" + title);
    return Ok();
  }
  Status Test(const std::string& kind, bool) override {
    Next("test:" + kind);
    return Ok();
  }
  // Confirms at once and records no card, so these requests never show up in Count(). Morning()
  // does the same with "start".
  Result<bool> AppFeedback(const std::string&, const std::string&, const std::string&,
                           bool) override {
    return true;
  }
  Result<std::pair<std::string, bool>> Morning(const engine::MorningInterventionPayload&,
                                               const std::string&, bool) override {
    return std::make_pair(std::string("start"), false);
  }
  CardText BreakText(const engine::BreakAlert& a, const std::string& mode,
                     const std::string&) override {
    return {mode + " " + a.Type, "body"};
  }
  // For an eye alert this gives "eye:steady:stand". The fake selector turns that pool into arm
  // "eye:steady:stand:v2" with index 2, which lies within the pool size of 6, and FormatVariant
  // titles it "eye:steady:stand v2".
  std::string PoolKey(const engine::BreakAlert& a) override { return a.Type + ":steady:stand"; }
  int PoolSize(const std::string&, const std::string&) override { return 6; }
  CardText FormatVariant(const std::string& key, int index, const std::string&, int, int) override {
    return {key + " v" + std::to_string(index), "b"};
  }
};

class FakeSelector final : public VariantSelector {
 public:
  std::optional<Arm> Select(const std::string& pool, int, const Context&) override {
    return Arm{pool + ":v2", 2};
  }
  void Update(const std::string& arm, double reward) override {
    std::lock_guard l(mu);
    updates.emplace_back(arm, reward);
  }
  // cross and cross_arms grow together under the lock, so the same index in both describes one
  // cross-reward: who received it and how much, and which arm it came from.
  void CrossReward(const std::string& arm, const std::string& target, double reward) override {
    std::lock_guard l(mu);
    cross.emplace_back(target, reward);
    cross_arms.push_back(arm);
  }
  std::mutex mu;
  std::vector<std::pair<std::string, double>> updates, cross;
  std::vector<std::string> cross_arms;
};

class PopupFlowsTest : public ::testing::Test {
 protected:
  // Real waits shrink to milliseconds, or to two seconds where a test needs time to answer. The 50
  // ms ack_wait also appears in the delivery-failure message one test expects. countdown_extra and
  // countdown_min are set apart so that a test can work out the countdown's wait from them.
  PopupFlowsTest() {
    timings_.ack_wait = 50ms;
    timings_.retry_pause = 1ms;
    timings_.answer_wait = 2s;
    timings_.countdown_extra = 60ms;
    timings_.countdown_min = 120ms;
    timings_.success_delay = 1ms;
    timings_.success_ready_wait = 50ms;
    timings_.success_answer_wait = 2s;
    app_ = std::make_unique<App>(clock_, std::make_unique<engine::StubTracker>(), App::Options{});
    flows_ = std::make_unique<PopupFlows>(*app_, clock_, timings_);
    flows_->SetPort(&port_);
    flows_->SetSelector(&selector_);
  }
  ~PopupFlowsTest() override {
    // The flows' tasks run on the App's task group, which waits for them
    // when the App goes; they must end before the flows do.
    flows_->Shutdown();
    // Members are destroyed in reverse order, which would take flows_ before app_. Resetting the
    // App by hand turns that round, so tasks still using the flows finish first.
    app_.reset();
  }
  engine::BreakAlert Alert(const std::string& type, int duration = 20, int steps = 0) {
    engine::BreakAlert a;
    a.Type = type;
    a.RiskLevel = "medium";
    a.MessageKey = "breaks." + type + ".x";
    a.Action = type == "eye" ? "look_far" : "stand";
    a.DurationSec = duration;
    a.Steps = steps;
    return a;
  }
  // Runs a flow on its own thread.
  std::thread Run(engine::BreakAlert a) {
    return std::thread([this, a] { flows_->runBreakAlertFlow(a); });
  }

  lumivane::testing::ScopedTimeZone tz_{"UTC"};
  FakeClock clock_;
  FlowTimings timings_;
  FakePort port_;
  FakeSelector selector_;
  std::unique_ptr<App> app_;
  std::unique_ptr<PopupFlows> flows_;
};

TEST_F(PopupFlowsTest, SecondAlertOfATypeIsDroppedWhileAnotherTypeShows) {
  lumivane::testing::LogCapture logs;
  std::thread first = Run(Alert("sitting"));
  auto card = port_.Card(1);
  ASSERT_TRUE(card);
  // Once the card is being waited for, the first flow is certain to hold the lock for "sitting".
  // Without this wait the second alert could arrive at an uncertain moment.
  ASSERT_TRUE(card->waiting.WaitFor(10s));

  flows_->runBreakAlertFlow(Alert("sitting", 60));  // returns at once: blocked
  EXPECT_TRUE(logs.Contains("[DEBUG] runBreakAlertFlow: BLOCKED — mutex locked for sitting"));
  EXPECT_EQ(port_.Count(), 1u);

  // The eye flow gets its card while the sitting card is still open, which shows that the lock is
  // kept per type and not for all alerts.
  std::thread eye = Run(Alert("eye"));
  auto eye_card = port_.Card(2);
  ASSERT_TRUE(eye_card);
  EXPECT_EQ(port_.Kind(2), "alert:eye");
  eye_card->Answer(2);
  card->Answer(2);
  first.join();
  eye.join();
}

TEST_F(PopupFlowsTest, SameAlertWithinTwoMinutesIsNotShownAgain) {
  auto answer_first = [&](size_t n) {
    auto c = port_.Card(n);
    ASSERT_TRUE(c);
    c->Answer(2);
  };
  std::thread t1 = Run(Alert("eye"));
  answer_first(1);
  // Joining ends the first flow and frees its type, so what stops the next alert is the repeat
  // window and not the lock of an open card.
  t1.join();
  // 119 s after the first card the alert is dropped; two more seconds make 121 s, past the
  // two-minute window, and it shows. The fake clock stands still while a card is open, so showing
  // and answering it take no time here.
  clock_.Advance(119s);
  flows_->runBreakAlertFlow(Alert("eye"));
  EXPECT_EQ(port_.Count(), 1u);
  clock_.Advance(2s);
  std::thread t2 = Run(Alert("eye"));
  answer_first(2);
  t2.join();
  EXPECT_EQ(port_.Count(), 2u);
}

TEST_F(PopupFlowsTest, AcknowledgementOnThirdAttemptAndNoneAtAll) {
  lumivane::testing::LogCapture logs;
  // The first two requests are refused and withdrawn, the third is shown. Card(3) therefore
  // returns only after both retries, when the first two cards must already be killed.
  port_.acks = {false, false, true};
  std::thread t = Run(Alert("eye"));
  auto shown = port_.Card(3);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(port_.Card(1)->killed);
  EXPECT_TRUE(port_.Card(2)->killed);
  shown->Answer(2);
  t.join();
  EXPECT_TRUE(logs.Contains("[notify] eye/alert ack timeout (attempt 1/3) — retrying"));
  EXPECT_TRUE(logs.Contains("[notify] eye/alert ack timeout (attempt 2/3) — retrying"));

  // Set only after the first flow was joined, because acks is otherwise read under the port's lock
  // by a flow's thread. All three attempts fail this time, which brings the total to 3 + 3 = 6
  // requests.
  port_.acks = {false, false, false};
  clock_.Advance(10min);
  flows_->runBreakAlertFlow(Alert("sitting"));
  EXPECT_EQ(port_.Count(), 6u);
  EXPECT_TRUE(
      logs.Contains("[notify] alert delivery failed (sitting): notifier delivery failed: no ack "
                    "within 50ms after "
                    "3 attempts — clearing without penalty"));
  EXPECT_TRUE(selector_.updates.size() == 1) << "only the answered eye card was rewarded";
}

TEST_F(PopupFlowsTest, RewardsFollowHowLongTheCardStayed) {
  struct Case {
    Duration stayed;
    double reward;
  };
  // An answer of 2 is a refusal, and its reward depends on the fake time the card was open: 2 s
  // gives -0.8, 30 s gives 0 and 100 s gives -0.2.
  const Case cases[] = {{2s, -0.8}, {30s, 0.0}, {100s, -0.2}};
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::seconds>(c.stayed).count());
    // Ten minutes carry each round past the two-minute window; otherwise the second eye alert
    // would be dropped and Card(n) would time out.
    clock_.Advance(10min);
    std::thread t = Run(Alert("eye"));
    auto card = port_.Card(++n);
    ASSERT_TRUE(card);
    // The clock may only move once the flow is waiting on the card. Moving it earlier could put
    // the jump before the moment the flow starts counting, and the stay would come out too short.
    ASSERT_TRUE(card->waiting.WaitFor(10s));
    clock_.Advance(c.stayed);
    card->Answer(2);
    t.join();
    std::lock_guard l(selector_.mu);
    // A zero reward is still reported to the selector, so the count grows by one in each round,
    // the 30 s one included.
    ASSERT_EQ(selector_.updates.size(), n);
    EXPECT_DOUBLE_EQ(selector_.updates.back().second, c.reward);
    if (c.reward != 0) {
      EXPECT_EQ(selector_.cross.back().first, "sitting");
      // The other type gets a quarter of the reward: -0.8 gives -0.2 and -0.2 gives -0.05.
      EXPECT_DOUBLE_EQ(selector_.cross.back().second, c.reward / 4);
    }
  }
}

TEST_F(PopupFlowsTest, AcceptedSittingCountdownCompletesTheBreak) {
  const int stands_before = app_->healthService().GetStatus().StandCount;
  std::thread t = Run(Alert("sitting", 120, 200));
  auto alert = port_.Card(1);
  ASSERT_TRUE(alert);
  // Code 0 is the primary action: it accepts the break, and the flow goes on to ask for a second
  // card, the countdown.
  alert->Answer(0);
  auto countdown = port_.Card(2);
  ASSERT_TRUE(countdown);
  EXPECT_EQ(port_.Kind(2), "countdown:sitting");
  // waited_for is set just before this signal, so it can be compared safely afterwards. The 120 s
  // alert gives 120.06 s, far above the 120 ms minimum; the test does not sit through it, because
  // the answer ends the wait.
  ASSERT_TRUE(countdown->waiting.WaitFor(10s));
  // max(duration + extra, min): 120 s + 60 ms with the scaled timings.
  EXPECT_EQ(countdown->waited_for, SteadyClock::duration(120s) + SteadyClock::duration(60ms));
  countdown->Answer(0);
  t.join();
  EXPECT_EQ(app_->healthService().GetStatus().StandCount, stands_before + 1);
  std::lock_guard l(selector_.mu);
  ASSERT_EQ(selector_.updates.size(), 1u);
  // Accepting and finishing gives one reward of 1.0 for the whole flow, not one per card, and a
  // quarter of it, 0.25, goes to "eye".
  EXPECT_DOUBLE_EQ(selector_.updates[0].second, 1.0);
  ASSERT_EQ(selector_.cross.size(), 1u);
  EXPECT_EQ(selector_.cross[0].first, "eye");
  EXPECT_DOUBLE_EQ(selector_.cross[0].second, 0.25);
  EXPECT_EQ(selector_.cross_arms[0], selector_.updates[0].first)
      << "the cross-reward spreads from the rewarded arm's context";
}

TEST_F(PopupFlowsTest, HelperGoneMeansNoAnswer) {
  std::thread t = Run(Alert("eye"));
  auto card = port_.Card(1);
  ASSERT_TRUE(card);
  card->Vanish();
  t.join();
  EXPECT_TRUE(selector_.updates.empty()) << "no reward for a card the user never answered";

  flows_->SetPort(nullptr);  // no daemon at all
  clock_.Advance(10min);
  flows_->runBreakAlertFlow(Alert("sitting"));
  // The count stays at the one eye card: with no port, the sitting flow returns by itself on the
  // test's thread and requests nothing.
  EXPECT_EQ(port_.Count(), 1u);
}

// A dashboard "done" is checked five minutes later, once per type at a time;
// only a "no" is stored (as a failed break), and no answer stores nothing.
TEST_F(PopupFlowsTest, SuccessCheckAfterADashboardDoneRecordsOnlyFailures) {
  EXPECT_EQ(FlowTimings{}.success_delay, SteadyClock::duration(5min));
  engine::testing::FakeStore store;
  auto& engine = app_->healthService();
  engine.LoadFromDB(&store, "local");
  // 44 ticks of 30 s cover 22 minutes, enough for the eye alert due after 20. The loop stops as
  // soon as the engine has an event ID for "eye", which the stored outcome must carry later.
  for (int i = 0; i < 44 && engine.GetLastBreakResponseEventID("eye").empty(); ++i) {
    clock_.Advance(30s);
    engine.TickForTest();
  }
  const std::string event = engine.GetLastBreakResponseEventID("eye");
  ASSERT_FALSE(event.empty()) << "an eye alert is due after 20 minutes";
  // The engine writes to the store in the background, so pending writes are drained before each
  // read; otherwise a count could miss an outcome already on its way.
  auto outcomes = [&] {
    EXPECT_TRUE(engine.DrainWrites(10s));
    return store.Read([](engine::testing::FakeStore& s) { return s.outcomes; });
  };

  lumivane::testing::LogCapture logs;
  flows_->MarkBreakTakenFromDashboard("eye");
  auto first = port_.Card(1);
  ASSERT_TRUE(first);
  EXPECT_EQ(port_.Kind(1).rfind("success:", 0), 0u) << port_.Kind(1);
  ASSERT_TRUE(first->waiting.WaitFor(10s));
  // A second check of the type while one is open is skipped.
  flows_->MarkBreakTakenFromDashboard("eye");
  EXPECT_TRUE(logs.WaitFor("[success_check] dedupe skip (eye)", 10s));
  // Counted after both dashboard marks, so that anything they store themselves is in the baseline
  // and the one new entry can only come from the "no".
  const size_t before = outcomes().size();
  first->Answer(2);  // "no"
  ASSERT_TRUE(lumivane::testing::Eventually([&] { return outcomes().size() == before + 1; }));
  EXPECT_EQ(outcomes().back().event_id, event);
  EXPECT_FALSE(outcomes().back().success);

  clock_.Advance(10min);
  flows_->MarkSittingAndEyeTakenFromDashboard();
  flows_->MarkBreakTakenFromDashboard("water");
  auto second = port_.Card(2);
  auto third = port_.Card(3);
  ASSERT_TRUE(second && third);
  ASSERT_TRUE(second->waiting.WaitFor(10s) && third->waiting.WaitFor(10s));
  // A fresh baseline taken while both cards are open. Shutdown() then lets the flows finish, and
  // the unchanged count covers the "yes" and the lost card together.
  const size_t after_no = outcomes().size();
  second->Answer(0);  // "yes": nothing more to store
  third->Vanish();    // the helper went away: no answer
  flows_->Shutdown();
  EXPECT_EQ(outcomes().size(), after_no);
}

// A "taken" from the dashboard waits its five minutes for the success check
// on the flows' timer: three thousand of them leave no thread behind, and
// none shows a card before its time.
TEST_F(PopupFlowsTest, WaitingSuccessChecksHoldNoThreads) {
  // Uses the default timings, since the fixture's flows would show their checks after 1 ms. The
  // five-minute delay keeps all entries pending for the length of the test.
  PopupFlows flows(*app_, clock_, FlowTimings{});
  flows.SetPort(&port_);
  for (int i = 0; i < 3000; ++i) flows.MarkBreakTakenFromDashboard(i % 2 ? "eye" : "water");
  int threads = 0;
  // Linux lists one entry here per thread of the process, so the test's and the App's own threads
  // count too. The limit of 100 leaves room for them and is still far below one thread per waiting
  // check.
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++threads;
  EXPECT_LE(threads, 100);
  EXPECT_EQ(port_.Count(), 0u);
  // Pending timer entries hold a pointer to these local flows, so they are shut down before the
  // object goes out of scope.
  flows.Shutdown();
}

// Dismissing from the dashboard counts the pending alert as ignored and then
// as done, and clears it.
TEST_F(PopupFlowsTest, DismissAlertClearsThePendingAlert) {
  auto& engine = app_->healthService();
  for (int i = 0; i < 44 && !engine.GetStatus().PendingAlert; ++i) {
    clock_.Advance(30s);
    engine.TickForTest();
  }
  ASSERT_TRUE(engine.GetStatus().PendingAlert);
  // Adds up all three counters because the loop above stops at whichever alert comes first, so the
  // test does not depend on its type.
  const auto done = [&] {
    const engine::HealthStatus st = engine.GetStatus();
    return st.StandCount + st.EyeBreakCount + st.WaterCount;
  };
  const int before = done();
  flows_->DismissAlert();
  EXPECT_FALSE(engine.GetStatus().PendingAlert);
  flows_->DismissAlert();  // nothing pending: nothing changes
  EXPECT_LE(done(), before + 1);
}

// A card task that cannot get a thread must not keep the informational slot
// (nor its session) taken: the next card still shows.
TEST_F(PopupFlowsTest, InfoSlotIsFreeAgainWhenATaskCannotStart) {
  lumivane::testing::LogCapture logs;
  std::atomic<bool> fail{true};
  App::Options options;
  // Stands in for the App's way of starting threads: it throws what std::thread throws when the
  // system has none left, until fail is cleared. The flag is captured by reference and declared
  // before the App, so it outlives it.
  options.thread_starter = [&fail](std::function<void()> body) {
    if (fail)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    std::thread(std::move(body)).detach();
  };
  auto app =
      std::make_unique<App>(clock_, std::make_unique<engine::StubTracker>(), std::move(options));
  PopupFlows flows(*app, clock_, timings_);
  flows.SetPort(&port_);

  // The failure comes back to the caller and is logged before the call returns, so neither check
  // has to wait.
  EXPECT_FALSE(flows.tryShowTestNotifier("quick"));
  EXPECT_TRUE(logs.Contains("async panic [test_notifier]: could not start"));
  fail = false;
  auto st = flows.tryShowTestNotifier("quick");
  ASSERT_TRUE(st) << st.error().message;
  ASSERT_TRUE(port_.Card(1));
  EXPECT_EQ(port_.Kind(1), "test:quick");
  flows.Shutdown();
  // flows was declared after app and would be destroyed first at the end of the scope, hence the
  // explicit reset.
  app.reset();  // waits for the card's task, which uses the flows
}

// Without a popup helper, a paired phone still gets a reminder with words in
// the user's language, never an empty one.
TEST_F(PopupFlowsTest, APhoneGetsTheUsersWordsWhenNoCardCanShow) {
  struct Phone final : PhonePush {
    bool TrySendBreak(const engine::BreakAlert&, const std::string& t,
                      const std::string& b) override {
      title = t;
      body = b;
      return true;
    }
    std::string title, body;
  };
  for (const std::string language : {"ja-JP", "es-ES"}) {
    SCOPED_TRACE(language);
    AppSettings settings;
    settings.Language = language;
    app_->applySettings(settings);
    Phone phone;
    // No SetPort() call, so these flows have no popup helper. phone is declared first and so
    // outlives the flows that hold its address.
    PopupFlows flows(*app_, clock_, timings_);
    flows.SetPhonePush(&phone);
    const engine::BreakAlert alert = Alert("sitting");
    flows.runBreakAlertFlow(alert);
    // The texts the user's language can give for this alert.
    std::set<std::pair<std::string, std::string>> possible;
    // Each i makes the picker choose variant i % n, so 64 rounds reach every variant of a list of
    // up to 64. The clock has not moved since the flow ran, so a text that depends on the time is
    // built for the same moment.
    for (int i = 0; i < 64; ++i) {
      auto t = notifier::buildBreakText(alert, "alert", language, clock_.Now(),
                                        [i](int n) { return i % n; });
      possible.emplace(t.title, t.body);
    }
    EXPECT_FALSE(phone.title.empty());
    EXPECT_FALSE(phone.body.empty());
    EXPECT_TRUE(possible.count({phone.title, phone.body})) << phone.title << " / " << phone.body;
    flows.Shutdown();
    clock_.Advance(10min);
  }
}

}  // namespace
}  // namespace lumivane::app
