// The break-alert flow: the alert card, then (for every kind but water) the
// countdown card. Each stage ends the flow with an outcome or hands on to the
// next; ApplyAlertOutcome is the one place that tells the engine how the
// alert ended.

#include <algorithm>

#include "app/app.h"
#include "app/flow_cleanup.h"
#include "app/popup_flows.h"
#include "common/log.h"
#include "notifier/popup_texts.h"

namespace lumivane::app {

using std::chrono::seconds;

// How an alert ended, as the engine is told.
enum class PopupFlows::AlertOutcome {
  kUnseen,       // never reached the user: nothing is counted against them
  kUnseenQuiet,  // another flow of the type runs: as kUnseen, no status sent
  kPhoneTookIt,  // a paired phone shows the reminder: no longer pending
  kIgnored,      // the alert was dismissed, or not answered in time
  kSnoozed,      // the countdown was skipped, or not finished in time
  kTaken,        // water accepted, or the countdown completed
};

// One run of the flow: the alert (with the chosen variant), what shows it,
// and its recommendation record.
struct PopupFlows::AlertRun {
  engine::BreakAlert alert;
  PopupPort* port = nullptr;
  std::string language;
  bool sound = false;
  CardText text;
  std::optional<VariantSelector::Arm> arm;
  RecommendationLog* log = nullptr;
  std::string rec_id;
  bool delivered = false;  // the reminder reached the user (card or phone)

  void RecordAction(const char* action, const char* value) const {
    if (log && !rec_id.empty()) log->AddRecommendationAction(rec_id, action, value);
  }
};

namespace {

// What the wording shown earns from an answer, and the share the other
// kind's wording (eye and sitting) gets in the same context.
struct Reward {
  double own;
  double cross;
};

constexpr Reward kWaterAccepted{1.0, 0};
constexpr Reward kCountdownSkipped{0.2, 0.05};
constexpr Reward kCountdownCompleted{1.0, 0.25};

// A dismissed alert: at once is a clear "not now", after most of the answer
// wait a mild one, in between neutral. The other kind's wording gets a
// quarter of it.
constexpr auto kDismissedAtOnce = seconds(4);
constexpr double kDismissedAtOnceReward = -0.8;
constexpr auto kDismissedLate = seconds(85);
constexpr double kDismissedLateReward = -0.2;
constexpr double kDismissedCrossShare = 0.25;

Reward DismissReward(Duration stayed) {
  double own = 0;
  if (stayed < kDismissedAtOnce)
    own = kDismissedAtOnceReward;
  else if (stayed >= kDismissedLate)
    own = kDismissedLateReward;
  return {own, own * kDismissedCrossShare};
}

// How long the same alert (type, message, duration) stays deduplicated.
constexpr auto kAlertSession = seconds(120);

}  // namespace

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
    ApplyAlertOutcome(alert, AlertOutcome::kUnseen);
    return;
  }
  if (!type_mu || locked) {
    Logf("[DEBUG] runBreakAlertFlow: BLOCKED — mutex locked for %s", type.c_str());
    engine.SetNotifierBusy(type, false);
    ApplyAlertOutcome(alert, AlertOutcome::kUnseenQuiet);
    return;
  }

  const std::string key =
      StrFormat("break:%s:%s:%d", type.c_str(), alert.MessageKey.c_str(), alert.DurationSec);
  AlertRun run;
  run.alert = std::move(alert);
  bool session_open = false;
  // The session ends and the type is free again only after the engine has
  // been told the outcome.
  FlowCleanup cleanup([&] {
    if (session_open) sessions_.End(key, run.delivered);
    engine.SetNotifierBusy(type, false);
    type_mu->unlock();
  });
  if (!sessions_.Begin(key, kAlertSession)) {
    ApplyAlertOutcome(run.alert, AlertOutcome::kUnseen);
    return;
  }
  session_open = true;

  const AlertOutcome outcome = RunAlertStages(run);
  ApplyAlertOutcome(run.alert, outcome);
  if (outcome == AlertOutcome::kTaken && type == engine::kBreakWater && run.port)
    run.port->WaterReward(run.language, run.sound);
}

