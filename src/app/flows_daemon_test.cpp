// The break-alert flow against the real notifier daemon over a real socket.
// The engine issues its alerts from scripted ticks on a fake clock, the
// app's flows ask the daemon for cards through DaemonPopupPort, and a fake
// helper on the other end of the socket acknowledges, answers, stays silent
// or goes away. The flows' waits run on scaled-down timings; how long a card
// "stayed" is measured on the fake clock.
//
// The last test runs the real popup helper on an X display: the engine's
// alert becomes a card on screen, a click on its primary button starts the
// countdown card, and the stand is counted when the countdown ends.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/bandit_selector.h"
#include "app/daemon_popup_port.h"
#include "app/dashboard_api.h"
#include "app/debug_server.h"
#include "common/test_support.h"
#include "engine/morning_content.h"
#include "engine/testing/fakes.h"
#include "notifier/break_message_bank.h"
#include "notifier/notifier_daemon.h"
#include "notifier/popup_texts.h"
#include "notifier/testing/fake_helper.h"

namespace lumivane::app {
namespace {

using namespace std::chrono_literals;
using engine::testing::FakeStore;
using engine::testing::FakeTracker;
using link::PipeMsg;
using lumivane::testing::Eventually;
using lumivane::testing::LocalTime;
using lumivane::testing::LogCapture;
using lumivane::testing::ScopedTimeZone;
using lumivane::testing::TempDir;
using notifier::testing::FakeHelper;
using notifier::testing::FakeLauncher;
namespace fs = std::filesystem;

// Picks the third variant of every pool and records the rewards.
class RecordingSelector final : public VariantSelector {
 public:
  std::optional<Arm> Select(const std::string& pool, int, const Context&) override {
    return Arm{pool + ":v2", 2};
  }
  void Update(const std::string& arm, double reward) override {
    std::lock_guard l(mu_);
    updates_.emplace_back(arm, reward);
  }
  // Records (target pool prefix, reward); the source arm must be the one
  // that was selected.
  void CrossReward(const std::string& arm, const std::string& target, double reward) override {
    std::lock_guard l(mu_);
    EXPECT_EQ(arm.substr(arm.size() - 3), ":v2");
    cross_.emplace_back(target, reward);
  }
  std::vector<std::pair<std::string, double>> Updates() {
    std::lock_guard l(mu_);
    return updates_;
  }
  std::vector<std::pair<std::string, double>> Cross() {
    std::lock_guard l(mu_);
    return cross_;
  }

 private:
  std::mutex mu_;
  std::vector<std::pair<std::string, double>> updates_, cross_;
};

// The real port, watched: tells the test when a flow has started waiting for
// a card's answer. The flow notes the time the card was shown just before,
// so the fake clock may move from then on.
class WatchedPort final : public PopupPort {
 public:
  explicit WatchedPort(PopupPort& inner) : inner_(inner) {}

  // True once flows have waited for n answers in all.
  bool AnswerWaits(int n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, 30s, [&] { return waits_ >= n; });
  }

  Result<std::shared_ptr<PopupHandle>> BreakAlert(const engine::BreakAlert& alert,
                                                  const CardText& text, const std::string& language,
                                                  bool sound) override {
    return Watch(inner_.BreakAlert(alert, text, language, sound));
  }
  Result<std::shared_ptr<PopupHandle>> WaterAlert(const engine::BreakAlert& alert,
                                                  const CardText& text, const std::string& language,
                                                  bool sound) override {
    {
      std::lock_guard l(mu_);
      water_alerts_.push_back(alert);
    }
    return Watch(inner_.WaterAlert(alert, text, language, sound));
  }
  // The alerts handed to WaterAlert so far.
  std::vector<engine::BreakAlert> WaterAlerts() {
    std::lock_guard l(mu_);
    return water_alerts_;
  }
  Result<std::shared_ptr<PopupHandle>> BreakScreen(const engine::BreakType& type, int duration_sec,
                                                   const CardText& text,
                                                   const std::string& language,
                                                   bool sound) override {
    return Watch(inner_.BreakScreen(type, duration_sec, text, language, sound));
  }
  Result<std::shared_ptr<PopupHandle>> SuccessCheck(const std::string& question,
                                                    const std::string& subtitle,
                                                    const std::string& yes, const std::string& no,
                                                    const std::string& language) override {
    return Watch(inner_.SuccessCheck(question, subtitle, yes, no, language));
  }
  void WaterReward(const std::string& language, bool sound) override {
    inner_.WaterReward(language, sound);
  }
  Status Info(const std::string& title, const std::string& message, const std::string& language,
              bool sound, const std::string& placement) override {
    return inner_.Info(title, message, language, sound, placement);
  }
  Status Test(const std::string& kind, bool sound) override { return inner_.Test(kind, sound); }
  Result<bool> AppFeedback(const std::string& display_name, const std::string& label,
                           const std::string& language, bool sound) override {
    return inner_.AppFeedback(display_name, label, language, sound);
  }
  Result<std::pair<std::string, bool>> Morning(const engine::MorningInterventionPayload& prompt,
                                               const std::string& language, bool sound) override {
    return inner_.Morning(prompt, language, sound);
  }
  CardText BreakText(const engine::BreakAlert& alert, const std::string& mode,
                     const std::string& language) override {
    return inner_.BreakText(alert, mode, language);
  }
  std::string PoolKey(const engine::BreakAlert& alert) override { return inner_.PoolKey(alert); }
  int PoolSize(const std::string& key, const std::string& language) override {
    return inner_.PoolSize(key, language);
  }
  CardText FormatVariant(const std::string& key, int index, const std::string& language,
                         int seconds, int steps) override {
    return inner_.FormatVariant(key, index, language, seconds, steps);
  }

