// The popup flows the debug backend adds: a morning prompt preview and a
// bare countdown card. Neither records anything.

#include "app/app.h"
#include "app/popup_flows.h"
#include "common/json_text.h"
#include "common/log.h"
#include "common/strings.h"

namespace lumivane::app {

void PopupFlows::previewMorningIntervention(const engine::MorningInterventionPayload& prompt) {
  InfoSlot slot = TryTakeInfoSlot();
  if (!slot) {
    Logf("skip debug morning preview while busy: %s", prompt.Title.c_str());
    return;
  }
  const std::string language = app_.language();
  const bool sound = app_.soundAllowed();
  // The slot is released when the task ends (or when it never starts).
  app_.runAsync("morning_intervention_preview", [this, slot, prompt, language, sound] {
    PopupPort* port = Port();
    if (!port) {
      Logf("notifyMorningIntervention debug preview failed: %s", "no notifier daemon");
      return;
    }
    auto answer = port->Morning(prompt, language, sound);
    // A preview's answer is never recorded; only a card that did not show
    // is worth a line.
    if (!answer && answer.error().message != "no answer from the popup helper")
      Logf("notifyMorningIntervention debug preview failed: %s", answer.error().message.c_str());
  });
}

void PopupFlows::DebugTriggerBreakCountdown(const engine::BreakType& type) {
  const int duration = type == engine::kBreakSitting ? 60 : 20;
  const CardText text{StrFormat("[DEBUG] %s", type.c_str()),
                      StrFormat("countdown test — %ds", duration)};
  PopupPort* port = Port();
  const std::string language = app_.language();
  auto handle = awaitNotifierDelivery(type, "countdown", [&]() -> Result<HandlePtr> {
    if (!port) return Error{"no notifier daemon"};
    return port->BreakScreen(type, duration, text, language, /*sound=*/false);
  });
  if (!handle) {
    Logf("[DEBUG] DebugTriggerBreakCountdown(%s): %s", type.c_str(),
         handle.error().message.c_str());
    return;
  }
  // The countdown's length plus the answer wait (two minutes in the program).
  const auto wait = SteadyClock::duration(std::chrono::seconds(duration)) + timings_.answer_wait;
  if (!(*handle)->WaitExit(wait)) (*handle)->Kill();
}

}  // namespace lumivane::app
