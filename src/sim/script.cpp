/*
 * Turns JSON lines into a Script of typed steps, or into one error that names the line, so a
 * caller gets a whole script or none. ParseScript wraps the object on a line in Fields, sends the
 * first non-blank line to ParseStart and the later ones to the parser for their kind. Fields notes
 * which keys were asked for, so a parser must ask for every key it supports before it calls
 * FirstError, or a valid key is reported as unknown. An empty string from a parser means success.
 */
#include "sim/script.h"

#include <set>

#include "common/json_text.h"
#include "sim/engine_calls.h"

namespace lumivane::sim {
namespace {

using Json = nlohmann::json;

constexpr size_t kMaxLineBytes = 64 * 1024;
constexpr int kMaxDepth = 16;
// At 30 simulated seconds a tick, one line can cover about 347 days (30,000,000 s).
constexpr int kMaxTicksPerLine = 1'000'000;
// 366 days, 31,622,400 s, which fits a 32-bit int.
constexpr int kMaxSleepSeconds = 366 * 24 * 3600;
constexpr size_t kMaxTextBytes = 256;

// Reads fields off one line's object, remembering which were used, and
// keeps the first error.
class Fields {
 public:
  // Keeps a reference, so the object must outlive the reader.
  explicit Fields(const Json& obj) : obj_(obj) {}

  // Does not mark the key as used, so ParseScript can probe for kinds without hiding an unexpected
  // field.
  bool Has(const char* key) const { return obj_.contains(key); }

  // An absent key and a bad value both give nullopt; the bad one also leaves an error for
  // FirstError to return. 20.0 counts as 20.
  std::optional<int> Int(const char* key, long long min, long long max) {
    used_.insert(key);
    if (!obj_.contains(key)) return std::nullopt;
    const Json& v = obj_[key];
    // The range first: converting a double beyond long long is undefined.
    const bool ok = v.is_number() && v.get<double>() >= static_cast<double>(min) &&
                    v.get<double>() <= static_cast<double>(max) &&
                    v.get<double>() == static_cast<double>(static_cast<long long>(v.get<double>()));
    if (!ok) {
      Fail(std::string(key) + " must be a whole number from " + std::to_string(min) + " to " +
           std::to_string(max));
      return std::nullopt;
    }
    return static_cast<int>(v.get<double>());
  }
  std::optional<std::string> Text(const char* key) {
    used_.insert(key);
    if (!obj_.contains(key)) return std::nullopt;
    const Json& v = obj_[key];
    // The limit counts bytes, not characters, so non-ASCII text reaches it sooner.
    if (!v.is_string() || v.get<std::string>().size() > kMaxTextBytes) {
      Fail(std::string(key) + " must be a text of at most " + std::to_string(kMaxTextBytes) +
           " bytes");
      return std::nullopt;
    }
    return v.get<std::string>();
  }
  std::optional<bool> Bool(const char* key) {
    used_.insert(key);
    if (!obj_.contains(key)) return std::nullopt;
    if (!obj_[key].is_boolean()) {
      Fail(std::string(key) + " must be true or false");
      return std::nullopt;
    }
    return obj_[key].get<bool>();
  }
  const Json* Raw(const char* key) {
    used_.insert(key);
    return obj_.contains(key) ? &obj_[key] : nullptr;
  }

  void Fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }
  // The first error, or the first field nobody asked for.
  std::string FirstError() const {
    // A recorded error wins over an unknown field.
    if (!error_.empty()) return error_;
    for (const auto& [key, value] : obj_.items())
      if (!used_.count(key)) return "unknown field " + Json(key).dump();
    return "";
  }