 private:
  class Handle final : public PopupHandle {
   public:
    Handle(std::shared_ptr<PopupHandle> inner, WatchedPort& port)
        : inner_(std::move(inner)), port_(port) {}
    bool WaitReady(SteadyClock::duration timeout) override { return inner_->WaitReady(timeout); }
    std::optional<PopupOutcome> WaitExit(SteadyClock::duration timeout) override {
      {
        std::lock_guard l(port_.mu_);
        ++port_.waits_;
        port_.cv_.notify_all();
      }
      return inner_->WaitExit(timeout);
    }
    void Kill() override { inner_->Kill(); }

   private:
    std::shared_ptr<PopupHandle> inner_;
    WatchedPort& port_;
  };

  Result<std::shared_ptr<PopupHandle>> Watch(Result<std::shared_ptr<PopupHandle>> r) {
    if (!r) return r;
    return std::shared_ptr<PopupHandle>(std::make_shared<Handle>(*r, *this));
  }

  PopupPort& inner_;
  std::mutex mu_;
  std::condition_variable cv_;
  int waits_ = 0;
  std::vector<engine::BreakAlert> water_alerts_;
};

// A developer typing in an editor: the engine counts every tick as work.
std::unique_ptr<FakeTracker> ActiveUser() {
  auto t = std::make_unique<FakeTracker>();
  auto& s = t->state();
  s.app = "Code";
  s.process = "code";
  s.category = "coding";
  s.idle = 3;
  s.keys = 60;
  s.clicks = 10;
  return t;
}

// The engine's stored state at the start of the day: a developer working
// 8–17 whose sitting and eye stints start now.
void SeedStore(FakeStore& store, TimePoint start) {
  store.profile = {"Linh", "26_35", "developer", 8, 17};
  model::HealthSession s;
  s.LastSittingBreak = s.LastEyeBreak = start;
  store.session = s;
}

// English texts, no morning prompt, and only the reminder kinds given.
AppSettings OnlyReminders(std::initializer_list<std::string> types) {
  auto on = [&](const std::string& t) {
    return std::find(types.begin(), types.end(), t) != types.end();
  };
  AppSettings s;
  s.SittingEnabled = on(engine::kBreakSitting);
  s.EyeEnabled = on(engine::kBreakEye);
  s.StressEnabled = on(engine::kBreakStress);
  s.WaterEnabled = on(engine::kBreakWater);
  s.MorningEnabled = false;
  s.Language = "en-US";
  return s;
}

// Ticks every 30 seconds of the fake clock until the engine issues a new
// alert (one whose Seq differs from *last_seq); none within the limit.
std::optional<engine::BreakAlert> TickUntilAlert(FakeClock& clock, engine::HealthService& svc,
                                                 uint64_t* last_seq, Duration limit = hours(6)) {
  for (Duration waited{}; waited < limit; waited += seconds(30)) {
    clock.Advance(seconds(30));
    svc.TickForTest();
    const engine::HealthStatus st = svc.GetStatus();
    if (st.PendingAlert && st.PendingAlert->Seq != *last_seq) {
      *last_seq = st.PendingAlert->Seq;
      return st.PendingAlert;
    }
  }
  return std::nullopt;
}

// --- the flows, the daemon and a fake helper ----------------------------------------------

// Fast link timings: retries in milliseconds, the watchdog out of the way.
link::LinkTimings FastLinkTimings() {
  link::LinkTimings t;
  t.retry_pause = 10ms;
  t.launch_pause = 40ms;
  t.listen_retry = 40ms;
  t.reconnect = 40ms;
  t.heartbeat = 1h;
  t.hb_timeout = 1h;
  t.watchdog_period = 1h;
  return t;
}

// The flows' waits, scaled down. The acknowledgement wait stays long enough
// for a loaded machine; the answer waits are upper bounds the fake helper
// never reaches unless a test wants them to pass.
FlowTimings FastFlowTimings() {
  FlowTimings t;
  t.ack_wait = 2s;
  t.retry_pause = 50ms;
  t.answer_wait = 30s;
  t.countdown_extra = 1s;
  t.countdown_min = 30s;
  return t;
}

class FlowsDaemonTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Stopping the daemon ends every card still waiting, so every flow ends.
    if (auto d = daemon_port_.Detach()) d->Stop();
    JoinFlows();
    app_.reset();
    helper_.reset();
    daemon_.reset();
  }

  // Starts the daemon with a fake helper connected, and the app with its
  // engine bound to the fake store, the given reminder kinds switched on,
  // the port and the selector installed. Every alert the engine issues runs
  // the break-alert flow on its own thread, as the app's handler does.
  void Start(std::initializer_list<std::string> reminders,
             FlowTimings timings = FastFlowTimings()) {
    ASSERT_FALSE(dir_.path().empty());
    socket_path_ = dir_.str() + "/flows.sock";
    const std::string helper_path = dir_.str() + "/lumivane-notify";
    std::ofstream(helper_path) << "#!/bin/true\n";
    notifier::NotifierDaemonOptions o;
    o.socket_path = socket_path_;
    o.helper_path = helper_path;
    o.timings = FastLinkTimings();
    o.launcher = launcher_;
    daemon_ = notifier::NotifierDaemon::Create(o);
    ASSERT_TRUE(daemon_);
    daemon_port_.Attach(daemon_);
    ASSERT_EQ(daemon_->socketPath(), socket_path_) << "a daemon of another test is still running";
    ASSERT_NO_FATAL_FAILURE(ConnectHelper());

    SeedStore(store_, clock_.Now());
    App::Options options;
    options.flow_timings = timings;
    options.debug_enabled = debug_enabled_;
    auto tracker = ActiveUser();
    tracker_ = tracker.get();
    app_ = std::make_unique<App>(clock_, std::move(tracker), options);
    auto& svc = app_->healthService();
    svc.LoadFromDB(&store_, "local");
    app_->applySettings(OnlyReminders(reminders));
    svc.SetAlertHandler([this](const engine::BreakAlert& a) { RunFlow(a); });
    app_->flows().SetPort(&port_);
    app_->flows().SetSelector(&selector_);
    svc.TickForTest();
  }

  void ConnectHelper() {
    helper_ = std::make_unique<FakeHelper>();
    ASSERT_TRUE(helper_->Connect(socket_path_));
    ASSERT_TRUE(Eventually([&] { return daemon_->Connected(); }, 20s));
  }

  engine::HealthService& svc() { return app_->healthService(); }

  engine::BreakAlert IssueAlert(const engine::BreakType& type) {
    auto a = TickUntilAlert(clock_, svc(), &last_seq_);
    if (!a) {
      ADD_FAILURE() << "the engine issued no alert";
      return {};
    }
    EXPECT_EQ(a->Type, type) << "unexpected alert " << a->MessageKey;
    return *a;
  }

  void RunFlow(engine::BreakAlert a) {
    std::lock_guard l(flows_mu_);
    flows_.emplace_back([this, a] {
      app_->flows().runBreakAlertFlow(a);
      std::lock_guard l2(flows_mu_);
      ++flows_done_;
      flows_cv_.notify_all();
    });
  }
  // True once n flows have ended.
  bool FlowsDone(int n) {
    std::unique_lock l(flows_mu_);
    return flows_cv_.wait_for(l, 30s, [&] { return flows_done_ >= n; });
  }
  void JoinFlows() {
    std::vector<std::thread> threads;
    {
      std::lock_guard l(flows_mu_);
      threads.swap(flows_);
    }
    for (auto& t : threads) t.join();
  }

  // The next message the helper receives; a failure when it is not `op`.
  PipeMsg Receive(const std::string& op) {
    auto m = helper_->Next(20s);
    if (!m) {
      ADD_FAILURE() << "the helper received no " << op;
      return {};
    }
    EXPECT_EQ(m->op.value_or(""), op) << "id " << m->id.value_or("");
    return *m;
  }

  // The debug trigger's water card: shown, answered, with the synthetic
  // alert of the given length behind it.
  void ExpectDebugWaterCard(int duration_sec) {
    const PipeMsg card = Receive("show");
    ASSERT_TRUE(card.id);
    EXPECT_EQ(card.mode, "alert");
    EXPECT_EQ(card.type, "water");
    helper_->Ready(*card.id);
    ASSERT_TRUE(port_.AnswerWaits(1));
    helper_->Result(*card.id, 2);
    const auto alerts = port_.WaterAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].DurationSec, duration_sec);
    EXPECT_EQ(alerts[0].RiskLevel, "medium");
    EXPECT_EQ(alerts[0].Action, "break");
    EXPECT_EQ(alerts[0].MessageKey.rfind("debug_", 0), 0u) << alerts[0].MessageKey;
  }

  // The break response actions the engine wrote, in order.
  std::vector<std::string> Actions() {
    EXPECT_TRUE(svc().DrainWrites(30s));
    return store_.Read([](FakeStore& s) {
      std::vector<std::string> out;
      for (const auto& a : s.actions) out.push_back(a.action);
      return out;
    });
  }

  bool debug_enabled_ = false;  // set before Start
  ScopedTimeZone tz_{"UTC"};
  LogCapture logs_;
  TempDir dir_{"lumivane-flows-test"};
  std::string socket_path_;
  FakeClock clock_{LocalTime(2026, 5, 4, 8, 0)};
  FakeStore store_;  // outlives the engine
  RecordingSelector selector_;
  DaemonPopupPort daemon_port_{clock_};
  WatchedPort port_{daemon_port_};
  std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>();
  std::shared_ptr<notifier::NotifierDaemon> daemon_;
  std::unique_ptr<FakeHelper> helper_;
  std::unique_ptr<App> app_;
  FakeTracker* tracker_ = nullptr;  // owned by the app's engine
  uint64_t last_seq_ = 0;

  std::mutex flows_mu_;
  std::condition_variable flows_cv_;
  std::vector<std::thread> flows_;
  int flows_done_ = 0;
};

