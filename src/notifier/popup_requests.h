#pragma once

// Every card the main program asks the popup helper for. Each request is
// built from a fixed template (the *Request functions, pure) and sent through
// the notifier daemon the caller passes, with its own ready and result
// time-outs.
//
// Without a daemon (a null one) the handle-returning requests answer at once
// with a handle that is ready and has ended undelivered (code 2, NotifyEnd::
// kUndelivered), and the other requests do nothing and report no error.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/clock.h"
#include "common/result.h"
#include "engine/records.h"
#include "notifier/notifier_daemon.h"

namespace lumivane::notifier {

struct PopupRequest {
  PipeMsg msg;
  Duration ready_timeout{};
  Duration result_timeout{};
};

// --- Templates (pure) ---

PopupRequest BreakAlertRequest(const engine::BreakAlert& alert, const std::string& title,
                               const std::string& message, const std::string& language, bool sound);
PopupRequest WaterAlertRequest(const engine::BreakAlert& alert, const std::string& title,
                               const std::string& message, const std::string& language, bool sound);
PopupRequest BreakScreenRequest(const engine::BreakType& type, int seconds,
                                const std::string& title, const std::string& message,
                                const std::string& language, bool sound);
PopupRequest SuccessCheckRequest(const std::string& title, const std::string& message,
                                 const std::string& primary, const std::string& secondary,
                                 bool sound, const std::string& language);
// The reward text follows the second of the minute of `now`; the card's own
// words follow `language`, and it may sound only when `sound` allows.
PopupRequest WaterRewardRequest(const std::string& language, bool sound, TimePoint now);
PopupRequest ModeChangeRequest(const std::string& title, const std::string& message,
                               const std::string& language, bool sound,
                               const std::string& placement);
PopupRequest AppFeedbackRequest(const std::string& display_name, const std::string& label,
                                const std::string& language, bool sound);
PopupRequest TestNotificationRequest(const std::string& kind, bool sound);

// The morning prompt's texts come from the morning intervention; these are
// its two look-ups, either of which may be absent.
struct MorningTextBank {
  std::string DefaultPrimary;
  std::string DefaultSecondary;
  std::string Eyebrow;
};
struct MorningCopy {
  std::string title, message, primary, secondary;
};
struct MorningTextSource {
  // The language's text bank, or none.
  std::function<std::optional<MorningTextBank>(const std::string& language)> bank;
  // Title, message and button labels for (language, intervention type,
  // mood, now); an empty title means "use the prompt's own texts".
  std::function<MorningCopy(const std::string& language, const std::string& intervention_type,
                            const std::string& mood, TimePoint now)>
      copy;
};

struct MorningRequest {
  PopupRequest request;
  std::string action_value;  // reported when the primary button is pressed
};
MorningRequest MorningInterventionRequest(const engine::MorningInterventionPayload& payload,
                                          const std::string& language, bool sound,
                                          const MorningTextSource& texts, TimePoint now);

// --- Sending ---

// A handle that is ready and has already ended undelivered.
notifyProcessHandle UndeliveredHandle();

notifyProcessHandle daemonBreakAlert(const std::shared_ptr<NotifierDaemon>& daemon,
                                     const engine::BreakAlert& alert, const std::string& title,
                                     const std::string& message, const std::string& language,
                                     bool sound);
notifyProcessHandle daemonWaterAlert(const std::shared_ptr<NotifierDaemon>& daemon,
                                     const engine::BreakAlert& alert, const std::string& title,
                                     const std::string& message, const std::string& language,
                                     bool sound);
notifyProcessHandle daemonBreakScreen(const std::shared_ptr<NotifierDaemon>& daemon,
                                      const engine::BreakType& type, int seconds,
                                      const std::string& title, const std::string& message,
                                      const std::string& language, bool sound);
notifyProcessHandle daemonSuccessCheckNotify(const std::shared_ptr<NotifierDaemon>& daemon,
                                             const std::string& title, const std::string& message,
                                             const std::string& primary,
                                             const std::string& secondary, bool sound,
                                             const std::string& language);

// Background; the outcome is ignored.
void notifyWaterRewardWithLanguage(const std::shared_ptr<NotifierDaemon>& daemon,
                                   const std::string& language, bool sound);

// Blocking: returns when the card has closed; the delivery error, if any.
Status notifyModeChangeBlockingWithPlacement(const std::shared_ptr<NotifierDaemon>& daemon,
                                             const std::string& title, const std::string& message,
                                             const std::string& language, bool sound,
                                             const std::string& placement);

// Background. The callback gets true when the user confirmed (primary
// button), false when the user declined or let the card expire, and none
// when there was no answer (not delivered, helper lost, cancelled).
void notifyAppFeedback(const std::shared_ptr<NotifierDaemon>& daemon,
                       const std::string& display_name, const std::string& label,
                       const std::string& language, bool sound,
                       std::function<void(std::optional<bool>)> callback);

// Background. The callback gets (action value, false) for the primary
// button, ("dismiss", true) for any other answer, and none when there was
// no answer.
void notifyMorningIntervention(
    const std::shared_ptr<NotifierDaemon>& daemon,
    const engine::MorningInterventionPayload& payload, const std::string& language, bool sound,
    const MorningTextSource& texts,
    std::function<void(std::optional<std::pair<std::string, bool>>)> callback);

// Blocking test cards: "session" (countdown), "summary" (info), anything
// else an alert.
Status notifyTestNotificationBlocking(const std::shared_ptr<NotifierDaemon>& daemon,
                                      const std::string& kind, bool sound);

// Waits for the background requests started above (for shutdown and tests).
bool WaitBackgroundRequests(Duration timeout);

}  // namespace lumivane::notifier