void PopupFlows::ApplyAlertOutcome(const engine::BreakAlert& alert, AlertOutcome outcome) {
  auto& engine = app_.healthService();
  const engine::BreakType& type = alert.Type;
  switch (outcome) {
    case AlertOutcome::kUnseenQuiet:
      engine.ClearUnseenAlert(alert);
      return;
    case AlertOutcome::kUnseen:
      engine.ClearUnseenAlert(alert);
      break;
    case AlertOutcome::kPhoneTookIt:
      engine.ClearPendingAlert(type);
      break;
    case AlertOutcome::kIgnored:
      engine.MarkBreakIgnored(type);
      engine.ClearPendingAlert(type);
      break;
    case AlertOutcome::kSnoozed:
      engine.MarkBreakSnoozed(type);
      engine.ClearPendingAlert(type);
      break;
    case AlertOutcome::kTaken:
      engine.MarkBreakTaken(type);
      break;
  }
  app_.EmitStatus();
}

PopupFlows::AlertOutcome PopupFlows::RunAlertStages(AlertRun& run) {
  run.port = Port();
  run.language = app_.language();
  run.sound = app_.soundAllowed();
  ChooseAlertWording(run);
  if (HandAlertToPhone(run)) return AlertOutcome::kPhoneTookIt;

  auto card = DeliverAlertCard(run);
  if (!card) return AlertOutcome::kUnseen;
  if (auto ended = JudgeAlertAnswer(run, **card)) return *ended;

  if (run.alert.Type == engine::kBreakWater) {
    RewardArm(run.arm, run.alert.Type, kWaterAccepted.own, kWaterAccepted.cross);
    return AlertOutcome::kTaken;
  }
  return RunCountdown(run);
}

// --- stage 1: the wording --------------------------------------------------------

void PopupFlows::ChooseAlertWording(AlertRun& run) {
  // A selected variant, or the default texts.
  if (!run.port) {
    // No helper to show a card: a paired phone still gets the words, in the
    // user's language.
    const notifier::CardTexts t =
        notifier::buildBreakText(run.alert, "alert", run.language, clock_.Now());
    run.text = {t.title, t.body};
    return;
  }
  run.text = run.port->BreakText(run.alert, "alert", run.language);
  const std::string pool = run.port->PoolKey(run.alert);
  const int variants = run.port->PoolSize(pool, run.language);
  VariantSelector* selector = Read(selector_);
  if (!selector || variants <= 0) return;

  auto& engine = app_.healthService();
  const engine::HealthStatus status = engine.GetStatus();
  VariantSelector::Context ctx;
  ctx.now = clock_.Now();
  ctx.app_category = status.AppCategory;
  ctx.work_hours = status.TotalWorkMinutes / 60;
  ctx.deep_work = status.DeepWork;
  ctx.interruption_tolerance = engine.GetBehavioralVector().InterruptionTolerance;
  auto chosen = selector->Select(pool, variants, ctx);
  if (!chosen) return;
  CardText formatted = run.port->FormatVariant(pool, chosen->index, run.language,
                                               run.alert.DurationSec, run.alert.Steps);
  if (formatted.title.empty()) return;
  run.text = formatted;
  run.arm = chosen;
  run.alert.VariantID = chosen->id;
  engine.SetPendingAlertVariant(run.alert, chosen->id);
}

// --- stage 2: delivery -------------------------------------------------------------

bool PopupFlows::HandAlertToPhone(AlertRun& run) {
  // A paired phone may take the reminder alone.
  PhonePush* phone = Read(phone_);
  if (!phone || !phone->TrySendBreak(run.alert, run.text.title, run.text.body)) return false;
  run.delivered = true;
  return true;
}

