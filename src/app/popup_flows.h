#pragma once

// The application's popup flows: the break-alert flow with its countdown,
// information and test cards, the application-category question, the morning
// prompt, the success check, and the dashboard operations that mark breaks.
// Every flow runs on a background task; waits end only by their timeouts.
// The success check waits for its time on the flows' timer, without a
// thread; shutdown drops the checks not yet due. Each flow has its own
// popup_flows_*.cpp.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/flow_seams.h"
#include "app/notify_sessions.h"
#include "app/popup_port.h"
#include "common/concurrency.h"
#include "common/tasks.h"
#include "engine/records.h"
#include "model/records.h"

namespace lumivane::app {

class App;

struct FlowTimings {
  SteadyClock::duration ack_wait = std::chrono::seconds(15);
  int attempts = 3;
  SteadyClock::duration retry_pause = std::chrono::seconds(2);
  SteadyClock::duration answer_wait = std::chrono::seconds(120);
  SteadyClock::duration countdown_extra = std::chrono::seconds(60);
  SteadyClock::duration countdown_min = std::chrono::seconds(120);
  SteadyClock::duration success_delay = std::chrono::minutes(5);
  SteadyClock::duration success_ready_wait = std::chrono::seconds(5);
  SteadyClock::duration success_answer_wait = std::chrono::seconds(90);
};

class PopupFlows {
 public:
  // clock measures how long a card stayed (for rewards); the waits run on
  // real time scaled by timings.
  PopupFlows(App& app, const Clock& clock, FlowTimings timings = {});
  ~PopupFlows();

  // The popup path; null while no notifier daemon runs. Not owned.
  void SetPort(PopupPort* port);
  void SetSelector(VariantSelector* selector);
  void SetRecommendationLog(RecommendationLog* log);
  void SetPhonePush(PhonePush* phone);

  void runBreakAlertFlow(engine::BreakAlert alert);
  void tryShowInfoNotifierWithPlacement(const std::string& title, const std::string& message,
                                        const std::string& placement);
  Status tryShowTestNotifier(const std::string& kind);
  void tryShowAppFeedbackNotifier(const model::AppFeedbackRequest& question);
  void tryShowMorningInterventionNotifier(const engine::MorningInterventionPayload& prompt,
                                          const engine::HealthStatus& status);

  // Morning prompts the dashboard shows inline.
  bool shouldPresentMorningInterventionAsPopupAfter(
      const engine::MorningInterventionPayload* prompt, bool shown_inline_now,
      Duration since_window_hidden, int work_minutes);
  void clearMorningPromptInlineOnly(const std::string& prompt_id);

  void scheduleSuccessCheck(const engine::BreakType& type, const std::string& event_id);

  // Dashboard operations.
  void MarkBreakTaken(const engine::BreakType& type);
  void MarkBreakTakenFromDashboard(const engine::BreakType& type);
  void MarkSittingAndEyeTakenFromDashboard();
  void MarkBreakIgnored(const engine::BreakType& type);
  void DismissAlert();

  // Debug backend (popup_flows_debug.cpp). A morning prompt shown without
  // waiting for or recording its answer; skipped while another
  // informational card is up.
  void previewMorningIntervention(const engine::MorningInterventionPayload& prompt);
  // Only the countdown card (60 s for sitting, 20 s otherwise), no sound;
  // waits for its end and records nothing. Blocks: run it on a task.
  void DebugTriggerBreakCountdown(const engine::BreakType& type);

  // Drops the success checks not yet due; later flows still run to
  // completion.
  void Shutdown();

 private:
  using HandlePtr = std::shared_ptr<PopupHandle>;
  using Start = std::function<Result<HandlePtr>()>;

  PopupPort* Port() const;
  // A collaborator pointer read under the lock its setter takes.
  template <typename T>
  T* Read(T* const& field) const {
    std::lock_guard lock(mu_);
    return field;
  }
  Result<HandlePtr> awaitNotifierDelivery(const std::string& type, const std::string& phase,
                                          const Start& start);

  // The break-alert flow's stages (popup_flows_break_alert.cpp): each ends
  // the flow with an outcome or hands on to the next, and ApplyAlertOutcome
  // alone tells the engine how the alert ended.
  enum class AlertOutcome;
  struct AlertRun;
  void ApplyAlertOutcome(const engine::BreakAlert& alert, AlertOutcome outcome);
  AlertOutcome RunAlertStages(AlertRun& run);
  void ChooseAlertWording(AlertRun& run);
  bool HandAlertToPhone(AlertRun& run);
  Result<HandlePtr> DeliverAlertCard(const AlertRun& run);
  void OpenRecommendation(AlertRun& run);
  // None when the user accepted the alert.
  std::optional<AlertOutcome> JudgeAlertAnswer(AlertRun& run, PopupHandle& card);
  AlertOutcome RunCountdown(const AlertRun& run);

  // Runs on a task once its dedupe key `key` has been taken; gives it back.
  void showSuccessCheckPopup(const engine::BreakType& type, const std::string& event_id,
                             const std::string& key);
  void RewardArm(const std::optional<VariantSelector::Arm>& arm, const engine::BreakType& type,
                 double reward, double cross);
  // Takes the informational-card slot without waiting; null when another
  // card holds it. The slot is free again when the last copy of the lease
  // goes, so a task that never starts cannot keep it.
  using InfoSlot = std::shared_ptr<void>;
  InfoSlot TryTakeInfoSlot();

  App& app_;
  const Clock& clock_;
  const FlowTimings timings_;
  NotifySessions sessions_;

  mutable std::mutex mu_;
  PopupPort* port_ = nullptr;
  VariantSelector* selector_ = nullptr;
  RecommendationLog* recommendations_ = nullptr;
  PhonePush* phone_ = nullptr;

  std::map<engine::BreakType, std::unique_ptr<std::mutex>> notifyMuByType_;
  std::atomic<bool> infoBusy_{false};

  std::mutex morningMu_;
  std::map<std::string, int> morningInlineOnly_;

  Signal shutdown_;
  // Delayed jobs (the success checks); declared last, so it is shut down
  // before anything its jobs use goes.
  TimerQueue timers_;
};

}  // namespace lumivane::app
