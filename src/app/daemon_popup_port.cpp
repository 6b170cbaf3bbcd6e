/*
 * Shows the program's popups through the notifier daemon and gives answers back in the form the
 * flows expect. Cards that a flow follows while they are on screen come back as a handle with
 * ready and exit waits; feedback and morning cards block until a callback delivers the answer; the
 * text functions need no daemon. The daemon can be attached or detached while other threads show
 * popups, so those calls take their own shared pointer under the mutex and work on that.
 */
#include "app/daemon_popup_port.h"

#include "engine/morning_content.h"
#include "engine/morning_intervention.h"
#include "notifier/break_message_bank.h"
#include "notifier/notifier_daemon.h"
#include "notifier/popup_requests.h"
#include "notifier/popup_texts.h"

namespace lumivane::app {
namespace {

// A request's handle as the flows see it. Only an answer the helper reported
// for a card on screen counts as the user's answer.
class DaemonHandle final : public PopupHandle {
 public:
  explicit DaemonHandle(notifier::notifyProcessHandle h) : h_(std::move(h)) {}

  // Only true is remembered. A timeout and a reported false both return false, and a later call
  // waits on the mailbox again. Without a Ready mailbox the result is false at once.
  bool WaitReady(SteadyClock::duration timeout) override {
    if (ready_) return true;
    if (!h_.Ready) return false;
    auto v = h_.Ready->Take(SteadyClock::now() + timeout);
    ready_ = v.has_value() && *v;
    return ready_;
  }
  // Returns nullopt when no exit was reported within the timeout. That differs from an outcome
  // that is not kAnswered, which means the popup ended without an answer from the user. The first
  // outcome is kept, so repeated calls return it without reading the mailbox again.
  std::optional<PopupOutcome> WaitExit(SteadyClock::duration timeout) override {
    if (outcome_) return outcome_;
    // With no mailbox no exit can ever arrive, so a default outcome is reported instead of
    // nullopt; a caller looping until an outcome comes would otherwise never stop.
    if (!h_.Exit) return PopupOutcome{};
    auto v = h_.Exit->Take(SteadyClock::now() + timeout);
    if (!v) return std::nullopt;
    PopupOutcome out;
    if (v->Answered()) {
      out.end = PopupOutcome::End::kAnswered;
      out.code = v->code;
    }
    outcome_ = out;
    return outcome_;
  }
  void Kill() override { h_.Kill(); }

