#include "app/popup_flows.h"

#include <algorithm>

#include "app/app.h"
#include "common/log.h"
#include "common/time_util.h"

namespace lumivane::app {

using std::chrono::duration_cast;
using std::chrono::seconds;

namespace {

std::string OtherKind(const engine::BreakType& type) {
  if (type == engine::kBreakEye) return engine::kBreakSitting;
  if (type == engine::kBreakSitting) return engine::kBreakEye;
  return "";
}

// "15s", or "50ms" below a second.
std::string FormatSeconds(SteadyClock::duration d) {
  const auto ms = duration_cast<std::chrono::milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

// Releases a break type's mutex at the end of a flow, after its session has
// ended and its busy mark is cleared.
class FlowCleanup {
 public:
  FlowCleanup(std::function<void()> fn) : fn_(std::move(fn)) {}  // NOLINT
  ~FlowCleanup() { fn_(); }

 private:
  std::function<void()> fn_;
};

}  // namespace

SuccessCheckText successCheckText(const std::string& type, const std::string& language) {
  struct Texts {
    const char *eye, *water, *sitting, *other, *subtitle, *yes, *no;
  };
  static const Texts kEn{"Did you actually look away?",
                         "Did you actually drink water?",
                         "Did you actually stand up?",
                         "Did you actually take a break?",
                         "Your answer helps Lumivane learn your real habits.",
                         "Yes, I did",
                         "Not really"};
  static const Texts kVi{"Bạn có thực sự nhìn xa không?",
                         "Bạn có thực sự uống nước không?",
                         "Bạn có thực sự đứng dậy không?",
                         "Bạn có thực sự nghỉ ngơi không?",
                         "Trả lời giúp Lumivane học đúng thói quen thực tế của bạn.",
                         "Có, đã làm",
                         "Thật ra chưa"};
  static const Texts kEs{"¿De verdad miraste a lo lejos?",
                         "¿De verdad bebiste agua?",
                         "¿De verdad te levantaste?",
                         "¿De verdad tomaste un descanso?",
                         "Tu respuesta ayuda a Lumivane a conocer tus hábitos reales.",
                         "Sí, lo hice",
                         "En realidad no"};
  static const Texts kZh{"你真的看向远处了吗？",
                         "你真的喝水了吗？",
                         "你真的站起来了吗？",
                         "你真的休息了吗？",
                         "你的回答能帮助 Lumivane 了解你的真实习惯。",
                         "是的，做了",
                         "其实没有"};
  static const Texts kJa{"本当に遠くを見ましたか？",
                         "本当に水を飲みましたか？",
                         "本当に立ち上がりましたか？",
                         "本当に休憩しましたか？",
                         "回答は Lumivane があなたの実際の習慣を学ぶのに役立ちます。",
                         "はい、しました",
                         "実はまだです"};
  static const Texts kKo{"정말 먼 곳을 바라보셨나요?",
                         "정말 물을 마셨나요?",
                         "정말 일어나셨나요?",
                         "정말 휴식을 취하셨나요?",
                         "답변은 Lumivane이 실제 습관을 배우는 데 도움이 됩니다.",
                         "네, 했어요",
                         "사실 아니에요"};
  const Texts* t = &kVi;
  if (language == "en" || language == "en-US")
    t = &kEn;
  else if (language == "es" || language == "es-ES")
    t = &kEs;
  else if (language == "zh" || language == "zh-CN")
    t = &kZh;
  else if (language == "ja" || language == "ja-JP")
    t = &kJa;
  else if (language == "ko" || language == "ko-KR")
    t = &kKo;
  const char* q = type == engine::kBreakEye       ? t->eye
                  : type == engine::kBreakWater   ? t->water
                  : type == engine::kBreakSitting ? t->sitting
                                                  : t->other;
  return {q, t->subtitle, t->yes, t->no};
}

PopupFlows::PopupFlows(App& app, const Clock& clock, FlowTimings timings)
    : app_(app), clock_(clock), timings_(timings), sessions_(clock) {
  for (const auto& type : engine::kAllBreakTypes)
    notifyMuByType_[type] = std::make_unique<std::mutex>();
}

PopupFlows::~PopupFlows() { Shutdown(); }

void PopupFlows::SetPort(PopupPort* port) {
  std::lock_guard lock(mu_);
  port_ = port;
}
void PopupFlows::SetSelector(VariantSelector* selector) {
  std::lock_guard lock(mu_);
  selector_ = selector;
}
void PopupFlows::SetRecommendationLog(RecommendationLog* log) {
  std::lock_guard lock(mu_);
  recommendations_ = log;
}
void PopupFlows::SetPhonePush(PhonePush* phone) {
  std::lock_guard lock(mu_);
  phone_ = phone;
}

PopupPort* PopupFlows::Port() const {
  std::lock_guard lock(mu_);
  return port_;
}

void PopupFlows::Shutdown() { shutdown_.Close(); }

PopupFlows::InfoSlot PopupFlows::TryTakeInfoSlot() {
  bool expected = false;
  if (!infoBusy_.compare_exchange_strong(expected, true)) return nullptr;
  return InfoSlot(this, [](PopupFlows* self) { self->infoBusy_ = false; });
}

// --- delivery ------------------------------------------------------------------

Result<PopupFlows::HandlePtr> PopupFlows::awaitNotifierDelivery(const std::string& type,
                                                                const std::string& phase,
                                                                const Start& start) {
  for (int attempt = 1; attempt <= timings_.attempts; ++attempt) {
    auto handle = start();
    if (!handle) return handle.error();
    if ((*handle)->WaitReady(timings_.ack_wait)) return *handle;
    (*handle)->Kill();
    if (attempt < timings_.attempts) {
      Logf("[notify] %s/%s ack timeout (attempt %d/%d) — retrying", type.c_str(), phase.c_str(),
           attempt, timings_.attempts);
      shutdown_.WaitFor(timings_.retry_pause);
    }
  }
  return Error{StrFormat("notifier delivery failed: no ack within %s after %d attempts",
                         FormatSeconds(timings_.ack_wait).c_str(), timings_.attempts)};
}

void PopupFlows::RewardArm(const std::optional<VariantSelector::Arm>& arm,
                           const engine::BreakType& type, double reward, double cross) {
  if (!arm) return;
  VariantSelector* selector;
  {
    std::lock_guard lock(mu_);
    selector = selector_;
  }
  if (!selector) return;
  selector->Update(arm->id, reward);
  const std::string target = OtherKind(type);
  if (cross != 0 && !target.empty()) selector->CrossReward(arm->id, target, cross);
}

// --- the break-alert flow -------------------------------------------------------

void PopupFlows::runBreakAlertFlow(engine::BreakAlert alert) {
  auto& engine = app_.healthService();
  const engine::BreakType type = alert.Type;
  auto mu_it = notifyMuByType_.find(type);
  std::mutex* type_mu = mu_it == notifyMuByType_.end() ? nullptr : mu_it->second.get();
  const bool allowed = app_.notificationsAllowed();
  const bool locked = type_mu && !type_mu->try_lock();
  Logf("[DEBUG] runBreakAlertFlow: type=%s notifAllowed=%s muLocked=%s", type.c_str(),
       allowed ? "true" : "false", locked ? "true" : "false");

  if (!allowed) {
    if (type_mu && !locked) type_mu->unlock();
    Log("[DEBUG] runBreakAlertFlow: BLOCKED — notifications disabled");
    engine.SetNotifierBusy(type, false);
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }
  if (!type_mu || locked) {
    Logf("[DEBUG] runBreakAlertFlow: BLOCKED — mutex locked for %s", type.c_str());
    engine.SetNotifierBusy(type, false);
    engine.ClearUnseenAlert(alert);
    return;
  }

  const std::string key =
      StrFormat("break:%s:%s:%d", type.c_str(), alert.MessageKey.c_str(), alert.DurationSec);
  bool session_open = false;
  bool delivered = false;
  FlowCleanup cleanup([&] {
    if (session_open) sessions_.End(key, delivered);
    engine.SetNotifierBusy(type, false);
    type_mu->unlock();
  });

  if (!sessions_.Begin(key, seconds(120))) {
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }
  session_open = true;

  PopupPort* port = Port();
  const std::string language = app_.language();
  const bool sound = app_.soundAllowed();

  // Wording: a selected variant, or the default texts.
  CardText text;
  std::optional<VariantSelector::Arm> arm;
  if (port) {
    text = port->BreakText(alert, "alert", language);
    const std::string pool = port->PoolKey(alert);
    const int variants = port->PoolSize(pool, language);
    VariantSelector* selector;
    {
      std::lock_guard lock(mu_);
      selector = selector_;
    }
    if (selector && variants > 0) {
      const engine::HealthStatus status = engine.GetStatus();
      VariantSelector::Context ctx;
      ctx.now = clock_.Now();
      ctx.app_category = status.AppCategory;
      ctx.work_hours = status.TotalWorkMinutes / 60;
      ctx.deep_work = status.DeepWork;
      ctx.interruption_tolerance = engine.GetBehavioralVector().InterruptionTolerance;
      if (auto chosen = selector->Select(pool, variants, ctx)) {
        CardText formatted =
            port->FormatVariant(pool, chosen->index, language, alert.DurationSec, alert.Steps);
        if (!formatted.title.empty()) {
          text = formatted;
          arm = chosen;
          alert.VariantID = chosen->id;
          engine.SetPendingAlertVariant(alert, chosen->id);
        }
      }
    }
  }

  // A paired phone may take the reminder alone.
  PhonePush* phone;
  {
    std::lock_guard lock(mu_);
    phone = phone_;
  }
  if (phone && phone->TrySendBreak(alert, text.title, text.body)) {
    delivered = true;
    engine.ClearPendingAlert(type);
    app_.EmitStatus();
    return;
  }

  // The alert card.
  auto handle = awaitNotifierDelivery(type, "alert", [&]() -> Result<HandlePtr> {
    if (!port) return Error{"no notifier daemon"};
    return type == engine::kBreakWater ? port->WaterAlert(alert, text, language, sound)
                                       : port->BreakAlert(alert, text, language, sound);
  });
  if (!handle) {
    Logf("[notify] alert delivery failed (%s): %s — clearing without penalty", type.c_str(),
         handle.error().message.c_str());
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }

  RecommendationLog* log;
  {
    std::lock_guard lock(mu_);
    log = recommendations_;
  }
  std::string rec_id;
  auto record_action = [&](const char* action, const char* value) {
    if (log && !rec_id.empty()) log->AddRecommendationAction(rec_id, action, value);
  };

  delivered = true;
  if (log) {
    const bool steps = alert.Steps >= 1;
    auto id = log->CreateRecommendation(StrFormat("%s:%s", type.c_str(), alert.RiskLevel.c_str()),
                                        alert.Action, steps ? "steps" : "seconds",
                                        steps ? alert.Steps : alert.DurationSec);
    if (id) rec_id = *id;
  }
  const TimePoint shown = clock_.Now();

  auto outcome = (*handle)->WaitExit(timings_.answer_wait);
  if (outcome && !outcome->answered()) {
    // The helper went away with the card open: there is no answer to count.
    Logf("[notify] alert delivery failed (%s): %s — clearing without penalty", type.c_str(),
         "the popup helper closed without an answer");
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }
  if (!outcome) {
    Logf("[notify] break notifier timeout: WPF không phản hồi (%s)", type.c_str());
    // Withdraw the card so it cannot be accepted after counting as ignored.
    (*handle)->Kill();
    engine.MarkBreakIgnored(type);
    engine.ClearPendingAlert(type);
    app_.EmitStatus();
    return;
  }
  if (outcome->code != 0) {
    record_action("ignore", "alert");
    const Duration stayed = clock_.Now() - shown;
    double reward = 0;
    if (stayed < seconds(4))
      reward = -0.8;
    else if (stayed >= seconds(85))
      reward = -0.2;
    RewardArm(arm, type, reward, reward / 4);
    engine.MarkBreakIgnored(type);
    engine.ClearPendingAlert(type);
    app_.EmitStatus();
    return;
  }
  record_action("accept", "alert");

  if (type == engine::kBreakWater) {
    RewardArm(arm, type, 1.0, 0);
    MarkBreakTaken(type);
    if (port) port->WaterReward(language, sound);
    return;
  }

  const CardText countdown_text = port ? port->BreakText(alert, "countdown", language) : CardText{};
  auto countdown = awaitNotifierDelivery(type, "countdown", [&]() -> Result<HandlePtr> {
    if (!port) return Error{"no notifier daemon"};
    return port->BreakScreen(type, alert.DurationSec, countdown_text, language, sound);
  });
  if (!countdown) {
    // The countdown never reached the user: nothing is counted against them.
    Logf("[notify] countdown delivery failed (%s): %s", type.c_str(),
         countdown.error().message.c_str());
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }
  Logf("[notify] countdown delivered (%s) duration=%ds — waiting for result", type.c_str(),
       alert.DurationSec);
  const auto wait =
      std::max(SteadyClock::duration(seconds(alert.DurationSec)) + timings_.countdown_extra,
               timings_.countdown_min);
  auto result = (*countdown)->WaitExit(wait);
  if (!result) {
    Logf("[notify] countdown notifier timeout (%s)", type.c_str());
    (*countdown)->Kill();
    engine.MarkBreakSnoozed(type);
    engine.ClearPendingAlert(type);
    app_.EmitStatus();
    return;
  }
  if (!result->answered()) {
    // The countdown card went away without the user: nothing to count.
    Logf("[notify] countdown delivery failed (%s): %s", type.c_str(),
         "no answer from the popup helper");
    engine.ClearUnseenAlert(alert);
    app_.EmitStatus();
    return;
  }
  Logf("[notify] countdown result (%s) exitCode=%d", type.c_str(), result->code);
  if (result->code != 0) {
    record_action("skip", "countdown");
    RewardArm(arm, type, 0.2, 0.05);
    engine.MarkBreakSnoozed(type);
    engine.ClearPendingAlert(type);
    app_.EmitStatus();
    return;
  }
  record_action("complete", "countdown");
  RewardArm(arm, type, 1.0, 0.25);
  MarkBreakTaken(type);
}

// --- informational cards ---------------------------------------------------------

void PopupFlows::tryShowInfoNotifierWithPlacement(const std::string& title,
                                                  const std::string& message,
                                                  const std::string& placement) {
  if (!app_.notificationsAllowed() || app_.healthService().IsFullscreenActive()) return;
  const std::string key =
      StrFormat("info:%s:%s:%s", placement.c_str(), title.c_str(), message.c_str());
  if (!sessions_.Begin(key, seconds(45))) return;
  InfoSlot slot = TryTakeInfoSlot();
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
        if (PopupPort* port = Port()) {
          auto st = port->Info(title, message, language, sound, placement);
          if (!st) Logf("notifyModeChange failed: %s", st.error().message.c_str());
          shown = st.has_value();
        }
        sessions_.End(key, shown);
      });
  if (!started) sessions_.End(key, false);
}

