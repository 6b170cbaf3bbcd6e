/*
 * Turns break, water, morning and other prompts into popup messages and passes them to the
 * notifier daemon. The builders return a message with its two timeouts and need no daemon; the
 * senders below them build a request and deliver it in one of three ways: returning a handle,
 * blocking in Show, or running Show in a shared background group that may report through a
 * callback. Each sender accepts a null daemon and then shows nothing.
 */
#include "notifier/popup_requests.h"

#include <ctime>

#include "common/log.h"
#include "common/tasks.h"
#include "notifier/notify_locale.h"

namespace lumivane::notifier {
namespace {

using std::chrono::seconds;

// Starts the message of each builder below. Every call draws a new request id, so two cards built
// from the same values still differ.
PipeMsg ShowTemplate(const char* mode, const std::string& type, int duration) {
  PipeMsg m;
  m.id = link::NewRequestId();
  m.op = "show";
  m.mode = mode;
  m.type = type;
  // Zero means no duration was given: the key then stays absent even under the encode rule that
  // writes every present value.
  if (duration != 0) m.duration = duration;
  return m;
}

// Always written, off as well as on: a helper reads an absent value as on.
void SetSound(PipeMsg& m, bool sound) { m.sound = sound; }

// The pointers refer into a notifyLocale record and own nothing, so they must not outlive it; the
// builders copy the texts at once.
struct BreakLabels {
  const std::string* eyebrow;
  const std::string* primary;
};

// Any type other than eye and stress gets the sitting labels, so both pointers are set for every
// input. A new break type shows sitting texts until it has its own branch here.
BreakLabels LabelsFor(const std::string& type, const notifyLocale& l) {
  if (type == "eye") return {&l.EyeEyebrow, &l.EyePrimary};
  if (type == "stress") return {&l.StressEyebrow, &l.StressPrimary};
  return {&l.SitEyebrow, &l.SitPrimary};
}

// Created on first use and never deleted, so a task still running while the process exits does not
// meet a destroyed group.
TaskGroup& Background() {
  static TaskGroup* group = new TaskGroup();
  return *group;
}

// Without a daemon the caller still gets a handle with both mailboxes filled, so it can wait on
// the result in the same way in either case.
notifyProcessHandle Send(NotifierDaemon* d, const PopupRequest& r) {
  if (!d) return UndeliveredHandle();
  return d->NotifyHandle(r.ready_timeout, r.result_timeout, r.msg);
}

// Takes a reference, so the caller must have ruled out null and must keep the daemon alive until
// Show returns.
Result<ShowOutcome> ShowBlocking(NotifierDaemon& d, const PopupRequest& r) {
  return d.Show(nullptr, r.ready_timeout, r.result_timeout, {}, r.msg);
}

// Uses localtime_r, which fills the caller's own buffer, because localtime shares one between
// threads.
int LocalSecond(TimePoint t) {
  std::time_t tt = WallClock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_sec;
}

}  // namespace

PopupRequest BreakAlertRequest(const engine::BreakAlert& alert, const std::string& title,
                               const std::string& message, const std::string& language,
                               bool sound) {
  const notifyLocale& l = NotifyLocaleFor(language);
  // The card's duration is fixed at 90; the break's length only stretches the wait for a result. A
  // break of 300 seconds gives 300 + 120 = 420 seconds.
  PopupRequest r{ShowTemplate("alert", alert.Type, 90), seconds(30),
                 seconds(alert.DurationSec + 120)};
  auto labels = LabelsFor(alert.Type, l);
  // The tag goes out as the caller gave it, even when the record above is the vi-VN fallback.
  r.msg.locale = language;
  r.msg.eyebrow = *labels.eyebrow;
  r.msg.title = title;
  r.msg.message = message;
  r.msg.primary = *labels.primary;
  r.msg.secondary = l.BreakSecondary;
  SetSound(r.msg, sound);
  return r;
}

// The alert is left unread, since type and times are fixed for water; the parameter keeps the
// signature in line with BreakAlertRequest.
PopupRequest WaterAlertRequest(const engine::BreakAlert&, const std::string& title,
                               const std::string& message, const std::string& language,
                               bool sound) {
  const notifyLocale& l = NotifyLocaleFor(language);
  PopupRequest r{ShowTemplate("alert", "water", 60), seconds(30), seconds(120)};
  r.msg.variant = "smart_suggestion";
  r.msg.locale = language;
  r.msg.eyebrow = l.WaterEyebrow;
  r.msg.title = title;
  r.msg.message = message;
  r.msg.primary = l.WaterPrimary;
  r.msg.secondary = l.WaterSecondary;
  SetSound(r.msg, sound);
  return r;
}

PopupRequest BreakScreenRequest(const engine::BreakType& type, int secs, const std::string& title,
                                const std::string& message, const std::string& language,
                                bool sound) {
  const notifyLocale& l = NotifyLocaleFor(language);
  // Here the length is also the countdown itself: 20 seconds gives a duration of 20 and a result
  // wait of 140. A length of 0 leaves the duration unset and the wait at 120.
  PopupRequest r{ShowTemplate("countdown", type, secs), seconds(30), seconds(secs + 120)};
  r.msg.locale = language;
  // Only the eyebrow is taken from the label pair, because this card carries a skip label instead
  // of primary and secondary ones.
  r.msg.eyebrow = *LabelsFor(type, l).eyebrow;
  r.msg.title = title;
  r.msg.message = message;
  r.msg.skip = l.Skip;
  SetSound(r.msg, sound);
  return r;
}

PopupRequest SuccessCheckRequest(const std::string& title, const std::string& message,
                                 const std::string& primary, const std::string& secondary,
                                 bool sound, const std::string& language) {
  PopupRequest r{ShowTemplate("alert", "info", 90), seconds(30), seconds(120)};
  r.msg.variant = "smart_suggestion";
  r.msg.locale = language;
  r.msg.title = title;
  r.msg.message = message;
  r.msg.primary = primary;
  r.msg.secondary = secondary;
  SetSound(r.msg, sound);
  return r;
}

// The time is a parameter so that the choice of text can be repeated with a fixed clock value.
PopupRequest WaterRewardRequest(const std::string& language, bool sound, TimePoint now) {
  const notifyLocale& l = NotifyLocaleFor(language);
  PopupRequest r{ShowTemplate("info", "water", 3), seconds(10), seconds(10)};
  r.msg.locale = language;
  r.msg.title = "💧";
  SetSound(r.msg, sound);
  // The local second picks the text: with 4 rewards, second 37 gives 37 % 4 = 1, the second entry.
  // The check prevents a modulo by zero; an empty list leaves the message absent.
  if (!l.WaterRewards.empty()) {
    r.msg.message = l.WaterRewards[static_cast<size_t>(LocalSecond(now)) % l.WaterRewards.size()];
  }
  return r;
}

PopupRequest ModeChangeRequest(const std::string& title, const std::string& message,
                               const std::string& language, bool sound,
                               const std::string& placement) {
  const notifyLocale& l = NotifyLocaleFor(language);
  PopupRequest r{ShowTemplate("info", "info", 5), seconds(10), seconds(30)};
  r.msg.locale = language;
  r.msg.eyebrow = l.InfoEyebrow;
  r.msg.title = title;
  r.msg.message = message;
  // Passed on as given, so the caller must supply one of the values named in PipeMsg.
  r.msg.placement = placement;
  SetSound(r.msg, sound);
  return r;
}

PopupRequest AppFeedbackRequest(const std::string& display_name, const std::string& label,
                                const std::string& language, bool sound) {
  PopupRequest r{ShowTemplate("alert", "app_feedback", 90), seconds(30), seconds(120)};
  r.msg.variant = "smart_suggestion";
  r.msg.locale = language;
  // Only the exact tag en-US selects the English texts; any other tag gets the Vietnamese ones,
  // while the locale field keeps the caller's tag.
  if (language == "en-US") {
    r.msg.eyebrow = "SMART SUGGESTION";
    r.msg.title = "Personalise";
    // The texts fill the placeholders strictly by position, so a reworded template must keep the
    // order product, display name, label.
    r.msg.message = FormatTemplate("%s can learn from your habits. You are using %s — is that %s?",
                                   {"Lumivane AI", display_name, label});
    r.msg.primary = "Yes, correct";
    r.msg.secondary = "Don't ask again";
  } else {
    r.msg.eyebrow = "GỢI Ý THÔNG MINH";
    r.msg.title = "Cá nhân hóa";
    r.msg.message =
        FormatTemplate("%s có thể học từ thói quen sử dụng của bạn. Bạn đang dùng %s - có phải %s?",
                       {"Lumivane AI", display_name, label});
    r.msg.primary = "Đúng";
    r.msg.secondary = "Không hỏi lại";
  }
  SetSound(r.msg, sound);
  return r;
}

PopupRequest TestNotificationRequest(const std::string& kind, bool sound) {
  PopupRequest r;
  r.ready_timeout = seconds(30);
  r.result_timeout = seconds(120);
  if (kind == "session") {
    r.msg = ShowTemplate("countdown", "exercise", 45);
    r.msg.title = "Thư giãn nhẹ";
    r.msg.message = "Xoay cổ chậm 5 vòng";
  } else if (kind == "summary") {
    r.msg = ShowTemplate("info", "info", 6);
    r.msg.title = "Tổng kết hôm nay";
    r.msg.message = "Bạn đã bắt đầu 3 lần nghỉ ngơi lành mạnh.";
    r.msg.detail = "Phiên tốt nhất: 8  Điểm: 78";
  } else {
    // Any kind other than session and summary lands here; the 0 leaves this card without a
    // duration.
    r.msg = ShowTemplate("alert", "sitting", 0);
    r.msg.title = "Đến lúc đứng dậy";
    r.msg.message = "Đứng dậy vận động nhé!";
  }
  // Must follow the branches, since each of them replaces the whole message and would wipe a value
  // set earlier.
  SetSound(r.msg, sound);
  return r;
}

// Button labels are layered, later sources winning: built-in words, the text bank, the payload's
// actions, then the copy source. The title and message come from the payload unless the copy
// source replaces them.
MorningRequest MorningInterventionRequest(const engine::MorningInterventionPayload& p,
                                          const std::string& language, bool sound,
                                          const MorningTextSource& texts, TimePoint now) {
  std::string primary = "Thực hiện", secondary = "Nhắc lại sau", eyebrow = "GỢI Ý HIỆU QUẢ";
  std::optional<MorningTextBank> bank;
  if (texts.bank) {
    bank = texts.bank(language);
    // A language without a bank borrows the vi-VN one; if that is missing too, the built-in words
    // above stay.
    if (!bank) bank = texts.bank("vi-VN");
  }
  if (bank) {
    primary = bank->DefaultPrimary;
    secondary = bank->DefaultSecondary;
    eyebrow = bank->Eyebrow;
  }
  std::string action_value = "energy_received";
  if (!p.Actions.empty()) {
    // An empty label keeps the earlier text, but the action's value is taken even when empty.
    if (!p.Actions[0].Label.empty()) primary = p.Actions[0].Label;
    action_value = p.Actions[0].Value;
  }
  if (p.Actions.size() > 1 && !p.Actions[1].Label.empty()) secondary = p.Actions[1].Label;

  std::string title = p.Title, message = p.Message;
  if (texts.copy) {
    MorningCopy c = texts.copy(language, p.InterventionType, p.Mood, now);
    // The title decides whether the copy counts at all: without one its other texts are ignored,
    // and with one its message replaces the payload's even if empty.
    if (!c.title.empty()) {
      title = c.title;
      message = c.message;
      if (!c.primary.empty()) primary = c.primary;
      if (!c.secondary.empty()) secondary = c.secondary;
    }
  }

  PopupRequest r{ShowTemplate("alert", "morning_energy", 90), seconds(30), seconds(120)};
  r.msg.variant = "smart_suggestion";
  r.msg.locale = language;
  r.msg.eyebrow = eyebrow;
  r.msg.title = title;
  r.msg.message = message;
  r.msg.primary = primary;
  r.msg.secondary = secondary;
  SetSound(r.msg, sound);
  // The action value travels beside the request because the message has no field for it;
  // notifyMorningIntervention hands it to the callback on code 0.
  return {r, action_value};
}

// Both mailboxes are filled before the handle is returned, so a caller waiting on Ready first is
// not held up and then finds kUndelivered in Exit.
notifyProcessHandle UndeliveredHandle() {
  notifyProcessHandle h;
  h.Ready = std::make_shared<Mailbox<bool>>();
  h.Exit = std::make_shared<Mailbox<ShowOutcome>>();
  h.Ready->TryPut(true);
  h.Exit->TryPut(ShowOutcome{2, NotifyEnd::kUndelivered});
  return h;
}

notifyProcessHandle daemonBreakAlert(const std::shared_ptr<NotifierDaemon>& daemon,
                                     const engine::BreakAlert& alert, const std::string& title,
                                     const std::string& message, const std::string& language,
                                     bool sound) {
  return Send(daemon.get(), BreakAlertRequest(alert, title, message, language, sound));
}

notifyProcessHandle daemonWaterAlert(const std::shared_ptr<NotifierDaemon>& daemon,
                                     const engine::BreakAlert& alert, const std::string& title,
                                     const std::string& message, const std::string& language,
                                     bool sound) {
  return Send(daemon.get(), WaterAlertRequest(alert, title, message, language, sound));
}

notifyProcessHandle daemonBreakScreen(const std::shared_ptr<NotifierDaemon>& daemon,
                                      const engine::BreakType& type, int secs,
                                      const std::string& title, const std::string& message,
                                      const std::string& language, bool sound) {
  return Send(daemon.get(), BreakScreenRequest(type, secs, title, message, language, sound));
}

// Sound comes before language here, the reverse of the break, water and countdown senders.
notifyProcessHandle daemonSuccessCheckNotify(const std::shared_ptr<NotifierDaemon>& daemon,
                                             const std::string& title, const std::string& message,
                                             const std::string& primary,
                                             const std::string& secondary, bool sound,
                                             const std::string& language) {
  return Send(daemon.get(),
              SuccessCheckRequest(title, message, primary, secondary, sound, language));
}

void notifyWaterRewardWithLanguage(const std::shared_ptr<NotifierDaemon>& daemon,
                                   const std::string& language, bool sound) {
  if (!daemon) return;
  // Built before the task starts, so the reward text depends on the time of the call and not on
  // when the task runs.
  auto r = WaterRewardRequest(language, sound, WallClock::now());
  // The task holds its own shared_ptr copy, which keeps the daemon alive until Show returns. The
  // outcome is dropped, errors included.
  Background().Run("water-reward", [d = daemon, r] { (void)ShowBlocking(*d, r); });
}

// Holds up the calling thread until Show returns. Only a failed Show becomes an error: the user's
// answer is dropped, and a null daemon counts as Ok.
Status notifyModeChangeBlockingWithPlacement(const std::shared_ptr<NotifierDaemon>& daemon,
                                             const std::string& title, const std::string& message,
                                             const std::string& language, bool sound,
                                             const std::string& placement) {
  if (!daemon) return Ok();
  auto r = ShowBlocking(*daemon, ModeChangeRequest(title, message, language, sound, placement));
  if (!r) return r.error();
  return Ok();
}

void notifyAppFeedback(const std::shared_ptr<NotifierDaemon>& daemon,
                       const std::string& display_name, const std::string& label,
                       const std::string& language, bool sound,
                       std::function<void(std::optional<bool>)> callback) {
  // The callback is not called at all in this case, so a caller must not wait for it.
  if (!daemon) return;
  auto req = AppFeedbackRequest(display_name, label, language, sound);
  Background().Run("app-feedback", [d = daemon, req, callback = std::move(callback)] {
    auto r = ShowBlocking(*d, req);
    if (!r) Logf("[notify-darwin] appFeedback: %s", r.error().message.c_str());
    if (!callback) return;
    // Code 0 reports true and any other answered code false; a failed Show or a card that ended
    // without an answer reports nullopt. The callback runs inside the background task.
    if (r && r->Answered()) {
      callback(r->code == 0);
    } else {
      callback(std::nullopt);
    }
  });
}

void notifyMorningIntervention(
    const std::shared_ptr<NotifierDaemon>& daemon,
    const engine::MorningInterventionPayload& payload, const std::string& language, bool sound,
    const MorningTextSource& texts,
    std::function<void(std::optional<std::pair<std::string, bool>>)> callback) {
  if (!daemon) return;
  // The text sources are called here, before the task starts, so they need not outlive this call.
  auto req = MorningInterventionRequest(payload, language, sound, texts, WallClock::now());
  Background().Run("morning-intervention", [d = daemon, req, callback = std::move(callback)] {
    auto r = ShowBlocking(*d, req.request);
    if (!r) Logf("[notify-darwin] morningIntervention: %s", r.error().message.c_str());
    if (!callback) return;
    // Nullopt again means no answer. Otherwise the pair's flag marks a dismissal: code 0 gives the
    // first action's value with false, any other code gives "dismiss" with true.
    if (!r || !r->Answered()) {
      callback(std::nullopt);
    } else if (r->code == 0) {
      callback(std::make_pair(req.action_value, false));
    } else {
      callback(std::make_pair(std::string("dismiss"), true));
    }
  });
}

Status notifyTestNotificationBlocking(const std::shared_ptr<NotifierDaemon>& daemon,
                                      const std::string& kind, bool sound) {
  if (!daemon) return Ok();
  auto r = ShowBlocking(*daemon, TestNotificationRequest(kind, sound));
  if (!r) return r.error();
  return Ok();
}

// Covers the water reward, app feedback and morning tasks, including their callbacks, which run
// inside them. Cards sent through a handle or a blocking call are not waited for.
bool WaitBackgroundRequests(Duration timeout) { return Background().WaitIdle(timeout); }

}  // namespace lumivane::notifier
