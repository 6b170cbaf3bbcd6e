/*
 * Pins down what popup cards say and how their answers come back. The template tests build a
 * request and compare its message with a literal one, so they need neither daemon nor socket. The
 * tests without a daemon pass a null pointer and check that requests end at once and the callback
 * stays silent. The live tests start a daemon on a socket in a temporary directory, connect a fake
 * helper, send a request and then play the helper's part, so the request has to come before the
 * scripted answer.
 */
#include "notifier/popup_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "common/test_support.h"
#include "notifier/testing/fake_helper.h"

namespace lumivane::notifier {
namespace {

using namespace std::chrono_literals;

// Sets just the type and the break length. Action, Steps and ToneFamily keep their defaults, so
// the expected cards hold for those defaults.
engine::BreakAlert Alert(std::string type, int secs) {
  engine::BreakAlert a;
  a.Type = std::move(type);
  a.DurationSec = secs;
  return a;
}

// The request with its id blanked, for comparing whole messages.
PipeMsg WithoutId(PipeMsg m) {
  // The id has to be there, 36 characters long, before it is blanked; otherwise clearing it would
  // hide a request built without one. The expected messages are written without an id.
  EXPECT_TRUE(m.id && m.id->size() == 36);
  m.id.reset();
  return m;
}

TEST(PopupRequests, BreakCardsInEnglishAndVietnamese) {
  auto eye = BreakAlertRequest(Alert("eye", 20), "T", "M", "en-US", true);
  // A designated initializer leaves the fields it doesn't name at their defaults, so this equality
  // also fails when the template fills an extra field, such as a skip label or a variant.
  EXPECT_EQ(WithoutId(eye.msg), (PipeMsg{.op = "show",
                                         .mode = "alert",
                                         .type = "eye",
                                         .locale = "en-US",
                                         .eyebrow = "EYE BREAK",
                                         .title = "T",
                                         .message = "M",
                                         .primary = "Take a break",
                                         .secondary = "Later",
                                         .duration = 90,
                                         .sound = true}));
  EXPECT_EQ(eye.ready_timeout, 30s);
  // The wait for a result grows with the break, not with the card's own duration of 90: the 20 s
  // break gives 140 s and the 60 s break below gives 180 s, 120 s more than the break in both.
  EXPECT_EQ(eye.result_timeout, 140s);

  auto sit = BreakAlertRequest(Alert("sitting", 60), "T", "M", "vi-VN", false);
  EXPECT_EQ(WithoutId(sit.msg), (PipeMsg{.op = "show",
                                         .mode = "alert",
                                         .type = "sitting",
                                         .locale = "vi-VN",
                                         .eyebrow = "NHẮC VẬN ĐỘNG",
                                         .title = "T",
                                         .message = "M",
                                         .primary = "Đứng dậy thôi",
                                         .secondary = "Để sau",
                                         .duration = 90,
                                         .sound = false}));
  EXPECT_EQ(sit.result_timeout, 180s);

  // Checks the words that depend on the break type; the whole-message comparisons above cover the
  // rest of an alert's layout.
  auto stress = BreakAlertRequest(Alert("stress", 30), "T", "M", "vi-VN", true);
  EXPECT_EQ(stress.msg.eyebrow, "NHẮC HÍT THỞ");
  EXPECT_EQ(stress.msg.primary, "Hít thở một chút");

  auto screen = BreakScreenRequest("stress", 45, "T", "M", "en-US", true);
  // A countdown card takes its duration from the seconds passed in, here 45, and carries a skip
  // label in place of the primary and secondary ones.
  EXPECT_EQ(WithoutId(screen.msg), (PipeMsg{.op = "show",
                                            .mode = "countdown",
                                            .type = "stress",
                                            .locale = "en-US",
                                            .eyebrow = "BREATHING BREAK",
                                            .title = "T",
                                            .message = "M",
                                            .skip = "Skip",
                                            .duration = 45,
                                            .sound = true}));
  EXPECT_EQ(screen.ready_timeout, 30s);
  // 45 s of countdown plus the same 120 s margin as the alerts.
  EXPECT_EQ(screen.result_timeout, 165s);
  EXPECT_EQ(BreakScreenRequest("eye", 20, "T", "M", "vi-VN", true).msg.skip, "Bỏ qua");
}

TEST(PopupRequests, WaterAndInformationCards) {
  auto water = WaterAlertRequest(Alert("water", 0), "T", "M", "en-US", true);
  // The alert's break length is 0, yet the card's duration is 60, so that number doesn't come from
  // the alert.
  EXPECT_EQ(WithoutId(water.msg), (PipeMsg{.op = "show",
                                           .mode = "alert",
                                           .type = "water",
                                           .locale = "en-US",
                                           .eyebrow = "HYDRATION REMINDER",
                                           .title = "T",
                                           .message = "M",
                                           .primary = "I drank",
                                           .secondary = "Remind me later",
                                           .duration = 60,
                                           .sound = true,
                                           .variant = "smart_suggestion"}));
  EXPECT_EQ(water.result_timeout, 120s);
  auto vi_water = WaterAlertRequest(Alert("water", 0), "T", "M", "vi-VN", false);
  EXPECT_EQ(vi_water.msg.primary, "Đã uống");
  EXPECT_EQ(vi_water.msg.secondary, "Nhắc sau");
  EXPECT_EQ(vi_water.msg.eyebrow, "NHẮC UỐNG NƯỚC");

  // Set before the first local time is built and kept until the test ends, so the instants passed
  // below don't depend on the machine's zone.
  lumivane::testing::ScopedTimeZone tz("UTC");
  // The reward card speaks the user's language (the helper's own words
  // too, through the locale) and follows the Sound setting.
  auto reward =
      WaterRewardRequest("en-US", false, lumivane::testing::LocalTime(2026, 1, 1, 9, 0, 43));
  EXPECT_EQ(WithoutId(reward.msg), (PipeMsg{.op = "show",
                                            .mode = "info",
                                            .type = "water",
                                            .locale = "en-US",
                                            .title = "💧",
                                            .message = "Good habit. Keep it up!",
                                            .duration = 3,
                                            .sound = false}));
  // Built for the same second, 43, as the English card. The second chooses the text, so with it
  // held fixed the difference in message checked below has to come from the language.
  auto ja_reward =
      WaterRewardRequest("ja-JP", true, lumivane::testing::LocalTime(2026, 1, 1, 9, 0, 43));
  EXPECT_EQ(ja_reward.msg.locale, "ja-JP");
  EXPECT_EQ(ja_reward.msg.sound, true);
  EXPECT_NE(ja_reward.msg.message, reward.msg.message);
  EXPECT_EQ(reward.ready_timeout, 10s);
  EXPECT_EQ(reward.result_timeout, 10s);

  auto info = ModeChangeRequest("Focus on", "Reminders paused", "vi-VN", true, "default");
  // Title and message are the caller's, while the eyebrow comes from the language, which is why
  // English text sits under a Vietnamese eyebrow here. The placement goes into the message as
  // passed.
  EXPECT_EQ(WithoutId(info.msg), (PipeMsg{.op = "show",
                                          .mode = "info",
                                          .type = "info",
                                          .locale = "vi-VN",
                                          .eyebrow = "THÔNG TIN",
                                          .title = "Focus on",
                                          .message = "Reminders paused",
                                          .duration = 5,
                                          .sound = true,
                                          .placement = "default"}));
  EXPECT_EQ(info.ready_timeout, 10s);
  EXPECT_EQ(info.result_timeout, 30s);

  auto check = SuccessCheckRequest("Did you?", "Sub", "Yes", "No", true, "en-US");
  // The question travels as the title and the subtitle as the message. The type is info and no
  // eyebrow is set, although the card is an alert with two buttons.
  EXPECT_EQ(WithoutId(check.msg), (PipeMsg{.op = "show",
                                           .mode = "alert",
                                           .type = "info",
                                           .locale = "en-US",
                                           .title = "Did you?",
                                           .message = "Sub",
                                           .primary = "Yes",
                                           .secondary = "No",
                                           .duration = 90,
                                           .sound = true,
                                           .variant = "smart_suggestion"}));
}

TEST(PopupRequests, AppFeedbackTexts) {
  auto en = AppFeedbackRequest("Visual Studio Code", "development", "en-US", true);
  EXPECT_EQ(WithoutId(en.msg),
            (PipeMsg{.op = "show",
                     .mode = "alert",
                     .type = "app_feedback",
                     .locale = "en-US",
                     .eyebrow = "SMART SUGGESTION",
                     .title = "Personalise",
                     .message = "Lumivane AI can learn from your habits. You are using Visual "
                                "Studio Code — is that development?",
                     .primary = "Yes, correct",
                     .secondary = "Don't ask again",
                     .duration = 90,
                     .sound = true,
                     .variant = "smart_suggestion"}));
  // This card has no Japanese words: the texts fall back to Vietnamese, while the locale field
  // still carries ja-JP.
  auto ja = AppFeedbackRequest("Slack", "communication", "ja-JP", false);
  EXPECT_EQ(ja.msg.locale, "ja-JP");
  EXPECT_EQ(ja.msg.eyebrow, "GỢI Ý THÔNG MINH");
  EXPECT_EQ(ja.msg.title, "Cá nhân hóa");
  EXPECT_EQ(ja.msg.message,
            "Lumivane AI có thể học từ thói quen sử dụng của bạn. Bạn đang dùng Slack - có phải "
            "communication?");
  EXPECT_EQ(ja.msg.primary, "Đúng");
  EXPECT_EQ(ja.msg.secondary, "Không hỏi lại");
  // A name that looks like a placeholder stays text.
  auto odd = AppFeedbackRequest("%s%d", "x", "en-US", false);
  // Looks for the name unchanged inside the message, which would fail if the name were used as
  // part of a printf-style format.
  EXPECT_NE(odd.msg.message->find("using %s%d"), std::string::npos);
}

TEST(PopupRequests, TestCards) {
  auto session = TestNotificationRequest("session", true);
  // The request function takes no language, so the message has no locale and the words are fixed
  // Vietnamese texts.
  EXPECT_EQ(WithoutId(session.msg), (PipeMsg{.op = "show",
                                             .mode = "countdown",
                                             .type = "exercise",
                                             .title = "Thư giãn nhẹ",
                                             .message = "Xoay cổ chậm 5 vòng",
                                             .duration = 45,
                                             .sound = true}));
  auto summary = TestNotificationRequest("summary", false);
  EXPECT_EQ(WithoutId(summary.msg), (PipeMsg{.op = "show",
                                             .mode = "info",
                                             .type = "info",
                                             .title = "Tổng kết hôm nay",
                                             .message = "Bạn đã bắt đầu 3 lần nghỉ ngơi lành mạnh.",
                                             .duration = 6,
                                             .sound = false,
                                             .detail = "Phiên tốt nhất: 8  Điểm: 78"}));
  // A kind other than session and summary lands on the alert card. The expected message names no
  // duration and no button labels, so the template has to leave those fields unset.
  auto other = TestNotificationRequest("anything", true);
  EXPECT_EQ(WithoutId(other.msg), (PipeMsg{.op = "show",
                                           .mode = "alert",
                                           .type = "sitting",
                                           .title = "Đến lúc đứng dậy",
                                           .message = "Đứng dậy vận động nhé!",
                                           .sound = true}));
  EXPECT_EQ(other.ready_timeout, 30s);
  EXPECT_EQ(other.result_timeout, 120s);
}

TEST(PopupRequests, MorningPromptTexts) {
  engine::MorningInterventionPayload p;
  p.InterventionType = "energy";
  p.Mood = "tired";
  p.Title = "Payload title";
  p.Message = "Payload message";
  // The real clock will do, as no expected text depends on the time: the copy function below
  // ignores its time argument.
  const TimePoint now = WallClock::now();

  // Nothing known about the morning texts: built-in labels, payload texts.
  auto bare = MorningInterventionRequest(p, "en-US", true, {}, now);
  // With no actions in the payload the reported value is built from the intervention type, so
  // energy gives energy_received. The card's type is derived from it too, as morning_energy.
  EXPECT_EQ(bare.action_value, "energy_received");
  // The {} source leaves both look-ups as empty std::functions, and calling one would throw, so
  // the request has to test them first. The labels are then the built-in Vietnamese ones even
  // though the locale is en-US.
  EXPECT_EQ(WithoutId(bare.request.msg), (PipeMsg{.op = "show",
                                                  .mode = "alert",
                                                  .type = "morning_energy",
                                                  .locale = "en-US",
                                                  .eyebrow = "GỢI Ý HIỆU QUẢ",
                                                  .title = "Payload title",
                                                  .message = "Payload message",
                                                  .primary = "Thực hiện",
                                                  .secondary = "Nhắc lại sau",
                                                  .duration = 90,
                                                  .sound = true,
                                                  .variant = "smart_suggestion"}));

  // A bank (only in Vietnamese), actions, and copy for the language.
  MorningTextSource src;
  // Returns none for en-US, so the en-US request below can get this bank's texts only through a
  // second look-up with vi-VN.
  src.bank = [](const std::string& lang) -> std::optional<MorningTextBank> {
    if (lang == "vi-VN") return MorningTextBank{"Bắt đầu", "Để sau", "BUỔI SÁNG"};
    return std::nullopt;
  };
  // The second action has an empty label, which counts as missing: the secondary button takes the
  // bank's label instead of going blank.
  p.Actions = {{"a1", "Start now", "start"}, {"a2", "", "later"}};
  auto with_actions = MorningInterventionRequest(p, "en-US", false, src, now);
  // The first action supplies both the reported value and the primary label, and its label wins
  // over the bank's default primary.
  EXPECT_EQ(with_actions.action_value, "start");
  EXPECT_EQ(with_actions.request.msg.primary, "Start now");
  EXPECT_EQ(with_actions.request.msg.secondary, "Để sau");
  EXPECT_EQ(with_actions.request.msg.eyebrow, "BUỔI SÁNG");

  // Joins its arguments into the title, so the title check shows that language, type and mood each
  // arrive in the right place.
  src.copy = [](const std::string& lang, const std::string& type, const std::string& mood,
                TimePoint) {
    return MorningCopy{lang + ":" + type + ":" + mood, "Copy message", "", "Skip today"};
  };
  auto copied = MorningInterventionRequest(p, "en-US", false, src, now);
  EXPECT_EQ(copied.request.msg.title, "en-US:energy:tired");
  EXPECT_EQ(copied.request.msg.message, "Copy message");
  // An empty field in the copy leaves the earlier choice standing, so the first action's label
  // survives, while the non-empty secondary replaces the bank's label.
  EXPECT_EQ(copied.request.msg.primary, "Start now");
  EXPECT_EQ(copied.request.msg.secondary, "Skip today");
}

TEST(PopupRequestsWithoutDaemon, AnswerAtOnceWithoutCountingAnything) {
  const std::shared_ptr<NotifierDaemon> none;
  auto h = daemonBreakAlert(none, Alert("eye", 20), "T", "M", "en-US", true);
  // There is no wait before these checks: readiness and outcome must already be in the handle when
  // the call returns.
  EXPECT_TRUE(h.Ready->TryTake());
  auto exit = h.Exit->TryTake();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 2);
  // The end is checked along with the code because a helper can also send 2 as a real answer; the
  // code alone doesn't tell the two apart.
  EXPECT_EQ(exit->end, NotifyEnd::kUndelivered);
  h.Kill();  // does nothing

