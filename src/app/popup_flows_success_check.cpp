// The success check a few minutes after a break marked done from the
// dashboard: "did you actually ...?". Only an answer the user gave is
// recorded.

#include "app/app.h"
#include "app/flow_cleanup.h"
#include "app/popup_flows.h"
#include "common/log.h"
#include "notifier/popup_texts.h"

namespace lumivane::app {

void PopupFlows::scheduleSuccessCheck(const engine::BreakType& type, const std::string& event_id) {
  // The wait is an entry on the timer; only a check that will show a card
  // gets a task (and its thread) when it is due.
  timers_.Schedule("success_check", timings_.success_delay, [this, type, event_id] {
    if (shutdown_.IsClosed() || !app_.notificationsAllowed()) return;
    const std::string key = "success_check:" + type;
    if (!sessions_.Begin(key, minutes(6))) {
      Logf("[success_check] dedupe skip (%s)", type.c_str());
      return;
    }
    if (!app_.runAsync("success_check",
                       [this, type, event_id, key] { showSuccessCheckPopup(type, event_id, key); }))
      sessions_.End(key, false);
  });
}

void PopupFlows::showSuccessCheckPopup(const engine::BreakType& type, const std::string& event_id,
                                       const std::string& key) {
  bool delivered = false;
  FlowCleanup end([&] { sessions_.End(key, delivered); });
  const std::string language = app_.language();
  const notifier::SuccessCheckTexts text = notifier::buildSuccessCheckText(type, language);
  PopupPort* port = Port();
  HandlePtr handle;
  if (port) {
    auto started = port->SuccessCheck(text.question, text.subtitle, text.yes, text.no, language);
    if (!started) {
      Logf("[success_check] launch: %s", started.error().message.c_str());
      return;
    }
    handle = *started;
  } else {
    handle = std::make_shared<FinishedHandle>();
  }
  if (!handle->WaitReady(timings_.success_ready_wait)) {
    handle->Kill();
    return;
  }
  delivered = true;
  auto outcome = handle->WaitExit(timings_.success_answer_wait);
  if (!outcome) {
    handle->Kill();
    return;
  }
  // Only an answer the user gave is recorded.
  if (!outcome->answered()) {
    delivered = false;
    return;
  }
  app_.healthService().RecordSuccessCheck(type, event_id, outcome->code == 0);
}

}  // namespace lumivane::app