 private:
  notifier::notifyProcessHandle h_;
  bool ready_ = false;
  std::optional<PopupOutcome> outcome_;
};

// Gives no error itself: a handle that came without mailboxes shows up later as false from
// WaitReady and a default outcome from WaitExit.
Result<std::shared_ptr<PopupHandle>> Wrap(notifier::notifyProcessHandle h) {
  return std::shared_ptr<PopupHandle>(std::make_shared<DaemonHandle>(std::move(h)));
}

// The morning card's texts come from the engine's content banks.
notifier::MorningTextSource MorningTexts() {
  notifier::MorningTextSource t;
  t.bank = [](const std::string& language) -> std::optional<notifier::MorningTextBank> {
    const engine::morningLocaleBank* b = engine::FindMorningBank(language);
    if (!b) return std::nullopt;
    return notifier::MorningTextBank{b->DefaultPrimary, b->DefaultSecondary, b->Eyebrow};
  };
  t.copy = [](const std::string& language, const std::string& type, const std::string& mood,
              TimePoint now) {
    const engine::MorningText m = engine::PickMorningText(language, type, mood, now);
    return notifier::MorningCopy{m.Title, m.Message, m.PrimaryLabel, m.SecondaryLabel};
  };
  return t;
}

}  // namespace

void DaemonPopupPort::Attach(std::shared_ptr<notifier::NotifierDaemon> daemon) {
  std::lock_guard lock(mu_);
  daemon_ = std::move(daemon);
}

// Moving out leaves daemon_ null, so later calls pass a null daemon on to the notifier. The caller
// receives this port's reference and can finish with the daemon without holding mu_.
std::shared_ptr<notifier::NotifierDaemon> DaemonPopupPort::Detach() {
  std::lock_guard lock(mu_);
  return std::move(daemon_);
}

// The returned copy keeps the daemon alive through a call even if Detach runs meanwhile. The lock
// is released before the notifier is called, so a long wait there does not block Attach or Detach.
std::shared_ptr<notifier::NotifierDaemon> DaemonPopupPort::Daemon() const {
  std::lock_guard lock(mu_);
  return daemon_;
}

Result<std::shared_ptr<PopupHandle>> DaemonPopupPort::BreakAlert(const engine::BreakAlert& alert,
                                                                 const CardText& text,
                                                                 const std::string& language,
                                                                 bool sound) {
  return Wrap(notifier::daemonBreakAlert(Daemon(), alert, text.title, text.body, language, sound));
}

Result<std::shared_ptr<PopupHandle>> DaemonPopupPort::WaterAlert(const engine::BreakAlert& alert,
                                                                 const CardText& text,
                                                                 const std::string& language,
                                                                 bool sound) {
  return Wrap(notifier::daemonWaterAlert(Daemon(), alert, text.title, text.body, language, sound));
}

Result<std::shared_ptr<PopupHandle>> DaemonPopupPort::BreakScreen(const engine::BreakType& type,
                                                                  int duration_sec,
                                                                  const CardText& text,
                                                                  const std::string& language,
                                                                  bool sound) {
  return Wrap(notifier::daemonBreakScreen(Daemon(), type, duration_sec, text.title, text.body,
                                          language, sound));
}

Result<std::shared_ptr<PopupHandle>> DaemonPopupPort::SuccessCheck(const std::string& question,
                                                                   const std::string& subtitle,
                                                                   const std::string& yes,
                                                                   const std::string& no,
                                                                   const std::string& language) {
  return Wrap(notifier::daemonSuccessCheckNotify(Daemon(), question, subtitle, yes, no,
                                                 /*sound=*/false, language));
}

void DaemonPopupPort::WaterReward(const std::string& language, bool sound) {
  notifier::notifyWaterRewardWithLanguage(Daemon(), language, sound);
}

Status DaemonPopupPort::Info(const std::string& title, const std::string& message,
                             const std::string& language, bool sound,
                             const std::string& placement) {
  return notifier::notifyModeChangeBlockingWithPlacement(Daemon(), title, message, language, sound,
                                                         placement);
}

Status DaemonPopupPort::Test(const std::string& kind, bool sound) {
  return notifier::notifyTestNotificationBlocking(Daemon(), kind, sound);
}

Result<bool> DaemonPopupPort::AppFeedback(const std::string& display_name, const std::string& label,
                                          const std::string& language, bool sound) {
  // Shared with the callback, because an answer may arrive after the wait below has given up and
  // must still find a live mailbox.
  auto answer = std::make_shared<Mailbox<std::optional<bool>>>();
  notifier::notifyAppFeedback(Daemon(), display_name, label, language, sound,
                              [answer](std::optional<bool> a) { answer->Put(a); });
  // The card's own time-outs end it; this wait only guards against a lost
  // callback.
  auto got = answer->Take(SteadyClock::now() + std::chrono::minutes(5));
  // The outer optional is empty when the five minutes pass, the inner one when the callback
  // reports no answer; both become an error. An answer of false still has a value, so it is
  // returned as a result and not as an error.
  if (!got || !got->has_value()) return Error{"no answer from the popup helper"};
  return **got;
}

Result<std::pair<std::string, bool>> DaemonPopupPort::Morning(
    const engine::MorningInterventionPayload& prompt, const std::string& language, bool sound) {
  auto answer = std::make_shared<Mailbox<std::optional<std::pair<std::string, bool>>>>();
  notifier::notifyMorningIntervention(
      Daemon(), prompt, language, sound, MorningTexts(),
      [answer](std::optional<std::pair<std::string, bool>> a) { answer->Put(a); });
  auto got = answer->Take(SteadyClock::now() + std::chrono::minutes(5));
  if (!got || !got->has_value()) return Error{"no answer from the popup helper"};
  return **got;
}

CardText DaemonPopupPort::BreakText(const engine::BreakAlert& alert, const std::string& mode,
                                    const std::string& language) {
  auto t = notifier::buildBreakText(alert, mode, language, clock_.Now());
  return {t.title, t.body};
}

std::string DaemonPopupPort::PoolKey(const engine::BreakAlert& alert) {
  return notifier::alertPoolKey(alert);
}

// Counts the variants for a key, as PoolKey gives it, in one language. A caller can choose an
// index below this count for FormatVariant, which passes the index on without a range check of its
// own.
int DaemonPopupPort::PoolSize(const std::string& key, const std::string& language) {
  return static_cast<int>(notifier::LookupBreakPool(key, language).size());
}

CardText DaemonPopupPort::FormatVariant(const std::string& key, int index,
                                        const std::string& language, int seconds, int steps) {
  auto m = notifier::FormatBreakMessage(key, index, language, seconds, steps);
  return {m.title, m.body};
}

}  // namespace lumivane::app
