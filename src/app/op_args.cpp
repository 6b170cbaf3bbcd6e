/*
 * Checks the JSON arguments of a dashboard call before its handler runs, and reads single
 * arguments out of the array. CheckOperationArguments finds the operation in a fixed table, has
 * CheckKinds compare types and count, and passes a few operations on to checks of their values.
 * Those value checks index the array and take string references without testing again, so they may
 * run only after CheckKinds has succeeded. A failure comes back as an Error whose text describes
 * the bad argument.
 */
#include "app/op_args.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include "app/app_settings.h"
#include "common/json_text.h"
#include "common/strings.h"
#include "common/utf8.h"
#include "engine/break_type.h"

namespace lumivane::app {

Result<std::string> StringArg(const nlohmann::json& args, size_t i, const char* name) {
  // The order of the tests matters: the const operator[] of nlohmann::json does not check bounds,
  // so the index must be compared with the size before args[i] is touched.
  if (!args.is_array() || i >= args.size() || !args[i].is_string())
    return Error{std::string("argument ") + name + " must be a string"};
  return args[i].get<std::string>();
}

// Reads the value as a double, so 5 and 5.0 both give 5. For 5.5 the cast to long long gives 5,
// which differs from 5.5, and the argument is refused. The limit of 1e9 also keeps the final cast
// within a 32-bit int.
Result<int> IntArg(const nlohmann::json& args, size_t i, const char* name) {
  if (!args.is_array() || i >= args.size() || !args[i].is_number())
    return Error{std::string("argument ") + name + " must be a number"};
  const double v = args[i].get<double>();
  // The range first: converting a double beyond long long is undefined.
  if (v < -1e9 || v > 1e9 || v != static_cast<double>(static_cast<long long>(v)))
    return Error{std::string("argument ") + name + " must be a whole number"};
  return static_cast<int>(v);
}

namespace {

enum class Kind { kString, kInt, kBool, kObject };

// Arguments are matched by position; the name serves only the error messages.
struct Param {
  const char* name;
  Kind kind;
};

struct Signature {
  std::vector<Param> params;
  // Trailing parameters that may be left out.
  size_t optional = 0;
};

// Every operation of the dashboard, the status-bar menu and the debug
// backend, with the arguments its handler reads.
const std::map<std::string, Signature, std::less<>>& Signatures() {
  // Built on first use and never deleted, so it stays valid while other static objects are
  // destroyed at exit. The order of the parameters is the order in the JSON array. An entry of {}
  // takes no arguments, and the trailing 1 of TriggerTestNotification makes its single parameter
  // optional.
  static const auto* table = new std::map<std::string, Signature, std::less<>>{
      {"GetHealthStatus", {}},
      {"GetHealthInsights", {}},
      {"GetRecentHealthHistory", {{{"days", Kind::kInt}}}},
      {"GetAnalyticsTrends", {{{"days", Kind::kInt}}}},
      {"GetBehavioralVector", {}},
      {"GetSettings", {}},
      {"UpdateSettings", {{{"settings", Kind::kObject}}}},
      {"GetUserProfile", {}},
      {"SetUserProfile",
       {{{"displayName", Kind::kString},
         {"ageGroup", Kind::kString},
         {"profession", Kind::kString}}}},
      {"SetWorkHours", {{{"startHour", Kind::kInt}, {"endHour", Kind::kInt}}}},
      {"SetDNDMode", {{{"mode", Kind::kString}}}},
      {"RecordReminderAction", {{{"actionType", Kind::kString}, {"source", Kind::kString}}}},
      {"GetReminderActionLogs", {}},
      {"GetReminderGuide", {}},
      {"MarkBreakTaken", {{{"breakType", Kind::kString}}}},
      {"MarkBreakTakenFromDashboard", {{{"breakType", Kind::kString}}}},
      {"MarkBreakIgnored", {{{"breakType", Kind::kString}}}},
      {"MarkSittingAndEyeTakenFromDashboard", {}},
      {"DismissAlert", {}},
      {"TriggerTestNotification", {{{"kind", Kind::kString}}, 1}},
      {"CheckForUpdate", {}},
      {"InstallUpdate", {{{"url", Kind::kString}}}},
      {"CheckAnnouncement", {}},
      {"SubmitAppFeedback",
       {{{"processName", Kind::kString}, {"category", Kind::kString}, {"confirmed", Kind::kBool}}}},
      {"SubmitMorningIntervention",
       {{{"promptId", Kind::kString}, {"value", Kind::kString}, {"dismissed", Kind::kBool}}}},
      {"LinkFirebaseUID", {{{"idToken", Kind::kString}}}},
      {"GetSyncStatus", {}},
      {"DisableFirebaseSync", {}},
      {"StartPairing", {}},
      {"GetPairedDevices", {}},
      {"UnpairDevice", {{{"deviceId", Kind::kString}}}},
      {"DebugTimeSkip", {{{"minutes", Kind::kInt}}}},
      {"DebugSetTickSpeed", {{{"speed", Kind::kInt}}}},
      {"DebugGetStatus", {}},
      {"DebugFinalizeAppSession", {}},
      {"DebugSimulateAppCollection",
       {{{"processName", Kind::kString},
         {"category", Kind::kString},
         {"keysPerMin", Kind::kInt},
         {"clicksPerMin", Kind::kInt},
         {"minutes", Kind::kInt}}}},
      {"DebugTriggerMorningIntervention", {}},
      {"DebugTriggerMorningInterventionOfType", {{{"type", Kind::kString}}}},
      {"DebugTriggerMorningInterventionScenario",
       {{{"type", Kind::kString}, {"mood", Kind::kString}}}},
      {"DebugJumpToMorningWindow", {}},
      {"DebugResetMorningState", {}},
      {"DebugGetMorningState", {}},
      {"DebugGetMorningHistory", {}},
      {"DebugTriggerBreakAlert", {{{"breakType", Kind::kString}}}},
      {"DebugTriggerBreakCountdown", {{{"breakType", Kind::kString}}}},
  };
  return *table;
}

// The choices the dashboard offers; the empty text is "not chosen yet".
constexpr std::array<std::string_view, 6> kAgeGroups = {"",      "18_25", "26_35",
                                                        "36_45", "46_55", "56_plus"};
constexpr std::array<std::string_view, 7> kProfessions = {
    "", "developer", "office", "manager", "designer", "student", "other"};
// Unlike the two lists above, this one has no empty entry, because CheckSettings lets a blank
// language through itself.
constexpr std::array<std::string_view, 6> kLanguages = {"vi-VN", "en-US", "ja-JP",
                                                        "ko-KR", "zh-CN", "es-ES"};
// The application classifier's categories.
constexpr std::array<std::string_view, 8> kAppCategories = {
    "development", "design",        "master_data", "writing",
    "reading",     "communication", "meeting",     "other"};

template <size_t N>
bool OneOf(const std::array<std::string_view, N>& list, std::string_view value) {
  // The comparison is exact, so a value that differs only in case, such as en-us, does not match.
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Written as a JSON string, so quotation marks and control characters in the caller's value appear
// escaped in the message.
std::string Quoted(const std::string& s) { return ToJsonText(nlohmann::json(s)); }

Status CheckKinds(const std::string& op, const Signature& sig, const nlohmann::json& args) {
  if (!args.is_array()) return Error{"arguments must be a JSON array"};
  // Stops at the shorter of the two lists and leaves a wrong count to the test below. Types are
  // therefore reported first: SetWorkHours with the single argument "9" fails because startHour
  // must be a number, not because endHour is absent.
  for (size_t i = 0; i < sig.params.size() && i < args.size(); ++i) {
    const Param& p = sig.params[i];
    const nlohmann::json& a = args[i];
    switch (p.kind) {
      case Kind::kString:
        if (!a.is_string()) return Error{std::string("argument ") + p.name + " must be a string"};
        break;
      case Kind::kInt:
        // Going through IntArg also refuses fractions and numbers beyond 1e9 in size, not just
        // other JSON types.
        if (auto v = IntArg(args, i, p.name); !v) return v.error();
        break;
      case Kind::kBool:
        if (!a.is_boolean()) return Error{std::string("argument ") + p.name + " must be a boolean"};
        break;
      case Kind::kObject:
        if (!a.is_object()) return Error{std::string("argument ") + p.name + " must be an object"};
        break;
    }
  }
  const size_t most = sig.params.size();
  // For TriggerTestNotification most is 1 and least is 0, so two arguments give "takes 0 to 1
  // arguments, got 2". The singular is used only when exactly one is wanted.
  const size_t least = most - sig.optional;
  if (args.size() < least || args.size() > most) {
    const std::string want = least == most ? std::to_string(most)
                                           : std::to_string(least) + " to " + std::to_string(most);
    return Error{op + " takes " + want + (want == "1" ? " argument" : " arguments") + ", got " +
                 std::to_string(args.size())};
  }
  return Ok();
}

// Characters in valid UTF-8 text.
size_t CharCount(std::string_view utf8) {
  // Every UTF-8 character has one byte that is not a continuation byte (binary 10xxxxxx), so
  // counting those bytes counts characters. The bytes C3 A9, a single é, count as 1.
  return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// C0 controls, DEL and the C1 controls (U+0080–U+009F, "\xC2\x80"–"\xC2\x9F").
bool HasControlChar(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // The second byte decides: C2 85 is a control character, while C2 A0, the no-break space, is
    // allowed.
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Status CheckProfile(const nlohmann::json& args) {
  // White space around the name is not part of it (the page trims it).
  const std::string name = TrimSpace(args[0].get_ref<const std::string&>());
  const auto& age = args[1].get_ref<const std::string&>();
  const auto& job = args[2].get_ref<const std::string&>();
  // Validity comes first because the two checks after it read the bytes as well-formed UTF-8.
  if (!IsValidUtf8(name)) return Error{"the display name is not valid text"};
  if (HasControlChar(name)) return Error{"the display name must not contain control characters"};
  if (CharCount(name) > kMaxDisplayNameChars)
    return Error{"the display name must be at most " + std::to_string(kMaxDisplayNameChars) +
                 " characters"};
  if (!OneOf(kAgeGroups, age)) return Error{"unknown age group " + Quoted(age)};
  if (!OneOf(kProfessions, job)) return Error{"unknown profession " + Quoted(job)};
  return Ok();
}

Status CheckSettings(const nlohmann::json& args) {
  // The language is the only setting whose value is compared with a list here; a parsing error is
  // handed back unchanged.
  auto parsed = AppSettingsFromJson(args[0]);
  if (!parsed) return parsed.error();
  // Blank stands for the default language.
  const std::string language = TrimSpace(parsed->Language);
  if (!language.empty() && !OneOf(kLanguages, language))
    return Error{"unknown language " + Quoted(language)};
  return Ok();
}

Status CheckBreakType(const nlohmann::json& args) {
  const auto& type = args[0].get_ref<const std::string&>();
  // Per-type state is keyed by these names.
  if (std::find(engine::kAllBreakTypes.begin(), engine::kAllBreakTypes.end(), type) ==
      engine::kAllBreakTypes.end())
    return Error{"unknown break type " + Quoted(type)};
  return Ok();
}

Status CheckAppFeedback(const nlohmann::json& args) {
  // Index 1, since processName comes first in this operation's signature.
  const auto& category = args[1].get_ref<const std::string&>();
  if (!OneOf(kAppCategories, category)) return Error{"unknown category " + Quoted(category)};
  return Ok();
}

}  // namespace

Status CheckOperationArguments(const std::string& op, const nlohmann::json& args) {
  const auto& table = Signatures();
  const auto it = table.find(op);
  if (it == table.end()) return Ok();
  if (auto st = CheckKinds(op, it->second, args); !st) return st;
  // An operation not named from here on gets only the type and count checks, so a new value check
  // needs a branch here as well as a table entry.
  if (op == "SetUserProfile") return CheckProfile(args);
  if (op == "UpdateSettings") return CheckSettings(args);
  if (op == "SubmitAppFeedback") return CheckAppFeedback(args);
  if (op == "MarkBreakTaken" || op == "MarkBreakTakenFromDashboard" || op == "MarkBreakIgnored")
    return CheckBreakType(args);
  return Ok();
}

}  // namespace lumivane::app