  // A status without an error converts to true, so a blocking request with no daemon counts as a
  // success, not as a failed delivery.
  EXPECT_TRUE(notifyModeChangeBlockingWithPlacement(none, "T", "M", "en-US", true, "default"));
  EXPECT_TRUE(notifyTestNotificationBlocking(none, "session", true));
  bool called = false;
  // With a null daemon the callback must not run at all, not even with none. The wait below lets
  // background work end before the flag, which the lambda holds by reference, is read.
  notifyAppFeedback(none, "App", "x", "en-US", true, [&](std::optional<bool>) { called = true; });
  notifyWaterRewardWithLanguage(none, "en-US", true);
  EXPECT_TRUE(WaitBackgroundRequests(1s));
  EXPECT_FALSE(called);
}

// With a daemon and a fake helper on its socket.
class PopupRequestsLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts a one-letter file at the helper path before the daemon is created, so that the path
    // exists. The launcher handed over below is the test fake.
    std::ofstream(dir_.File("lumivane-notify")) << "x";
    NotifierDaemonOptions o;
    o.socket_path = dir_.File("r.sock");
    o.helper_path = dir_.File("lumivane-notify");
    o.launcher = std::make_shared<testing::FakeLauncher>();
    // Short pauses keep the tests quick.
    o.timings.retry_pause = 10ms;
    o.timings.launch_pause = 20ms;
    daemon_ = NotifierDaemon::Create(o);
    // The daemon has to exist first, as the fake helper connects to the socket path given to it. A
    // fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(helper_.Connect(o.socket_path));
    // Polls until the daemon itself reports the connection, so that no test sends a request before
    // the helper counts as connected.
    ASSERT_TRUE(lumivane::testing::Eventually([&] { return daemon_->Connected(); }));
  }
  void TearDown() override {
    helper_.Close();
    // The background requests hold the daemon until they end.
    if (daemon_) daemon_->Stop();
    // Drops just the fixture's reference. Background requests hold their own, so the wait that
    // follows is what shows they have ended before the next test starts.
    daemon_.reset();
    EXPECT_TRUE(WaitBackgroundRequests(10s));
  }

  // Answers the next show with ready and the code; returns the show.
  std::optional<PipeMsg> Answer(int code) {
    // Passes an empty result on when no show arrives, so the caller's ASSERT_TRUE fails instead of
    // a missing id being dereferenced.
    auto show = helper_.Next();
    if (!show) return show;
    // Ready goes out before the result, and both carry the id of the show, which ties them to the
    // request being answered.
    helper_.Ready(*show->id);
    helper_.Result(*show->id, code);
    return show;
  }

  // Declared first and so destroyed last: the socket and the helper file live in this directory,
  // which has to outlast the daemon and the fake helper.
  lumivane::testing::TempDir dir_{"lumivane-requests"};
  std::shared_ptr<NotifierDaemon> daemon_;
  testing::FakeHelper helper_;
};