// The morning prompt in Japanese: the card carries the Japanese bank's
// eyebrow and texts, and pressing its primary button reaches the engine as
// an accepted prompt with the prompt's own action value.
TEST_F(FlowsDaemonTest, MorningPromptCardSpeaksTheUsersLanguageAndItsAnswerReachesTheEngine) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  AppSettings settings = OnlyReminders({});
  settings.MorningEnabled = true;
  settings.Language = "ja-JP";
  app_->applySettings(settings);
  {
    // Warming up: reading in the browser.
    auto& s = tracker_->state();
    s.category = "browser";
    s.app = "Firefox";
    s.process = "firefox";
    s.idle = 20;
    s.keys = 6;
    s.clicks = 3;
  }
  clock_.Advance(30s);
  svc().TickForTest();
  const engine::HealthStatus st = svc().GetStatus();
  ASSERT_TRUE(st.MorningIntervention) << svc().DebugGetMorningState().dump();
  const engine::MorningInterventionPayload prompt = *st.MorningIntervention;
  app_->flows().tryShowMorningInterventionNotifier(prompt, st);

  const PipeMsg card = Receive("show");
  ASSERT_TRUE(card.id);
  EXPECT_EQ(card.type, "morning_energy");
  EXPECT_EQ(card.locale, "ja-JP");
  EXPECT_EQ(card.eyebrow, "朝のエネルギー");
  const engine::morningLocaleBank& ja = *engine::FindMorningBank("ja-JP");
  const auto& weekdays = prompt.InterventionType == "focus" ? ja.focusBank : ja.tinyStartBank;
  const auto& moods = prompt.InterventionType == "focus" ? ja.focusMoods : ja.tinyStartMoods;
  auto in = [](const std::vector<std::string>& list, const std::optional<std::string>& v) {
    return v && std::find(list.begin(), list.end(), *v) != list.end();
  };
  bool title_found = false, primary_found = false;
  for (const auto& [day, pack] : weekdays) {
    title_found = title_found || in(pack.Titles, card.title);
    primary_found = primary_found || in(pack.PrimaryLabels, card.primary);
  }
  primary_found = primary_found || in(moods.at(prompt.Mood).PrimaryLabels, card.primary);
  EXPECT_TRUE(title_found) << card.title.value_or("");
  EXPECT_TRUE(primary_found) << card.primary.value_or("");

  helper_->Ready(*card.id);
  helper_->Result(*card.id, 0);
  ASSERT_TRUE(Eventually([&] { return !svc().GetStatus().MorningIntervention; }, 20s));
  ASSERT_TRUE(svc().DrainWrites(30s));
  const auto events = store_.Read([](FakeStore& s) { return s.morning_events; });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].ID, prompt.PromptID);
  EXPECT_EQ(events[0].ActionTaken, "accept");
  EXPECT_EQ(events[0].ActionValue, prompt.Actions[0].Value);
}

