/*
 * Gives a simulation script access to engine methods by name, through one table that pairs an
 * operation with a parameter signature and a lambda. CheckEngineCall looks up the name and matches
 * the JSON arguments against the signature; RunEngineCall then runs the lambda, which indexes and
 * converts those arguments without testing them again. A call must therefore pass the check with
 * the same name and arguments before it is run. Checking, running and listing read the same table,
 * so a new entry reaches all three.
 */
#include "sim/engine_calls.h"

#include <algorithm>
#include <functional>
#include <map>

#include "app/app_settings.h"
#include "engine/records.h"

namespace lumivane::sim {
namespace {

using Json = nlohmann::ordered_json;
using Args = nlohmann::json;

// Parameter kinds: 's' string, 'i' whole number, 'b' boolean, 'o' object,
// 't' break type, 'h' hour 0–23.
struct CallSpec {
  // One letter per argument in order, so the length is also the exact argument count: "ssb" takes
  // two strings and a boolean, "" takes nothing.
  std::string params;
  std::function<Json(engine::HealthService&, const Args&)> run;
};

bool IsBreakType(const Args& v) {
  // The type test comes first because get<std::string>() throws on a value that is not a string.
  return v.is_string() && std::find(engine::kAllBreakTypes.begin(), engine::kAllBreakTypes.end(),
                                    v.get<std::string>()) != engine::kAllBreakTypes.end();
}

// Accepts 3 and 3.0 but not 3.5. The bound of 1e9 is tested before the cast, since converting a
// double outside long long's range is undefined, and it also keeps the value within int for Int()
// below.
bool IsWhole(const Args& v) {
  if (!v.is_number()) return false;
  const double d = v.get<double>();
  return d >= -1e9 && d <= 1e9 && d == static_cast<double>(static_cast<long long>(d));
}

std::string Str(const Args& a, size_t i) { return a[i].get<std::string>(); }
// Goes through double so that 3.0, which IsWhole admits, reads as 3.
int Int(const Args& a, size_t i) { return static_cast<int>(a[i].get<double>()); }

const std::map<std::string, CallSpec>& Calls() {
  using S = engine::HealthService;
  // Built on the first call and kept until the process ends, so no destructor runs at exit and
  // references into it stay valid.
  static const auto* calls = new std::map<std::string, CallSpec>{
      {"GetHealthStatus", {"", [](S& s, const Args&) { return engine::ToJson(s.GetStatus()); }}},
      {"GetHealthInsights",
       {"", [](S& s, const Args&) { return engine::ToJson(s.GetHealthInsights()); }}},
      {"GetRecentHealthHistory",
       {"i",
        [](S& s, const Args& a) { return engine::ToJson(s.GetRecentHealthHistory(Int(a, 0))); }}},
      {"GetAnalyticsTrends",
       {"i", [](S& s, const Args& a) { return engine::ToJson(s.GetAnalyticsTrends(Int(a, 0))); }}},
      {"GetBehavioralVector",
       {"", [](S& s, const Args&) { return engine::ToJson(s.GetBehavioralVector()); }}},
      {"GetUserProfile",
       {"",
        [](S& s, const Args&) {
          const model::Profile p = s.Profile();
          return Json{{"displayName", p.DisplayName},
                      {"ageGroup", p.AgeGroup},
                      {"profession", p.Profession},
                      {"workStartHour", p.WorkStartHour},
                      {"workEndHour", p.WorkEndHour}};
        }}},
      {"SetUserProfile",
       {"sss",
        [](S& s, const Args& a) {
          s.SetProfile(Str(a, 0), Str(a, 1), Str(a, 2));
          return Json(nullptr);
        }}},
      {"SetWorkHours",
       {"hh",
        [](S& s, const Args& a) {
          s.SetWorkHours(Int(a, 0), Int(a, 1));
          return Json(nullptr);
        }}},
      {"SetDNDMode",
       {"s",
        [](S& s, const Args& a) {
          s.SetDNDMode(Str(a, 0));
          return Json(nullptr);
        }}},
      {"UpdateSettings",
       {"o",
        [](S& s, const Args& a) {
          const app::AppSettings want = app::AppSettingsFromJson(a[0]).value_or(app::AppSettings{});
          s.SetModuleSettings(want.SittingEnabled, want.EyeEnabled, want.StressEnabled,
                              want.WaterEnabled);
          s.SetMorningEnabled(want.MorningEnabled);
          // An empty language falls back to "vi-VN", as Runner::Setup does for the start line's
          // settings.
          s.SetLanguage(want.Language.empty() ? "vi-VN" : want.Language);
          return Json(nullptr);
        }}},
      {"MarkBreakTaken",
       {"t",
        [](S& s, const Args& a) {
          s.MarkBreakTaken(Str(a, 0));
          return Json(nullptr);
        }}},
      {"MarkBreakTakenFromDashboard",
       {"t",
        [](S& s, const Args& a) {
          s.MarkBreakTaken(Str(a, 0));
          return Json(nullptr);
        }}},
      {"MarkBreakIgnored",
       {"t",
        [](S& s, const Args& a) {
          s.MarkBreakIgnored(Str(a, 0));
          return Json(nullptr);
        }}},
      {"MarkSittingAndEyeTakenFromDashboard",
       {"",
        [](S& s, const Args&) {
          s.MarkBreakTaken(engine::kBreakSitting);
          s.MarkBreakTaken(engine::kBreakEye);
          return Json(nullptr);
        }}},
      {"DismissAlert",
       {"",
        [](S& s, const Args&) {
          // A copy of the status, so both marks below use the same break type whatever the first
          // one does to the pending alert. With nothing pending the call does nothing.
          const engine::HealthStatus st = s.GetStatus();
          if (st.PendingAlert) {
            s.MarkBreakIgnored(st.PendingAlert->Type);
            s.MarkBreakTaken(st.PendingAlert->Type);
          }
          return Json(nullptr);
        }}},
      {"SubmitAppFeedback",
       {"ssb",
        [](S& s, const Args& a) {
          s.SubmitAppFeedback(Str(a, 0), Str(a, 1), a[2].get<bool>());
          return Json(nullptr);
        }}},
      {"SubmitMorningIntervention",
       {"ssb",
        [](S& s, const Args& a) {
          s.SubmitMorningIntervention(Str(a, 0), Str(a, 1), a[2].get<bool>());
          return Json(nullptr);
        }}},
      {"DebugTimeSkip",
       {"i",
        [](S& s, const Args& a) {
          // Whole minutes, and the 'i' kind lets the number be negative: [-30] sets an offset of
          // minus half an hour.
          s.SetDebugTimeOffset(std::chrono::minutes(Int(a, 0)));
          return Json(nullptr);
        }}},
      {"DebugGetStatus", {"", [](S& s, const Args&) { return s.DebugStatus(); }}},
      {"DebugGetMorningState", {"", [](S& s, const Args&) { return s.DebugGetMorningState(); }}},
      {"DebugGetMorningHistory",
       {"", [](S& s, const Args&) { return s.DebugMorningHistory(7).value_or(Json::array()); }}},
      {"DebugResetMorningState",
       {"",
        [](S& s, const Args&) {
          s.DebugResetMorningState();
          return Json(nullptr);
        }}},
      {"DebugJumpToMorningWindow",
       {"",
        [](S& s, const Args&) {
          s.DebugJumpToMorningWindow();
          return Json(nullptr);
        }}},
      {"DebugFinalizeAppSession",
       {"",
        [](S& s, const Args&) {
          // An empty result becomes null, which the simulator does not print.
          auto q = s.DebugFinalizeAppSession();
          return q ? engine::ToJson(*q) : Json(nullptr);
        }}},
      {"DebugSimulateAppCollection",
       {"ssiii",
        [](S& s, const Args& a) {
          auto q =
              s.DebugSimulateAppCollection(Str(a, 0), Str(a, 1), Int(a, 2), Int(a, 3), Int(a, 4));
          return q ? engine::ToJson(*q) : Json(nullptr);
        }}},
  };
  return *calls;
}

}  // namespace

// Returns the first problem found, testing in the order name, array, count, then kinds from left
// to right. Example: SetWorkHours with [8, 24] passes the count and fails at i = 1 with
// "SetWorkHours: argument 2 must be an hour from 0 to 23".
Status CheckEngineCall(const std::string& op, const nlohmann::json& args) {
  auto it = Calls().find(op);
  if (it == Calls().end()) return Error{"unknown operation " + nlohmann::json(op).dump()};
  if (!args.is_array()) return Error{op + ": args must be a JSON array"};
  const std::string& params = it->second.params;
  if (args.size() != params.size())
    return Error{op + ": takes " + std::to_string(params.size()) + " argument(s), got " +
                 std::to_string(args.size())};
  for (size_t i = 0; i < params.size(); ++i) {
    const Args& v = args[i];
    const std::string where = op + ": argument " + std::to_string(i + 1);
    switch (params[i]) {
      case 's':
        if (!v.is_string()) return Error{where + " must be a string"};
        break;
      case 'b':
        if (!v.is_boolean()) return Error{where + " must be true or false"};
        break;
      case 'i':
        if (!IsWhole(v)) return Error{where + " must be a whole number"};
        break;
      case 'h':
        // IsWhole goes first because get<double>() throws on a value that is not a number.
        if (!IsWhole(v) || v.get<double>() < 0 || v.get<double>() > 23)
          return Error{where + " must be an hour from 0 to 23"};
        break;
      case 't':
        if (!IsBreakType(v))
          return Error{where + " must be \"sitting\", \"eye\", \"stress\" or \"water\""};
        break;
      case 'o': {
        if (!v.is_object()) return Error{where + " must be an object"};
        // A trial parse whose result is dropped; the UpdateSettings lambda parses the object again
        // when the call runs.
        if (auto parsed = app::AppSettingsFromJson(v); !parsed)
          return Error{where + ": " + parsed.error().message};
        break;
      }
    }
  }
  return Ok();
}

nlohmann::ordered_json RunEngineCall(engine::HealthService& svc, const std::string& op,
                                     const nlohmann::json& args) {
  // at() throws std::out_of_range for an unknown name, which the earlier check rules out.
  return Calls().at(op).run(svc, args);
}

std::vector<std::string> EngineCallNames() {
  std::vector<std::string> names;
  for (const auto& [name, spec] : Calls()) names.push_back(name);
  return names;
}

}  // namespace lumivane::sim
