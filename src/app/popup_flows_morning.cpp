// The morning prompt as a card, and when a prompt the dashboard already
// showed inline comes back as a card.

#include "app/app.h"
#include "app/popup_flows.h"
#include "common/log.h"

namespace lumivane::app {

// Only "tiny_start" prompts can be held back. The map, guarded by morningMu_, keeps the work
// minutes at the latest inline showing of each prompt; a prompt without an entry may pop up at
// once.
bool PopupFlows::shouldPresentMorningInterventionAsPopupAfter(
    const engine::MorningInterventionPayload* prompt, bool shown_inline_now,
    Duration since_window_hidden, int work_minutes) {
  if (!prompt) return false;
  if (prompt->InterventionType != "tiny_start") return true;
  std::lock_guard lock(morningMu_);
  if (shown_inline_now) {
    // Showing the prompt inline again overwrites the count, so the wait starts over.
    morningInlineOnly_[prompt->PromptID] = work_minutes;
    return false;
  }
  auto it = morningInlineOnly_.find(prompt->PromptID);
  if (it == morningInlineOnly_.end()) return true;
  // Both conditions must hold. Shown inline at 30 work minutes, the prompt stays back at 31
  // however long the window has been hidden; at 32 it passes once the window has been hidden for
  // five minutes.
  if (since_window_hidden < minutes(5) || work_minutes - it->second < 2) return false;
  // With the entry gone, later calls return true without waiting again.
  morningInlineOnly_.erase(it);
  return true;
}

void PopupFlows::clearMorningPromptInlineOnly(const std::string& prompt_id) {
  std::lock_guard lock(morningMu_);
  morningInlineOnly_.erase(prompt_id);
}

void PopupFlows::tryShowMorningInterventionNotifier(const engine::MorningInterventionPayload& p,
                                                    const engine::HealthStatus& status) {
  // Passing false makes this a pure popup check that never records an inline showing.
  if (!shouldPresentMorningInterventionAsPopupAfter(&p, false, app_.SinceWindowHidden(),
                                                    status.TotalWorkMinutes))
    return;
  if (!app_.notificationsAllowed() || app_.healthService().IsFullscreenActive()) return;
  const std::string key = "morning:" + p.PromptID;
  if (!sessions_.Begin(key, hours(24))) return;
  InfoSlot slot = TryTakeInfoSlot();
  if (!slot) {
    sessions_.End(key, false);
    return;
  }
  const std::string language = app_.language();
  const bool sound = app_.soundAllowed();
  const bool started =
      app_.runAsync("morning_intervention_notifier", [this, slot, key, p, language, sound] {
        PopupPort* port = Port();
        if (!port) {
          sessions_.End(key, false);
          return;
        }
        auto answer = port->Morning(p, language, sound);
        if (!answer) {
          Logf("notifyMorningIntervention failed: %s", answer.error().message.c_str());
          sessions_.End(key, false);
          return;
        }
        // A failed submission is only logged: the user did answer, so the session still ends with
        // true.
        if (auto st = app_.SubmitMorningAnswer(p.PromptID, answer->first, answer->second); !st)
          Logf("SubmitMorningIntervention: %s", st.error().message.c_str());
        app_.EmitStatus();
        sessions_.End(key, true);
      });
  if (!started) sessions_.End(key, false);
}

}  // namespace lumivane::app