TEST_F(PopupRequestsLive, AppFeedbackReportsTheUsersAnswer) {
  // The callbacks run in the background and hold these promises by reference; get() blocks until a
  // value is set. A promise can be set once, so each request has its own.
  std::promise<std::optional<bool>> yes, no;
  notifyAppFeedback(daemon_, "App", "x", "en-US", true,
                    [&](std::optional<bool> a) { yes.set_value(a); });
  ASSERT_TRUE(Answer(0));
  EXPECT_EQ(yes.get_future().get(), std::optional<bool>(true));
  notifyAppFeedback(daemon_, "App", "x", "en-US", true,
                    [&](std::optional<bool> a) { no.set_value(a); });
  // Code 2 sent by the helper is an answer and becomes false. An undelivered card has code 2 as
  // well but reports none, so the callback's value can't rest on the code alone.
  auto show = Answer(2);
  ASSERT_TRUE(show);
  EXPECT_EQ(show->type, "app_feedback");
  EXPECT_EQ(no.get_future().get(), std::optional<bool>(false));
}

TEST_F(PopupRequestsLive, QuestionsThatNeverGotAnAnswerReportNone) {
  std::promise<std::optional<bool>> feedback;
  std::promise<std::optional<std::pair<std::string, bool>>> morning;
  notifyAppFeedback(daemon_, "App", "x", "en-US", true,
                    [&](std::optional<bool> a) { feedback.set_value(a); });
  auto show = helper_.Next();
  ASSERT_TRUE(show);
  helper_.Ready(*show->id);
  helper_.Close();  // the helper dies with the card open
  // The card was shown but no result came. That has to stay none, so that a lost helper isn't
  // taken for the user saying no.
  EXPECT_EQ(feedback.get_future().get(), std::nullopt);

  // A stopped daemon differs from a null one: the callback still runs, with none. TearDown calls
  // Stop again after this, so a second call has to be accepted.
  daemon_->Stop();
  engine::MorningInterventionPayload p;
  notifyMorningIntervention(daemon_, p, "vi-VN", true, {}, [&](auto a) { morning.set_value(a); });
  EXPECT_EQ(morning.get_future().get(), std::nullopt);
}

