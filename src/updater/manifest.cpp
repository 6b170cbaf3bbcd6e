/*
 * Turns a JSON body into a Manifest, or into an error that quotes the start of the body.
 * ParseManifest checks the nesting, parses, requires an object, then reads the text fields through
 * StringField and the size by itself. A missing or null field is no error here: it stays empty,
 * and Manifest::Complete tells whether an install can go ahead.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "updater/quote.h"

namespace lumivane::updater {
namespace {

constexpr size_t kExcerptBytes = 120;
constexpr int kMaxDepth = 32;

Result<std::string> StringField(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Error{std::string("field ") + key + " must be a string"};
  return it->get<std::string>();
}

}  // namespace

Result<Manifest> ParseManifest(std::string_view body) {
  if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  auto fail = [body](const std::string& cause) {
    return Error{"parse manifest: " + cause +
                 " — body: " + QuoteText(body.substr(0, kExcerptBytes))};
  };
  // Comes before the parse, so a body nested beyond kMaxDepth never reaches the JSON parser.
  if (!JsonDepthWithin(body, kMaxDepth)) return fail("nested too deeply");
  nlohmann::json j;
  try {
    j = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
  if (!j.is_object()) return fail("not a JSON object");
  Manifest m;
  for (auto [key, field] :
       {std::pair{"version", &m.version}, std::pair{"url", &m.url}, std::pair{"notes", &m.notes},
        std::pair{"sha256", &m.sha256}, std::pair{"signature", &m.signature}}) {
    auto v = StringField(j, key);
    if (!v) return fail(v.error().message);
    *field = std::move(*v);
  }
  if (auto it = j.find("size"); it != j.end() && !it->is_null()) {
    // 1024 passes; 1024.0, "1024" and -1 are refused.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
      return fail("field size must be a whole number of bytes");
    m.size = it->get<std::int64_t>();
  }
  return m;
}

}  // namespace lumivane::updater