// An application nobody knows, used with steady typing for twelve minutes:
// when its session ends the engine asks about it, the question becomes a
// card naming the application in the user's language, and "Yes, correct"
// makes the suggested category the application's own from then on. "Don't
// ask again" on a second unknown application stores "other" and asks no more.
TEST_F(FlowsDaemonTest, CategoryQuestionCardAnswerBecomesTheApplicationsCategory) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  AppSettings settings = OnlyReminders({});
  settings.Language = "en-US";
  app_->applySettings(settings);
  auto use = [&](const std::string& process, const std::string& app, int minutes) {
    {
      auto& s = tracker_->state();
      s.category = "other";
      s.app = app;
      s.process = process;
      s.idle = 2;
      s.keys = 45;
      s.clicks = 2;
    }
    for (int i = 0; i < minutes * 2; ++i) {
      clock_.Advance(30s);
      svc().TickForTest();
    }
  };
  struct Case {
    std::string process, app;
    int exit_code;  // 0 = primary button, 2 = secondary
    std::string category_after;
  };
  for (const Case& c : {Case{"frobnicator", "Frobnicator", 0, "writing"},
                        Case{"quuxedit", "Quux Edit", 2, "other"}}) {
    SCOPED_TRACE(c.process);
    use(c.process, c.app, 12);
    use("code", "Visual Studio Code", 1);  // the unknown application's session ends
    const auto q = svc().GetStatus().PendingAppFeedback;
    ASSERT_TRUE(q);
    EXPECT_EQ(q->ProcessName, c.process);
    app_->flows().tryShowAppFeedbackNotifier(*q);

    const PipeMsg card = Receive("show");
    ASSERT_TRUE(card.id);
    EXPECT_EQ(card.type, "app_feedback");
    EXPECT_EQ(card.locale, "en-US");
    EXPECT_NE(card.message.value_or("").find("You are using " + c.app + " — is that"),
              std::string::npos)
        << card.message.value_or("");
    helper_->Ready(*card.id);
    helper_->Result(*card.id, c.exit_code);
    ASSERT_TRUE(Eventually([&] { return !svc().GetStatus().PendingAppFeedback; }, 20s));

    use(c.process, c.app, 1);
    EXPECT_EQ(svc().GetStatus().AppCategory, c.category_after);
    // Past the half-hour question cooldown: only the stored answer keeps it quiet.
    use(c.process, c.app, 32);
    use("code", "Visual Studio Code", 1);
    EXPECT_FALSE(svc().GetStatus().PendingAppFeedback) << "answered once, never asked again";
  }
}

TEST_F(FlowsDaemonTest, SecondSittingAlertIsDroppedWhileAnEyeAlertIsShown) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakSitting}));
  const engine::BreakAlert sitting = IssueAlert(engine::kBreakSitting);
  const PipeMsg first = Receive("show");
  ASSERT_TRUE(first.id);
  EXPECT_EQ(first.mode, "alert");
  EXPECT_EQ(first.type, "sitting");
  helper_->Ready(*first.id);
  ASSERT_TRUE(port_.AnswerWaits(1));

  // A second sitting alert while the first card is open: dropped at once,
  // and the engine's pending sitting alert goes with it.
  ASSERT_TRUE(svc().GetStatus().PendingAlert);
  engine::BreakAlert second = sitting;
  second.DurationSec += 30;
  app_->flows().runBreakAlertFlow(second);
  EXPECT_TRUE(logs_.Contains("[DEBUG] runBreakAlertFlow: BLOCKED — mutex locked for sitting"));
  EXPECT_FALSE(svc().GetStatus().PendingAlert);

  // An eye alert meanwhile reaches the screen next to the sitting card.
  app_->applySettings(OnlyReminders({engine::kBreakSitting, engine::kBreakEye}));
  IssueAlert(engine::kBreakEye);
  const PipeMsg eye = Receive("show");
  ASSERT_TRUE(eye.id);
  EXPECT_EQ(eye.type, "eye");
  EXPECT_NE(eye.id, first.id);
  helper_->Ready(*eye.id);
  ASSERT_TRUE(port_.AnswerWaits(2));
  helper_->Result(*eye.id, 2);
  helper_->Result(*first.id, 2);
  ASSERT_TRUE(FlowsDone(2));

  // Two cards, two answers; the dropped alert never reached the helper.
  EXPECT_FALSE(helper_->Next(100ms));
  EXPECT_EQ(svc().DebugTimers().ReminderIgnored, 2);
  EXPECT_FALSE(svc().IsNotifierBusy());
}

TEST_F(FlowsDaemonTest, SameAlertIsShownAgainOnlyAfterTwoMinutes) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}));
  const engine::BreakAlert alert = IssueAlert(engine::kBreakEye);
  const PipeMsg shown = Receive("show");
  ASSERT_TRUE(shown.id);
  helper_->Ready(*shown.id);
  ASSERT_TRUE(port_.AnswerWaits(1));
  clock_.Advance(30s);
  helper_->Result(*shown.id, 2);
  ASSERT_TRUE(FlowsDone(1));

  // 119 s after the first card closed: not shown (the flow returns at once).
  clock_.Advance(119s);
  app_->flows().runBreakAlertFlow(alert);
  EXPECT_EQ(daemon_->PendingCount(), 0u);
  EXPECT_FALSE(helper_->Next(100ms));

  // 121 s after: shown again.
  clock_.Advance(2s);
  RunFlow(alert);
  const PipeMsg again = Receive("show");
  ASSERT_TRUE(again.id);
  EXPECT_EQ(again.title, shown.title);
  helper_->Ready(*again.id);
  ASSERT_TRUE(port_.AnswerWaits(2));
  helper_->Result(*again.id, 2);
  ASSERT_TRUE(FlowsDone(2));
}