TEST_F(PopupRequestsLive, MorningPromptAnswers) {
  engine::MorningInterventionPayload p;
  p.Actions = {{"a", "Go", "go_value"}};
  std::promise<std::optional<std::pair<std::string, bool>>> accepted, declined;
  notifyMorningIntervention(daemon_, p, "en-US", true, {}, [&](auto a) { accepted.set_value(a); });
  ASSERT_TRUE(Answer(0));
  // The flag in the pair says whether the card was dismissed, so the primary button gives the
  // action's value with false.
  EXPECT_EQ(accepted.get_future().get(),
            std::make_optional(std::make_pair(std::string("go_value"), false)));
  notifyMorningIntervention(daemon_, p, "en-US", true, {}, [&](auto a) { declined.set_value(a); });
  ASSERT_TRUE(Answer(2));
  // The action's value is dropped here: an answer other than the primary button reports the fixed
  // word dismiss with true.
  EXPECT_EQ(declined.get_future().get(),
            std::make_optional(std::make_pair(std::string("dismiss"), true)));
}

TEST_F(PopupRequestsLive, BlockingCardsReturnWhenClosed) {
  // The call returns only after the card has closed, and the answer that closes it comes from the
  // test thread, so the call needs a thread of its own.
  auto fut = std::async(std::launch::async, [this] {
    return notifyModeChangeBlockingWithPlacement(daemon_, "T", "M", "en-US", true, "default");
  });
  auto show = Answer(0);
  ASSERT_TRUE(show);
  EXPECT_EQ(show->mode, "info");
  EXPECT_TRUE(fut.get());

  // This request returns a handle without waiting for the card, so no second thread is needed and
  // the answer can be given afterwards.
  auto handle = daemonBreakScreen(daemon_, "eye", 20, "T", "M", "en-US", true);
  auto screen = Answer(0);
  ASSERT_TRUE(screen);
  EXPECT_EQ(screen->mode, "countdown");
  // Waits at most 10 s, so a lost result fails the test instead of hanging it.
  auto exit = handle.Exit->Take(std::chrono::steady_clock::now() + 10s);
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (ShowOutcome{0, NotifyEnd::kAnswered}));
}

}  // namespace
}  // namespace lumivane::notifier