Result<PopupFlows::HandlePtr> PopupFlows::DeliverAlertCard(const AlertRun& run) {
  const engine::BreakType& type = run.alert.Type;
  auto handle = awaitNotifierDelivery(type, "alert", [&]() -> Result<HandlePtr> {
    if (!run.port) return Error{"no notifier daemon"};
    return type == engine::kBreakWater
               ? run.port->WaterAlert(run.alert, run.text, run.language, run.sound)
               : run.port->BreakAlert(run.alert, run.text, run.language, run.sound);
  });
  if (!handle) {
    Logf("[notify] alert delivery failed (%s): %s — clearing without penalty", type.c_str(),
         handle.error().message.c_str());
  }
  return handle;
}

void PopupFlows::OpenRecommendation(AlertRun& run) {
  run.log = Read(recommendations_);
  if (!run.log) return;
  const engine::BreakAlert& a = run.alert;
  const bool steps = a.Steps >= 1;
  auto id = run.log->CreateRecommendation(StrFormat("%s:%s", a.Type.c_str(), a.RiskLevel.c_str()),
                                          a.Action, steps ? "steps" : "seconds",
                                          steps ? a.Steps : a.DurationSec);
  if (id) run.rec_id = *id;
}

// --- stage 3: the answer to the alert ------------------------------------------------

std::optional<PopupFlows::AlertOutcome> PopupFlows::JudgeAlertAnswer(AlertRun& run,
                                                                     PopupHandle& card) {
  const engine::BreakType& type = run.alert.Type;
  run.delivered = true;
  OpenRecommendation(run);
  const TimePoint shown = clock_.Now();

  auto outcome = card.WaitExit(timings_.answer_wait);
  if (outcome && !outcome->answered()) {
    // The helper went away with the card open: there is no answer to count.
    Logf("[notify] alert delivery failed (%s): %s — clearing without penalty", type.c_str(),
         "the popup helper closed without an answer");
    return AlertOutcome::kUnseen;
  }
  if (!outcome) {
    Logf("[notify] break notifier timeout: WPF không phản hồi (%s)", type.c_str());
    // Withdraw the card so it cannot be accepted after counting as ignored.
    card.Kill();
    return AlertOutcome::kIgnored;
  }
  if (outcome->code != 0) {
    run.RecordAction("ignore", "alert");
    const Reward reward = DismissReward(clock_.Now() - shown);
    RewardArm(run.arm, type, reward.own, reward.cross);
    return AlertOutcome::kIgnored;
  }
  run.RecordAction("accept", "alert");
  return std::nullopt;
}

// --- stage 4: the countdown ---------------------------------------------------------

PopupFlows::AlertOutcome PopupFlows::RunCountdown(const AlertRun& run) {
  const engine::BreakAlert& alert = run.alert;
  const engine::BreakType& type = alert.Type;
  const CardText text =
      run.port ? run.port->BreakText(alert, "countdown", run.language) : CardText{};
  auto countdown = awaitNotifierDelivery(type, "countdown", [&]() -> Result<HandlePtr> {
    if (!run.port) return Error{"no notifier daemon"};
    return run.port->BreakScreen(type, alert.DurationSec, text, run.language, run.sound);
  });
  if (!countdown) {
    // The countdown never reached the user: nothing is counted against them.
    Logf("[notify] countdown delivery failed (%s): %s", type.c_str(),
         countdown.error().message.c_str());
    return AlertOutcome::kUnseen;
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
    return AlertOutcome::kSnoozed;
  }
  if (!result->answered()) {
    // The countdown card went away without the user: nothing to count.
    Logf("[notify] countdown delivery failed (%s): %s", type.c_str(),
         "no answer from the popup helper");
    return AlertOutcome::kUnseen;
  }
  Logf("[notify] countdown result (%s) exitCode=%d", type.c_str(), result->code);
  if (result->code != 0) {
    run.RecordAction("skip", "countdown");
    RewardArm(run.arm, type, kCountdownSkipped.own, kCountdownSkipped.cross);
    return AlertOutcome::kSnoozed;
  }
  run.RecordAction("complete", "countdown");
  RewardArm(run.arm, type, kCountdownCompleted.own, kCountdownCompleted.cross);
  return AlertOutcome::kTaken;
}

}  // namespace lumivane::app
