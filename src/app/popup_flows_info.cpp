// The informational card (the engine's mode changes, profile and work-hour
// updates, the hidden-window notice) and the test card the dashboard asks
// for. Both take the one informational slot and show once per session key.

#include "app/app.h"
#include "app/popup_flows.h"
#include "common/log.h"

namespace lumivane::app {

using std::chrono::seconds;

// Drops the card silently when notifications are off, a fullscreen app is active, the session is
// refused or the slot is taken. The key holds placement, title and message, so the same text at
// another placement counts as a different card.
void PopupFlows::tryShowInfoNotifierWithPlacement(const std::string& title,
                                                  const std::string& message,
                                                  const std::string& placement) {
  if (!app_.notificationsAllowed() || app_.healthService().IsFullscreenActive()) return;
  const std::string key =
      StrFormat("info:%s:%s:%s", placement.c_str(), title.c_str(), message.c_str());
  if (!sessions_.Begin(key, seconds(45))) return;
  InfoSlot slot = TryTakeInfoSlot();
  // The session was opened before the slot was tried, so it has to be closed here.
  if (!slot) {
    sessions_.End(key, false);
    Logf("skip info notifier while busy: %s", title.c_str());
    return;
  }
  const std::string language = app_.language();
  const bool sound = app_.soundAllowed();
  const bool started =
      app_.runAsync("info_notifier", [this, slot, key, title, message, placement, language, sound] {
        bool shown = false;
        // The port is read when the task runs, not when it is queued. With no port, or when Info
        // fails, shown stays false and the single End below covers both cases.
        if (PopupPort* port = Port()) {
          auto st = port->Info(title, message, language, sound, placement);
          if (!st) Logf("notifyModeChange failed: %s", st.error().message.c_str());
          shown = st.has_value();
        }
        sessions_.End(key, shown);
      });
  if (!started) sessions_.End(key, false);
}

// The returned status covers only the checks and the start of the task. A card that fails later,
// inside the task, is not reported to the caller; the session then ends with false.
Status PopupFlows::tryShowTestNotifier(const std::string& kind) {
  if (!app_.notificationsAllowed()) return Error{"thông báo hệ thống đang tắt"};
  if (app_.healthService().IsFullscreenActive()) return Error{"đang fullscreen"};
  const std::string key = "test:" + kind;
  // A repeat of a kind whose session is refused returns Ok without starting another card.
  if (!sessions_.Begin(key, seconds(15))) return Ok();
  InfoSlot slot = TryTakeInfoSlot();
  if (!slot) {
    sessions_.End(key, false);
    return Error{"notifier busy"};
  }
  const bool sound = app_.soundAllowed();
  const bool started = app_.runAsync("test_notifier", [this, slot, key, kind, sound] {
    bool shown = false;
    if (PopupPort* port = Port()) {
      auto st = port->Test(kind, sound);
      if (!st)
        Logf("TriggerTestNotification(%s) failed: %s", kind.c_str(), st.error().message.c_str());
      shown = st.has_value();
    }
    sessions_.End(key, shown);
  });
  // The task that would have ended the session never ran, so it is ended here.
  if (!started) {
    sessions_.End(key, false);
    return Error{"notifier task could not start"};
  }
  return Ok();
}

}  // namespace lumivane::app
