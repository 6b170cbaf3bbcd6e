// The application-category question: "is this app really <category>?".
// The answer goes to the engine's classifier; "other" is never asked.

#include "app/app.h"
#include "app/popup_flows.h"
#include "common/log.h"

namespace lumivane::app {

using std::chrono::seconds;

// Cheap refusals come first, then the dedupe session, then the card slot, and a task does the
// waiting. Once Begin succeeds, each way out must call End for the key: true only after an answer
// was submitted, false otherwise.
void PopupFlows::tryShowAppFeedbackNotifier(const model::AppFeedbackRequest& q) {
  if (q.ProcessName.empty() || !app_.notificationsAllowed() ||
      app_.healthService().IsFullscreenActive() || q.SuggestedCategory == "other")
    return;
  const std::string key =
      StrFormat("app_feedback:%s:%s", q.ProcessName.c_str(), q.SuggestedCategory.c_str());
  if (!sessions_.Begin(key, seconds(120))) return;
  InfoSlot slot = TryTakeInfoSlot();
  if (!slot) {
    sessions_.End(key, false);
    return;
  }
  const std::string language = app_.language();
  const bool sound = app_.soundAllowed();
  // The task's copy of the slot keeps other informational cards out until the answer is in.
  const bool started =
      app_.runAsync("app_feedback_notifier", [this, slot, key, q, language, sound] {
        PopupPort* port = Port();
        if (!port) {
          sessions_.End(key, false);
          return;
        }
        auto answer = port->AppFeedback(q.DisplayName, q.SuggestedLabel, language, sound);
        if (!answer) {
          Logf("notifyAppFeedback failed: %s", answer.error().message.c_str());
          sessions_.End(key, false);
          return;
        }
        const bool confirmed = *answer;
        // A "no" replaces the suggestion: "browser" answered no is submitted as ("other", false),
        // answered yes as ("browser", true).
        app_.healthService().SubmitAppFeedback(
            q.ProcessName, confirmed ? q.SuggestedCategory : "other", confirmed);
        app_.EmitStatus();
        sessions_.End(key, true);
      });
  if (!started) sessions_.End(key, false);
}

}  // namespace lumivane::app