TEST_F(FlowsDaemonTest, CardAcknowledgedOnlyOnTheThirdAttemptIsAnswered) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}));
  IssueAlert(engine::kBreakEye);
  std::vector<std::string> ids;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const PipeMsg show = Receive("show");
    ASSERT_TRUE(show.id);
    ids.push_back(*show.id);
    // No acknowledgement: the flow withdraws the card and asks again.
    const PipeMsg dismiss = Receive("dismiss");
    EXPECT_EQ(dismiss.id, show.id);
  }
  const PipeMsg third = Receive("show");
  ASSERT_TRUE(third.id);
  EXPECT_NE(*third.id, ids[0]);
  EXPECT_NE(*third.id, ids[1]);
  helper_->Ready(*third.id);
  ASSERT_TRUE(port_.AnswerWaits(1));
  clock_.Advance(10s);
  helper_->Result(*third.id, 2);
  ASSERT_TRUE(FlowsDone(1));

  EXPECT_TRUE(logs_.Contains("[notify] eye/alert ack timeout (attempt 1/3) — retrying"));
  EXPECT_TRUE(logs_.Contains("[notify] eye/alert ack timeout (attempt 2/3) — retrying"));
  EXPECT_FALSE(logs_.Contains("alert delivery failed"));
  // The answer on the third card counts: closed after 10 s is an ignore.
  const engine::EngineTimers t = svc().DebugTimers();
  EXPECT_EQ(t.ReminderIgnored, 1);
  EXPECT_EQ(t.IgnoreEye, 1);
  EXPECT_EQ(Actions(), std::vector<std::string>{"ignore"});
}

TEST_F(FlowsDaemonTest, NoAcknowledgementAtAllCountsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}));
  IssueAlert(engine::kBreakEye);
  const engine::EngineTimers before = svc().DebugTimers();
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const PipeMsg show = Receive("show");
    const PipeMsg dismiss = Receive("dismiss");
    EXPECT_EQ(dismiss.id, show.id);
  }
  ASSERT_TRUE(FlowsDone(1));

  EXPECT_TRUE(logs_.Contains(
      "[notify] alert delivery failed (eye): notifier delivery failed: no ack within 2s after 3 "
      "attempts — clearing without penalty"));
  const engine::EngineTimers after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored);
  EXPECT_EQ(after.ReminderAccepted, before.ReminderAccepted);
  EXPECT_EQ(after.IgnoreEye, before.IgnoreEye);
  EXPECT_TRUE(Actions().empty());
  EXPECT_TRUE(selector_.Updates().empty());
  EXPECT_FALSE(svc().GetStatus().PendingAlert);
  EXPECT_FALSE(svc().IsNotifierBusy());
  EXPECT_FALSE(helper_->Next(100ms));
}

TEST_F(FlowsDaemonTest, ClosedCardIsJudgedByHowLongItStayed) {
  struct Case {
    Duration stayed;
    const char* answer;
    double reward;
    int ignore_weight;
  };
  const Case cases[] = {
      {2s, "dismiss_fast", -0.8, 2},
      {30s, "ignore", 0.0, 1},
      {100s, "auto_close", -0.2, 0},
  };
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}));
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    IssueAlert(engine::kBreakEye);
    const PipeMsg shown = Receive("show");
    ASSERT_TRUE(shown.id);
    const engine::EngineTimers before = svc().DebugTimers();
    helper_->Ready(*shown.id);
    ASSERT_TRUE(port_.AnswerWaits(n + 1));
    clock_.Advance(c.stayed);
    helper_->Result(*shown.id, 2);
    ASSERT_TRUE(FlowsDone(++n));

    const auto updates = selector_.Updates();
    ASSERT_EQ(updates.size(), static_cast<size_t>(n));
    EXPECT_DOUBLE_EQ(updates.back().second, c.reward);
    const auto cross = selector_.Cross();
    if (c.reward != 0) {
      ASSERT_FALSE(cross.empty());
      EXPECT_EQ(cross.back().first, "sitting");
      EXPECT_DOUBLE_EQ(cross.back().second, c.reward / 4);
    }
    const engine::EngineTimers after = svc().DebugTimers();
    EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored + 1);
    EXPECT_EQ(after.IgnoreEye, before.IgnoreEye + c.ignore_weight);
    const auto actions = Actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), c.answer);
    EXPECT_FALSE(svc().GetStatus().PendingAlert);
  }
  EXPECT_EQ(selector_.Cross().size(), 2u) << "no cross-reward for a plain ignore";
}