 private:
  const Json& obj_;
  std::set<std::string> used_;
  std::string error_;
};

// The early returns for nested values come before f's own error, so a line with a bad tz and a bad
// profile reports the profile.
std::string ParseStart(Fields& f, StartStep& s) {
  if (auto v = f.Text("start")) s.start = *v;
  if (auto v = f.Text("tz")) s.tz = *v;
  if (const Json* p = f.Raw("profile")) {
    if (!p->is_object()) return "profile must be an object";
    // A reader of its own, so an unknown key inside profile is caught too and the message gets the
    // "profile: " prefix.
    Fields pf(*p);
    s.display_name = pf.Text("displayName");
    s.age_group = pf.Text("ageGroup");
    s.profession = pf.Text("profession");
    if (auto e = pf.FirstError(); !e.empty()) return "profile: " + e;
  }
  if (const Json* w = f.Raw("workHours")) {
    // Stricter than Fields::Int: the value must be a JSON integer, so 8.0 is refused.
    auto hour = [](const Json& v) {
      return v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 23;
    };
    if (!w->is_array() || w->size() != 2 || !hour((*w)[0]) || !hour((*w)[1]))
      return "workHours must be two hours from 0 to 23, like [8, 17]";
    s.work_hours = std::make_pair((*w)[0].get<int>(), (*w)[1].get<int>());
  }
  if (const Json* st = f.Raw("settings")) {
    if (!st->is_object()) return "settings must be an object";
    auto parsed = app::AppSettingsFromJson(*st);
    if (!parsed) return "settings: " + parsed.error().message;
    s.settings = *parsed;
  }
  s.learning = f.Bool("learning");
  s.classifier = f.Bool("classifier").value_or(true);
  if (const Json* seed = f.Raw("seed")) {
    // The parser stores integers without a minus sign as unsigned, so -1 and 7.0 both fail here.
    if (!seed->is_number_unsigned()) return "seed must be a whole number of at least 0";
    s.seed = seed->get<uint64_t>();
  }
  return f.FirstError();
}

std::string ParseTicks(Fields& f, TicksStep& t) {
  // Zero is allowed: such a line changes the tracker's state without a tick.
  if (auto n = f.Int("ticks", 0, kMaxTicksPerLine)) t.ticks = *n;
  if (const Json* idle = f.Raw("idle")) {
    if (idle->is_string() && idle->get<std::string>() == "away") {
      t.idle_away = true;
    } else if (auto v = f.Int("idle", 0, 10'000'000)) {
      t.idle = *v;
    } else {
      f.Fail("idle must be a whole number of seconds or \"away\"");
    }
  }
  t.app = f.Text("app");
  t.title = f.Text("title");
  t.category = f.Text("category");
  t.fullscreen = f.Bool("fullscreen");
  t.keys_per_min = f.Int("keysPerMin", 0, 100'000);
  t.clicks_per_min = f.Int("clicksPerMin", 0, 100'000);
  return f.FirstError();
}

std::string ParseAnswer(Fields& f, AnswerStep& a) {
  // A value that is not text has already recorded its error here, and Fail below keeps that first
  // message.
  a.answer = f.Text("answer").value_or("");
  if (a.answer != "taken" && a.answer != "ignored" && a.answer != "snoozed")
    f.Fail("answer must be \"taken\", \"ignored\" or \"snoozed\"");
  a.after_seconds = f.Int("afterSeconds", 0, 24 * 3600).value_or(0);
  return f.FirstError();
}

std::string ParseCall(Fields& f, CallStep& c) {
  c.op = f.Text("call").value_or("");
  if (const Json* args = f.Raw("args")) c.args = *args;
  if (auto e = f.FirstError(); !e.empty()) return e;
  if (auto st = CheckEngineCall(c.op, c.args); !st) return st.error().message;
  return "";
}

}  // namespace

Result<Script> ParseScript(std::istream& in) {
  Script script;
  bool started = false;
  std::string text;
  int line = 0;
  auto fail = [&](const std::string& why) {
    return Error{"line " + std::to_string(line) + ": " + why};
  };
  while (std::getline(in, text)) {
    ++line;
    if (text.size() > kMaxLineBytes) return fail("line longer than 64 KiB");
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Measured on the raw text, before the parser builds the nested values.
    if (!JsonDepthWithin(text, kMaxDepth)) return fail("JSON nested too deeply");
    Json obj = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (obj.is_discarded()) return fail("not valid JSON");
    if (!obj.is_object()) return fail("each line must be a JSON object");
    Fields f(obj);
    if (!started) {
      if (!f.Has("start")) return fail("the first line must have \"start\"");
      script.start_line = line;
      if (auto e = ParseStart(f, script.start); !e.empty()) return fail(e);
      started = true;
      continue;
    }
    // "start" is listed so that a second start line gets its own message instead of the one for a
    // missing step. The order here is the order in the message: {"sleep": 5, "ticks": 2} reports
    // "ticks" and "sleep".
    const char* kinds[] = {"start", "ticks", "sleep", "answer", "call"};
    std::vector<std::string> present;
    for (const char* k : kinds)
      if (f.Has(k)) present.push_back(k);
    if (present.empty())
      return fail("a step needs one of \"ticks\", \"sleep\", \"answer\" or \"call\"");
    if (present.size() > 1)
      return fail("one step per line (found \"" + present[0] + "\" and \"" + present[1] + "\")");
    Step step;
    step.line = line;
    std::string err;
    if (present[0] == "start") {
      err = "\"start\" belongs on the first line only";
    } else if (present[0] == "ticks") {
      TicksStep t;
      err = ParseTicks(f, t);
      step.what = t;
    } else if (present[0] == "sleep") {
      SleepStep sl;
      auto sec = f.Int("sleep", 1, kMaxSleepSeconds);
      err = f.FirstError();
      if (sec) sl.seconds = *sec;
      step.what = sl;
    } else if (present[0] == "answer") {
      AnswerStep a;
      err = ParseAnswer(f, a);
      step.what = a;
    } else {
      CallStep c;
      err = ParseCall(f, c);
      step.what = c;
    }
    if (!err.empty()) return fail(err);
    script.steps.push_back(std::move(step));
  }
  // getline stops at the end of input and on a read failure alike; bad() tells them apart.
  if (in.bad()) return Error{"read the script: input error"};
  if (!started)
    return Error{"line " + std::to_string(line) +
                 ": the script is empty (the first line must have \"start\")"};
  return script;
}

}  // namespace lumivane::sim
