// The popup flows' common parts: the collaborators, the informational-card
// slot, delivery with retries, rewards, and the dashboard's break marks.
// Each flow lives in its own popup_flows_*.cpp.

#include "app/popup_flows.h"

#include "app/app.h"
#include "common/log.h"

namespace lumivane::app {

using std::chrono::duration_cast;

namespace {

// Holds the steps that the popup flows share: starting a notifier until one acknowledges,
// rewarding the selector's arms, and applying dashboard break marks. The collaborators are plain
// pointers set under mu_, and code here fetches them through Read. Marks go to the health service
// first and the status is emitted after them, so what is sent out already reflects the change.
std::string OtherKind(const engine::BreakType& type) {
  if (type == engine::kBreakEye) return engine::kBreakSitting;
  if (type == engine::kBreakSitting) return engine::kBreakEye;
  return "";
}

// "15s", or "50ms" below a second.
std::string FormatSeconds(SteadyClock::duration d) {
  const auto ms = duration_cast<std::chrono::milliseconds>(d).count();
  // Only whole seconds get the short form: 15000 ms gives "15s", but 1500 ms gives "1500ms".
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

}  // namespace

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

PopupPort* PopupFlows::Port() const { return Read(port_); }

// The destructor calls this too, so both steps must tolerate being run a second time after an
// explicit call.
void PopupFlows::Shutdown() {
  shutdown_.Close();
  timers_.Shutdown();
}

// The atomic exchange lets one caller win, and the others get null at once instead of waiting. The
// slot's deleter frees no memory; it only clears infoBusy_ on this object, so a slot must not
// outlive the PopupFlows it came from.
PopupFlows::InfoSlot PopupFlows::TryTakeInfoSlot() {
  bool expected = false;
  if (!infoBusy_.compare_exchange_strong(expected, true)) return nullptr;
  return InfoSlot(this, [](PopupFlows* self) { self->infoBusy_ = false; });
}

// --- delivery ------------------------------------------------------------------

Result<PopupFlows::HandlePtr> PopupFlows::awaitNotifierDelivery(const std::string& type,
                                                                const std::string& phase,
                                                                const Start& start) {
  // Only a missing acknowledgement is retried; an error from start is returned at once. With three
  // attempts there are two pauses, as none follows the last. A silent notifier is killed before
  // the next starts, so that two do not run side by side.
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
  // Fetched once, so the null test and both calls use the same selector even if SetSelector runs
  // meanwhile.
  VariantSelector* selector = Read(selector_);
  if (!selector) return;
  selector->Update(arm->id, reward);
  const std::string target = OtherKind(type);
  if (cross != 0 && !target.empty()) selector->CrossReward(arm->id, target, cross);
}

// --- dashboard operations -------------------------------------------------------------

void PopupFlows::MarkBreakTaken(const engine::BreakType& type) {
  app_.healthService().MarkBreakTaken(type);
  app_.EmitStatus();
}

void PopupFlows::MarkBreakTakenFromDashboard(const engine::BreakType& type) {
  // Read before the break is marked, so the success check follows the event that was current when
  // the user clicked.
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
  // Two breaks are marked, but only the sitting one gets a success check.
  scheduleSuccessCheck(engine::kBreakSitting, id);
}

void PopupFlows::MarkBreakIgnored(const engine::BreakType& type) {
  app_.healthService().MarkBreakIgnored(type);
}

void PopupFlows::DismissAlert() {
  auto& engine = app_.healthService();
  const engine::HealthStatus status = engine.GetStatus();
  // Both marks use the type from the status fetched above. With no alert pending, the engine is
  // left alone and only the status is emitted.
  if (status.PendingAlert) {
    engine.MarkBreakIgnored(status.PendingAlert->Type);
    engine.MarkBreakTaken(status.PendingAlert->Type);
  }
  app_.EmitStatus();
}

}  // namespace lumivane::app