TEST_F(FlowsDaemonTest, AcceptedSittingCountdownCompletesTheBreak) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakSitting}));
  const engine::BreakAlert alert = IssueAlert(engine::kBreakSitting);
  const engine::EngineTimers before = svc().DebugTimers();
  const int stands = svc().GetStatus().StandCount;

  const PipeMsg card = Receive("show");
  ASSERT_TRUE(card.id);
  EXPECT_EQ(card.mode, "alert");
  helper_->Ready(*card.id);
  ASSERT_TRUE(port_.AnswerWaits(1));
  clock_.Advance(5s);
  helper_->Result(*card.id, 0);

  const PipeMsg countdown = Receive("show");
  ASSERT_TRUE(countdown.id);
  EXPECT_EQ(countdown.mode, "countdown");
  EXPECT_EQ(countdown.type, "sitting");
  EXPECT_EQ(countdown.duration, alert.DurationSec);
  helper_->Ready(*countdown.id);
  ASSERT_TRUE(port_.AnswerWaits(2));
  clock_.Advance(seconds(alert.DurationSec));
  helper_->Result(*countdown.id, 0);
  ASSERT_TRUE(FlowsDone(1));

  EXPECT_EQ(svc().GetStatus().StandCount, stands + 1);
  const engine::EngineTimers after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderAccepted, before.ReminderAccepted + 1);
  EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored);
  EXPECT_EQ(after.IgnoreSitting, 0);
  EXPECT_EQ(Actions(), std::vector<std::string>{"accept"});
  const auto updates = selector_.Updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_DOUBLE_EQ(updates[0].second, 1.0);
  const auto cross = selector_.Cross();
  ASSERT_EQ(cross.size(), 1u);
  EXPECT_EQ(cross[0].first, "eye");
  EXPECT_DOUBLE_EQ(cross[0].second, 0.25);
  EXPECT_FALSE(svc().GetStatus().PendingAlert);
}

// The real selector: the card shows the chosen variant's words and the
// completed break rewards exactly the chosen arm.
TEST_F(FlowsDaemonTest, ShownVariantIsTheSelectorsChoiceAndItsArmIsRewarded) {
  class Watching final : public VariantSelector {
   public:
    BanditSelector real{std::make_unique<learning::Bandit>(nullptr, 2026)};
    std::mutex mu;
    std::optional<Arm> chosen;
    std::optional<Arm> Select(const std::string& pool, int n, const Context& ctx) override {
      auto arm = real.Select(pool, n, ctx);
      std::lock_guard l(mu);
      chosen = arm;
      return arm;
    }
    void Update(const std::string& arm, double r) override { real.Update(arm, r); }
    void CrossReward(const std::string& arm, const std::string& t, double r) override {
      real.CrossReward(arm, t, r);
    }
  } selector;
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakSitting}));
  app_->flows().SetSelector(&selector);
  const engine::BreakAlert alert = IssueAlert(engine::kBreakSitting);

  const PipeMsg card = Receive("show");
  ASSERT_TRUE(card.id);
  std::optional<VariantSelector::Arm> arm;
  {
    std::lock_guard l(selector.mu);
    arm = selector.chosen;
  }
  ASSERT_TRUE(arm);
  const std::string pool = notifier::alertPoolKey(alert);
  EXPECT_EQ(arm->id.rfind(pool + ":v" + std::to_string(arm->index) + ":", 0), 0u) << arm->id;
  const notifier::BreakMessage words = notifier::FormatBreakMessage(
      pool, arm->index, app_->language(), alert.DurationSec, alert.Steps);
  EXPECT_EQ(card.title.value_or(""), words.title);
  EXPECT_EQ(card.message.value_or(""), words.body);
  const auto pending = svc().GetStatus().PendingAlert;
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->VariantID, arm->id);

  helper_->Ready(*card.id);
  ASSERT_TRUE(port_.AnswerWaits(1));
  clock_.Advance(5s);
  helper_->Result(*card.id, 0);
  const PipeMsg countdown = Receive("show");
  ASSERT_TRUE(countdown.id);
  helper_->Ready(*countdown.id);
  ASSERT_TRUE(port_.AnswerWaits(2));
  helper_->Result(*countdown.id, 0);
  ASSERT_TRUE(FlowsDone(1));

  learning::Bandit& bandit = selector.real.bandit();
  const auto rewarded = bandit.GetArm(arm->id);
  ASSERT_TRUE(rewarded);
  EXPECT_EQ(rewarded->TotalShown, 1);
  EXPECT_DOUBLE_EQ(rewarded->Alpha, 2.0);
  EXPECT_DOUBLE_EQ(rewarded->Beta, 1.0);
  EXPECT_EQ(bandit.ArmCount(), 1u) << "no other arm was touched or created";
}

TEST_F(FlowsDaemonTest, HelperLeavingWithACardOpenIsNoAnswer) {
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}));
  IssueAlert(engine::kBreakEye);
  const engine::EngineTimers before = svc().DebugTimers();
  const PipeMsg card = Receive("show");
  ASSERT_TRUE(card.id);
  helper_->Ready(*card.id);
  ASSERT_TRUE(port_.AnswerWaits(1));
  clock_.Advance(10s);
  helper_->Close();
  ASSERT_TRUE(FlowsDone(1));
  EXPECT_TRUE(logs_.Contains(
      "[notify] alert delivery failed (eye): the popup helper closed without an answer — clearing "
      "without penalty"));
  engine::EngineTimers after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored);
  EXPECT_EQ(after.IgnoreEye, before.IgnoreEye);
  EXPECT_TRUE(Actions().empty());
  EXPECT_TRUE(selector_.Updates().empty());
  EXPECT_FALSE(svc().GetStatus().PendingAlert);

  // A new helper; this time it goes away during an accepted countdown.
  ASSERT_NO_FATAL_FAILURE(ConnectHelper());
  IssueAlert(engine::kBreakEye);
  const int eye_breaks = svc().GetStatus().EyeBreakCount;
  const PipeMsg next = Receive("show");
  ASSERT_TRUE(next.id);
  helper_->Ready(*next.id);
  ASSERT_TRUE(port_.AnswerWaits(2));
  helper_->Result(*next.id, 0);
  const PipeMsg countdown = Receive("show");
  ASSERT_TRUE(countdown.id);
  EXPECT_EQ(countdown.mode, "countdown");
  helper_->Ready(*countdown.id);
  ASSERT_TRUE(port_.AnswerWaits(3));
  helper_->Close();
  ASSERT_TRUE(FlowsDone(2));
  EXPECT_TRUE(
      logs_.Contains("[notify] countdown delivery failed (eye): no answer from the popup helper"));
  after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored) << "not snoozed";
  EXPECT_EQ(after.ReminderAccepted, before.ReminderAccepted) << "not taken";
  EXPECT_EQ(svc().GetStatus().EyeBreakCount, eye_breaks);
  EXPECT_TRUE(Actions().empty());
  EXPECT_TRUE(selector_.Updates().empty());
  EXPECT_FALSE(svc().GetStatus().PendingAlert);
}