Status PopupFlows::tryShowTestNotifier(const std::string& kind) {
  if (!app_.notificationsAllowed()) return Error{"thông báo hệ thống đang tắt"};
  if (app_.healthService().IsFullscreenActive()) return Error{"đang fullscreen"};
  const std::string key = "test:" + kind;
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
  if (!started) {
    sessions_.End(key, false);
    return Error{"notifier task could not start"};
  }
  return Ok();
}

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
        app_.healthService().SubmitAppFeedback(
            q.ProcessName, confirmed ? q.SuggestedCategory : "other", confirmed);
        app_.EmitStatus();
        sessions_.End(key, true);
      });
  if (!started) sessions_.End(key, false);
}

bool PopupFlows::shouldPresentMorningInterventionAsPopupAfter(
    const engine::MorningInterventionPayload* prompt, bool shown_inline_now,
    Duration since_window_hidden, int work_minutes) {
  if (!prompt) return false;
  if (prompt->InterventionType != "tiny_start") return true;
  std::lock_guard lock(morningMu_);
  if (shown_inline_now) {
    morningInlineOnly_[prompt->PromptID] = work_minutes;
    return false;
  }
  auto it = morningInlineOnly_.find(prompt->PromptID);
  if (it == morningInlineOnly_.end()) return true;
  if (since_window_hidden < minutes(5) || work_minutes - it->second < 2) return false;
  morningInlineOnly_.erase(it);
  return true;
}

