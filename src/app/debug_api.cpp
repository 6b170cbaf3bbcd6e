/*
 * Builds the table entries that let the dashboard drive a running application by hand: shift the
 * engine's clock, simulate activity, preview morning prompts and start break cards.
 * AddDebugOperations fills one map through three helpers, whose lambdas hold a pointer to the App,
 * so the App must outlive the table. A call is checked by rejectDebugCall, through the Plain
 * wrapper or inside the lambda itself, then acts on the health service or the flows. A missing
 * prompt or a failed history read is logged and answered with null or an empty array instead of an
 * error.
 */
#include "app/debug_api.h"

#include "app/app.h"
#include "app/op_args.h"
#include "common/json_text.h"
#include "common/log.h"

namespace lumivane::app {
namespace {

using Json = nlohmann::ordered_json;

// The answer of the object-returning operations while the gate is closed; a real status carries
// the same key with the value true.
Json Disabled() { return Json{{"debugEnabled", false}}; }

// Going through JSON wraps the text in double quotes and escapes quotes and line breaks, so a
// title stays on one log line.
std::string Quoted(const std::string& s) { return ToJsonText(nlohmann::json(s)); }

// Shows a preview prompt, or says that none could be built.
void Preview(App& app, const std::optional<engine::MorningInterventionPayload>& prompt) {
  if (prompt) app.flows().previewMorningIntervention(*prompt);
}

}  // namespace

// Asked on each call, not when the table is built, so the operations stay registered while the
// backend is off.
bool rejectDebugCall(const App& app, const std::string& op) {
  if (app.isDebugBackendEnabled()) return false;
  Logf("[DEBUG] blocked %s because LUMIVANE_DEBUG is not enabled", op.c_str());
  return true;
}

engine::BreakAlert DebugBreakAlert(const engine::BreakType& type, int duration_sec) {
  engine::BreakAlert a;
  a.Type = type;
  a.RiskLevel = "medium";
  // Milliseconds since the epoch tell one alert's key from the next; two alerts built within the
  // same millisecond share a key.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now().time_since_epoch())
          .count();
  a.MessageKey = "debug_" + std::to_string(ms);
  a.Action = "break";
  a.DurationSec = duration_sec;
  return a;
}

namespace {

using DebugOps = std::map<std::string, DebugOperation>;

// An operation that returns nothing: refused ones just return.
DebugOperation Plain(App* a, const char* name, DebugOperation fn) {
  // The name and the function are copied into the closure, which lives on in the table after this
  // call has returned.
  return [a, op = std::string(name), fn](const nlohmann::json& args) -> Result<Json> {
    // The gate comes before the arguments are read, so a refused call with malformed arguments
    // still answers null, not an error.
    if (rejectDebugCall(*a, op)) return Json(nullptr);
    return fn(args);
  };
}

// The engine's clock and tick, its status, and the application sessions.
void AddEngineOperations(App* a, DebugOps& ops) {
  auto plain = [a](const char* name, DebugOperation fn) { return Plain(a, name, std::move(fn)); };
  ops["DebugTimeSkip"] = plain("DebugTimeSkip", [a](const nlohmann::json& args) -> Result<Json> {
    auto minutes = IntArg(args, 0, "minutes");
    // Returning here leaves the current offset untouched when the argument is bad.
    if (!minutes) return minutes.error();
    // Absolute: the offset becomes this many minutes, whatever it was.
    a->healthService().SetDebugTimeOffset(std::chrono::minutes(*minutes));
    a->EmitStatus();
    Logf("[DEBUG] Time offset set to +%d minutes", *minutes);
    return Json(nullptr);
  });
  ops["DebugSetTickSpeed"] =
      plain("DebugSetTickSpeed", [a](const nlohmann::json& args) -> Result<Json> {
        auto speed = IntArg(args, 0, "speed");
        if (!speed) return speed.error();
        a->healthService().SetTickSpeed(*speed);
        Logf("[DEBUG] Tick speed set to %dx", *speed);
        return Json(nullptr);
      });
  // Not wrapped in Plain, because a refused call must answer with an object rather than null.
  ops["DebugGetStatus"] = [a](const nlohmann::json&) -> Result<Json> {
    if (rejectDebugCall(*a, "DebugGetStatus")) return Disabled();
    Json j = a->healthService().DebugStatus();
    // These two keys are added on top of the health service's own; debugEnabled can be a constant
    // because a refused call has already returned.
    j["notificationsEnabled"] = a->notificationsAllowed();
    j["debugEnabled"] = true;
    return j;
  };
  ops["DebugFinalizeAppSession"] =
      plain("DebugFinalizeAppSession", [a](const nlohmann::json&) -> Result<Json> {
        // The result is empty when closing the session raises no question; then only the status
        // goes out and no notifier is tried.
        auto question = a->healthService().DebugFinalizeAppSession();
        a->EmitStatus();
        if (question) a->flows().tryShowAppFeedbackNotifier(*question);
        return Json(nullptr);
      });
  ops["DebugSimulateAppCollection"] =
      plain("DebugSimulateAppCollection", [a](const nlohmann::json& args) -> Result<Json> {
        auto process = StringArg(args, 0, "processName");
        auto category = StringArg(args, 1, "category");
        auto keys = IntArg(args, 2, "keysPerMin");
        auto clicks = IntArg(args, 3, "clicksPerMin");
        auto minutes = IntArg(args, 4, "minutes");
        // Checked in position order, so the first bad argument is the one reported, and nothing is
        // simulated until all five are valid.
        if (!process) return process.error();
        if (!category) return category.error();
        if (!keys) return keys.error();
        if (!clicks) return clicks.error();
        if (!minutes) return minutes.error();
        auto question = a->healthService().DebugSimulateAppCollection(*process, *category, *keys,
                                                                      *clicks, *minutes);
        a->EmitStatus();
        if (question) a->flows().tryShowAppFeedbackNotifier(*question);
        return Json(nullptr);
      });
}

// Morning prompts: previews of each kind and scenario, and the stored state.
void AddMorningOperations(App* a, DebugOps& ops) {
  auto plain = [a](const char* name, DebugOperation fn) { return Plain(a, name, std::move(fn)); };
  ops["DebugTriggerMorningIntervention"] =
      plain("DebugTriggerMorningIntervention", [a](const nlohmann::json&) -> Result<Json> {
        auto p = a->healthService().DebugBuildMorningPayloadForScenario("", "gentle_reentry");
        if (!p) {
          Log("[DEBUG] DebugTriggerMorningIntervention: payload nil");
          return Json(nullptr);
        }
        Logf("[DEBUG] Preview morning intervention: type=%s title=%s", p->InterventionType.c_str(),
             Quoted(p->Title).c_str());
        Preview(*a, p);
        return Json(nullptr);
      });
  ops["DebugTriggerMorningInterventionOfType"] = plain(
      "DebugTriggerMorningInterventionOfType", [a](const nlohmann::json& args) -> Result<Json> {
        auto type = StringArg(args, 0, "type");
        if (!type) return type.error();
        // The mood is fixed here, as in the operation above; the Scenario variant below takes it
        // from the caller.
        auto p = a->healthService().DebugBuildMorningPayloadForScenario(*type, "gentle_reentry");
        if (!p) {
          Logf("[DEBUG] DebugTriggerMorningInterventionOfType(%s): payload nil", type->c_str());
          return Json(nullptr);
        }
        Logf("[DEBUG] Preview morning type=%s title=%s", p->InterventionType.c_str(),
             Quoted(p->Title).c_str());
        Preview(*a, p);
        return Json(nullptr);
      });
  ops["DebugTriggerMorningInterventionScenario"] = plain(
      "DebugTriggerMorningInterventionScenario", [a](const nlohmann::json& args) -> Result<Json> {
        auto type = StringArg(args, 0, "type");
        auto mood = StringArg(args, 1, "mood");
        if (!type) return type.error();
        if (!mood) return mood.error();
        auto p = a->healthService().DebugBuildMorningPayloadForScenario(*type, *mood);
        if (!p) {
          Logf("[DEBUG] DebugTriggerMorningInterventionScenario(%s,%s): payload nil", type->c_str(),
               mood->c_str());
          return Json(nullptr);
        }
        // Type and mood are read from the built payload, not from the arguments, so the log shows
        // what is about to be previewed.
        Logf("[DEBUG] Preview morning type=%s mood=%s title=%s", p->InterventionType.c_str(),
             p->Mood.c_str(), Quoted(p->Title).c_str());
        Preview(*a, p);
        return Json(nullptr);
      });
  ops["DebugJumpToMorningWindow"] =
      plain("DebugJumpToMorningWindow", [a](const nlohmann::json&) -> Result<Json> {
        a->healthService().DebugJumpToMorningWindow();
        a->EmitStatus();
        Log("[DEBUG] Jumped to morning window (dry-run setup), morning state reset");
        return Json(nullptr);
      });
  ops["DebugResetMorningState"] =
      plain("DebugResetMorningState", [a](const nlohmann::json&) -> Result<Json> {
        a->healthService().DebugResetMorningState();
        a->EmitStatus();
        Log("[DEBUG] Morning state reset");
        return Json(nullptr);
      });
  ops["DebugGetMorningState"] = [a](const nlohmann::json&) -> Result<Json> {
    if (rejectDebugCall(*a, "DebugGetMorningState")) return Disabled();
    return a->healthService().DebugGetMorningState();
  };
  ops["DebugGetMorningHistory"] = [a](const nlohmann::json&) -> Result<Json> {
    // Refusal, a failed read and an empty history all give an empty array, so the caller can
    // always iterate; the log tells them apart.
    if (rejectDebugCall(*a, "DebugGetMorningHistory")) return Json::array();
    auto history = a->healthService().DebugMorningHistory(7);
    if (!history) {
      Logf("[DEBUG] DebugGetMorningHistory: %s", history.error().message.c_str());
      return Json::array();
    }
    return *history;
  };
}

// Break cards on demand: the whole alert flow, or only the countdown.
void AddBreakCardOperations(App* a, DebugOps& ops) {
  // Written without Plain so that the call is logged ahead of the gate; a malformed argument is
  // therefore an error even with the backend off.
  ops["DebugTriggerBreakAlert"] = [a](const nlohmann::json& args) -> Result<Json> {
    auto type = StringArg(args, 0, "breakType");
    if (!type) return type.error();
    Logf("[DEBUG] DebugTriggerBreakAlert called: %s notifAllowed=%s", type->c_str(),
         a->notificationsAllowed() ? "true" : "false");
    if (rejectDebugCall(*a, "DebugTriggerBreakAlert")) return Json(nullptr);
    // Seconds by type: 60 for sitting, 15 for stress, 20 for any other string, since the type is
    // not checked against a list here.
    const int duration = *type == engine::kBreakSitting  ? 60
                         : *type == engine::kBreakStress ? 15
                                                         : 20;
    engine::BreakAlert alert = DebugBreakAlert(*type, duration);
    // The alert is captured by copy, so the task does not depend on this call's locals.
    a->runAsync("break_alert_flow", [a, alert] { a->flows().runBreakAlertFlow(alert); });
    return Json(nullptr);
  };
  ops["DebugTriggerBreakCountdown"] =
      Plain(a, "DebugTriggerBreakCountdown", [a](const nlohmann::json& args) -> Result<Json> {
        auto type = StringArg(args, 0, "breakType");
        if (!type) return type.error();
        // Copies the string out of the local result, which is gone once this operation returns.
        a->runAsync("debug_countdown",
                    [a, type = *type] { a->flows().DebugTriggerBreakCountdown(type); });
        return Json(nullptr);
      });
}

}  // namespace

// Entries are assigned by name: one already in the map under the same name is replaced, the others
// stay.
void AddDebugOperations(App& app, std::map<std::string, DebugOperation>& ops) {
  AddEngineOperations(&app, ops);
  AddMorningOperations(&app, ops);
  AddBreakCardOperations(&app, ops);
}

}  // namespace lumivane::app