TEST_F(FlowsDaemonTest, UnansweredCardIsWithdrawnWhenTheWaitEnds) {
  FlowTimings t = FastFlowTimings();
  t.answer_wait = 1s;
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakEye}, t));
  IssueAlert(engine::kBreakEye);
  const engine::EngineTimers before = svc().DebugTimers();
  const PipeMsg card = Receive("show");
  ASSERT_TRUE(card.id);
  // The user looks away for two minutes (on the engine's clock).
  clock_.Advance(120s);
  helper_->Ready(*card.id);
  const PipeMsg dismiss = Receive("dismiss");
  EXPECT_EQ(dismiss.id, card.id);
  ASSERT_TRUE(FlowsDone(1));
  EXPECT_TRUE(logs_.Contains("[notify] break notifier timeout: WPF không phản hồi (eye)"));

  // Counted as ignored, and the card cannot be accepted any more.
  engine::EngineTimers after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderIgnored, before.ReminderIgnored + 1);
  EXPECT_EQ(Actions(), std::vector<std::string>{"auto_close"});
  // The daemon forgets the withdrawn card on its own thread.
  EXPECT_TRUE(Eventually([&] { return daemon_->PendingCount() == 0u; }, 20s))
      << daemon_->PendingCount();
  helper_->Result(*card.id, 0);
  EXPECT_FALSE(helper_->Next(200ms)) << "no countdown for a withdrawn card";
  after = svc().DebugTimers();
  EXPECT_EQ(after.ReminderAccepted, before.ReminderAccepted);
  EXPECT_EQ(svc().GetStatus().EyeBreakCount, 0);
  EXPECT_TRUE(selector_.Updates().empty());
}

// The debug backend's triggers reach the helper as real cards with a
// synthetic alert: over HTTP a water card of 0 seconds, through the dashboard
// operation one of 20 seconds.
TEST_F(FlowsDaemonTest, DebugHttpNotifyShowsAWaterCardOfZeroSeconds) {
  debug_enabled_ = true;
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakWater}));
  auto server = DebugServer::Start(*app_, 0);
  ASSERT_TRUE(server) << server.error().message;
  httplib::Client cli("127.0.0.1", (*server)->port());
  cli.set_read_timeout(10s);
  auto res = cli.Post("/notify/water", "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "triggered water\n");
  ExpectDebugWaterCard(0);
  (*server)->Stop();
}