void PopupFlows::clearMorningPromptInlineOnly(const std::string& prompt_id) {
  std::lock_guard lock(morningMu_);
  morningInlineOnly_.erase(prompt_id);
}

void PopupFlows::tryShowMorningInterventionNotifier(const engine::MorningInterventionPayload& p,
                                                    const engine::HealthStatus& status) {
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
        if (auto st = app_.SubmitMorningAnswer(p.PromptID, answer->first, answer->second); !st)
          Logf("SubmitMorningIntervention: %s", st.error().message.c_str());
        app_.EmitStatus();
        sessions_.End(key, true);
      });
  if (!started) sessions_.End(key, false);
}

// --- success check ------------------------------------------------------------------

void PopupFlows::scheduleSuccessCheck(const engine::BreakType& type, const std::string& event_id) {
  app_.runAsync("success_check", [this, type, event_id] {
    if (shutdown_.WaitFor(timings_.success_delay)) return;  // the program is ending
    if (!app_.notificationsAllowed()) return;
    showSuccessCheckPopup(type, event_id);
  });
}

void PopupFlows::showSuccessCheckPopup(const engine::BreakType& type, const std::string& event_id) {
  const std::string key = "success_check:" + type;
  if (!sessions_.Begin(key, minutes(6))) {
    Logf("[success_check] dedupe skip (%s)", type.c_str());
    return;
  }
  bool delivered = false;
  FlowCleanup end([&] { sessions_.End(key, delivered); });
  const std::string language = app_.language();
  const SuccessCheckText text = successCheckText(type, language);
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

// --- dashboard operations -------------------------------------------------------------

void PopupFlows::MarkBreakTaken(const engine::BreakType& type) {
  app_.healthService().MarkBreakTaken(type);
  app_.EmitStatus();
}

void PopupFlows::MarkBreakTakenFromDashboard(const engine::BreakType& type) {
  const std::string id = app_.healthService().GetLastBreakResponseEventID(type);
  app_.healthService().MarkBreakTaken(type);
  app_.EmitStatus();
  scheduleSuccessCheck(type, id);
}

void PopupFlows::MarkSittingAndEyeTakenFromDashboard() {
  auto& engine = app_.healthService();
  const std::string id = engine.GetLastBreakResponseEventID(engine::kBreakSitting);
  engine.MarkBreakTaken(engine::kBreakSitting);
  engine.MarkBreakTaken(engine::kBreakEye);
  app_.EmitStatus();
  scheduleSuccessCheck(engine::kBreakSitting, id);
}

void PopupFlows::MarkBreakIgnored(const engine::BreakType& type) {
  app_.healthService().MarkBreakIgnored(type);
}

void PopupFlows::DismissAlert() {
  auto& engine = app_.healthService();
  const engine::HealthStatus status = engine.GetStatus();
  if (status.PendingAlert) {
    engine.MarkBreakIgnored(status.PendingAlert->Type);
    engine.MarkBreakTaken(status.PendingAlert->Type);
  }
  app_.EmitStatus();
}

}  // namespace lumivane::app
