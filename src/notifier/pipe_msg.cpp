#include "notifier/pipe_msg.h"

#include <sys/random.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string_view>

#include "common/json_text.h"
#include "notifier/line_framing.h"

namespace lumivane::link {
namespace {

using Json = nlohmann::ordered_json;

// Calls fn(key, member) for every field in wire order.
template <typename Msg, typename Fn>
void ForEachField(Msg& m, Fn&& fn) {
  fn("id", m.id);
  fn("op", m.op);
  fn("ev", m.ev);
  fn("mode", m.mode);
  fn("type", m.type);
  fn("locale", m.locale);
  fn("eyebrow", m.eyebrow);
  fn("title", m.title);
  fn("message", m.message);
  fn("primary", m.primary);
  fn("secondary", m.secondary);
  fn("skip", m.skip);
  fn("duration", m.duration);
  fn("sound", m.sound);
  fn("variant", m.variant);
  fn("detail", m.detail);
  fn("placement", m.placement);
  fn("code", m.code);
}

bool IsEmptyValue(const std::string& s) { return s.empty(); }
bool IsEmptyValue(int v) { return v == 0; }
bool IsEmptyValue(bool v) { return !v; }

const char* TypeName(const std::string*) { return "string"; }
const char* TypeName(const int*) { return "integer"; }
const char* TypeName(const bool*) { return "boolean"; }

bool Read(const Json& j, std::string& out) {
  if (!j.is_string()) return false;
  out = j.get<std::string>();
  return true;
}

bool Read(const Json& j, int& out) {
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    out = static_cast<int>(v);
    return true;
  }
  if (j.is_number_integer()) {
    auto v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
  }
  return false;
}

bool Read(const Json& j, bool& out) {
  if (!j.is_boolean()) return false;
  out = j.get<bool>();
  return true;
}

}  // namespace

Result<std::string> EncodePipeMsg(const PipeMsg& msg, EncodeRule rule) {
  Json obj = Json::object();
  ForEachField(msg, [&](const char* key, const auto& field) {
    if (!field) return;
    // The Sound setting goes out off as well as on: a helper reads an
    // absent "sound" as on.
    if (rule == EncodeRule::kOmitEmpty && IsEmptyValue(*field) && std::string_view(key) != "sound")
      return;
    obj[key] = *field;
  });
  // Texts are valid UTF-8 where they enter the program; a bad byte that
  // slips through becomes U+FFFD rather than failing the card.
  std::string line = ToJsonText(obj);
  // The main program's reader takes lines up to this size; nothing larger
  // is ever a card.
  if (line.size() > LineReader::kMaxLineBytes)
    return Error{"encode message: " + std::to_string(line.size()) +
                 " bytes is over the line limit"};
  return line;
}

Result<std::string> EncodePipeLine(const PipeMsg& msg, EncodeRule rule) {
  auto body = EncodePipeMsg(msg, rule);
  if (!body) return body.error();
  body->push_back('\n');
  return std::move(*body);
}

Result<PipeMsg> DecodePipeMsg(std::string_view line) {
  // The JSON reader takes a NUL byte for the end of its input and would
  // accept whatever follows it; JSON text never holds one.
  if (line.find('\0') != std::string_view::npos) return Error{"invalid JSON"};
  Json j = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return Error{"invalid JSON"};
  if (!j.is_object()) return Error{"not a JSON object"};
  PipeMsg msg;
  std::string bad_key;
  ForEachField(msg, [&](const char* key, auto& field) {
    if (!bad_key.empty()) return;
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return;
    typename std::remove_reference_t<decltype(field)>::value_type value{};
    if (!Read(*it, value)) {
      bad_key = std::string("key \"") + key + "\" is not a " + TypeName(&value);
      return;
    }
    field = std::move(value);
  });
  if (!bad_key.empty()) return Error{bad_key};
  return msg;
}

std::ostream& operator<<(std::ostream& os, const PipeMsg& msg) {
  auto text = EncodePipeMsg(msg, EncodeRule::kPresent);
  return os << (text ? *text : "<" + text.error().message + ">");
}

std::string NewRequestId() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof b) {
    // getrandom cannot fail on a running Linux system; keep ids unique anyway.
    std::random_device rd;
    for (auto& byte : b) byte = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[37];
  std::snprintf(out, sizeof out,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return out;
}

}  // namespace lumivane::link