// The debug server takes no token: whatever a browser marks as sent from a
// page (an <img>, a no-cors fetch) of another site is refused before anything
// runs; command-line clients and the server's own address typed into the
// address bar keep working.
TEST_F(FlowsDaemonTest, DebugHttpRefusesRequestsFromOtherSites) {
  debug_enabled_ = true;
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakWater}));
  auto server = DebugServer::Start(*app_, 0);
  ASSERT_TRUE(server) << server.error().message;
  const std::string self = "http://127.0.0.1:" + std::to_string((*server)->port());
  httplib::Client cli("127.0.0.1", (*server)->port());
  cli.set_read_timeout(10s);
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const Case refused[] = {
      {"an image on another site",
       {{"Sec-Fetch-Site", "cross-site"},
        {"Sec-Fetch-Mode", "no-cors"},
        {"Referer", "https://pages.example/"}}},
      {"cross-site without a referer", {{"Sec-Fetch-Site", "cross-site"}}},
      {"a page on another loopback port", {{"Sec-Fetch-Site", "same-site"}}},
      {"a script of another site", {{"Origin", "https://pages.example"}}},
      {"an opaque origin", {{"Origin", "null"}}},
      {"a referer of another site only", {{"Referer", "https://pages.example/x"}}},
      {"a referer on another loopback port", {{"Referer", "http://127.0.0.1:8080/"}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    for (const char* path : {"/notify/water", "/status"}) {
      auto res = cli.Get(path, c.headers);
      ASSERT_TRUE(res);
      EXPECT_EQ(res->status, 403) << path;
      EXPECT_EQ(res->body, "forbidden site\n") << path;
    }
  }
  const Case allowed[] = {
      {"a command-line client", {}},
      {"typed into the address bar", {{"Sec-Fetch-Site", "none"}}},
      {"a page of the server itself",
       {{"Sec-Fetch-Site", "same-origin"}, {"Referer", self + "/status"}}},
  };
  for (const auto& c : allowed) {
    SCOPED_TRACE(c.name);
    auto res = cli.Get("/status", c.headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.rfind("notifAllowed=", 0), 0u) << res->body;
  }
  // The one request that gets through is the one card shown.
  auto res = cli.Get("/notify/water", {{"Sec-Fetch-Site", "none"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "triggered water\n");
  ExpectDebugWaterCard(0);
  (*server)->Stop();
}

TEST_F(FlowsDaemonTest, DebugTriggerBreakAlertShowsAWaterCardOfTwentySeconds) {
  debug_enabled_ = true;
  ASSERT_NO_FATAL_FAILURE(Start({engine::kBreakWater}));
  DashboardAPI api(*app_);
  ASSERT_TRUE(api.Call("DebugTriggerBreakAlert", {"water"}));
  ExpectDebugWaterCard(20);
}

// --- the real helper on an X display ---------------------------------------------------

std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The desktop's work area (the whole root window without a panel).
Box WorkArea() {
  std::smatch m;
  const std::string wa = Shell("xprop -root _NET_WORKAREA");
  if (std::regex_search(wa, m, std::regex(R"((\d+), (\d+), (\d+), (\d+))")))
    return {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  const std::string info = Shell("xwininfo -root");
  Box b;
  if (std::regex_search(info, m, std::regex(R"(Width: (\d+))"))) b.w = std::stoi(m[1]);
  if (std::regex_search(info, m, std::regex(R"(Height: (\d+))"))) b.h = std::stoi(m[1]);
  return b;
}

// The title as an anchored pattern for xdotool, quoted for the shell.
std::string TitlePattern(const std::string& title) {
  std::string p = "'^";
  for (char c : title) {
    if (c == '\'') {
      p += "'\\''";
      continue;
    }
    if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) p += '\\';
    p += c;
  }
  return p + "$'";
}

// The visible windows that an xdotool search query finds.
std::vector<std::string> FindWindows(const std::string& query) {
  std::vector<std::string> ids;
  std::istringstream out(Shell("xdotool search --onlyvisible " + query));
  for (std::string id; std::getline(out, id);)
    if (!id.empty()) ids.push_back(id);
  return ids;
}

std::optional<Box> WindowBox(const std::string& id) {
  const std::string out = Shell("xdotool getwindowgeometry " + id);
  std::smatch m;
  if (!std::regex_search(out, m,
                         std::regex(R"(Position: (-?\d+),(-?\d+)[\s\S]*Geometry: (\d+)x(\d+))")))
    return std::nullopt;
  return Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// Names and places of the visible windows, for failure messages.
std::string VisibleWindows() {
  return Shell(
      "for w in $(xdotool search --onlyvisible --name .); do xdotool getwindowname $w; "
      "xdotool getwindowgeometry $w; done");
}

TEST(FlowsOnScreen, ClickedAlertRunsTheCountdownAndCountsTheStand) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display (DISPLAY unset)";
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "xdotool not installed";
  ScopedTimeZone tz("UTC");
  TempDir dir{"lumivane-flows-test"};
  ASSERT_FALSE(dir.path().empty());

  // The daemon starts the real helper found next to this test binary.
  notifier::NotifierDaemonOptions o;
  o.socket_path = dir.str() + "/screen.sock";
  auto daemon = notifier::NotifierDaemon::Create(o);
  struct StopDaemon {
    std::shared_ptr<notifier::NotifierDaemon> daemon;
    ~StopDaemon() { daemon->Stop(); }
  };
  StopDaemon stop_on_early_failure{daemon};
  ASSERT_EQ(daemon->socketPath(), o.socket_path);
  ASSERT_FALSE(daemon->getNotifyBinaryPath().empty()) << "lumivane-notify is not built";
  ASSERT_TRUE(Eventually([&] { return daemon->Connected(); }, 60s, 50ms))
      << "the helper never connected";

  FakeClock clock(LocalTime(2026, 5, 4, 8, 0));
  FakeStore store;
  SeedStore(store, clock.Now());
  App app(clock, ActiveUser(), App::Options{});
  StopDaemon stop_before_the_app{daemon};  // ends any card still waiting before the app goes
  auto& svc = app.healthService();
  svc.LoadFromDB(&store, "local");
  app.applySettings(OnlyReminders({engine::kBreakSitting}));
  // The app's own handlers; the ticks are ours, on the fake clock.
  app.startup(nullptr);
  svc.Stop();
  DaemonPopupPort port(clock);
  port.Attach(daemon);
  app.flows().SetPort(&port);
  const int stands = svc.GetStatus().StandCount;

  uint64_t seq = 0;
  const auto alert = TickUntilAlert(clock, svc, &seq);
  ASSERT_TRUE(alert);
  ASSERT_EQ(alert->Type, engine::kBreakSitting);
  // The alert's title is drawn from a bank; the countdown's is fixed.
  const std::string countdown_title = port.BreakText(*alert, "countdown", "en-US").title;
  ASSERT_FALSE(countdown_title.empty());
  const auto helper_pid = daemon->HelperPid();
  ASSERT_TRUE(helper_pid);

  // The card, the helper's only window on screen, slides in at the top
  // right of the work area.
  const Box wa = WorkArea();
  ASSERT_GT(wa.w, 400);
  std::string card_id;
  std::optional<Box> card;
  ASSERT_TRUE(Eventually(
      [&] {
        const auto ids = FindWindows("--pid " + std::to_string(*helper_pid));
        if (ids.size() != 1) return false;
        card_id = ids[0];
        card = WindowBox(card_id);
        return card && card->x + card->w <= wa.x + wa.w && card->x >= wa.x + wa.w - card->w - 40 &&
               card->y >= wa.y;
      },
      60s, 100ms))
      << "no alert card on screen; visible windows:\n"
      << VisibleWindows();
  // Settled: the same place twice in a row.
  ASSERT_TRUE(Eventually(
      [&] {
        const auto prev = card;
        std::this_thread::sleep_for(300ms);
        card = WindowBox(card_id);
        return card && prev && card->x == prev->x && card->y == prev->y;
      },
      20s, 10ms));
  EXPECT_NE(Shell("xdotool getwindowname " + card_id), countdown_title + "\n");

  // The primary button sits at the bottom right of the card.
  const int margin = std::max(0, (card->w - 320) / 2);
  Shell("xdotool windowraise " + card_id);
  Shell("xdotool mousemove " + std::to_string(card->x + card->w - margin - 14 - 24) + " " +
        std::to_string(card->y + card->h - margin - 9 - 13) + " click 1");

  // The countdown card follows and runs to its end; the stand is counted.
  EXPECT_TRUE(Eventually(
      [&] { return !FindWindows("--name " + TitlePattern(countdown_title)).empty(); }, 60s, 100ms))
      << "no countdown card titled \"" << countdown_title << "\"";
  EXPECT_TRUE(Eventually([&] { return svc.GetStatus().StandCount == stands + 1; },
                         std::chrono::seconds(alert->DurationSec + 90), 50ms))
      << "the stand was not counted (duration " << alert->DurationSec << " s)";
  EXPECT_FALSE(svc.GetStatus().PendingAlert);
  EXPECT_EQ(svc.DebugTimers().ReminderAccepted, 1);
}

}  // namespace
}  // namespace lumivane::app
