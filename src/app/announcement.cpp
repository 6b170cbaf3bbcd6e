/*
 * Reads the optional announcement file and turns it into a record whose fields have known types
 * and bounded sizes. CheckAnnouncement does the file work and answers null for a missing or bad
 * file; ParseAnnouncement holds the content rules and stops at the first one broken. The record is
 * built anew from checked fields, so an unknown field has no way into it. Nothing is kept between
 * calls.
 */
#include "app/announcement.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/log.h"

namespace lumivane::app {
namespace {

using Json = nlohmann::ordered_json;

// Both length limits count bytes, not characters: at three UTF-8 bytes per Japanese character,
// 4000 holds 1333 of them.
constexpr size_t kMaxIdLength = 200;
constexpr size_t kMaxTextLength = 4000;
constexpr size_t kMaxTranslations = 32;

// An optional text field: absent is fine, anything but a string of sane
// length is not.
Result<std::string> OptionalText(const nlohmann::json& obj, const char* key,
                                 const std::string& where) {
  // Absent, null and "" all come back as an empty string. `where` puts the path into the error:
  // "translations.en-US." and "body" give "translations.en-US.body must be a string".
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Error{where + key + " must be a string"};
  std::string text = it->get<std::string>();
  if (text.size() > kMaxTextLength) return Error{where + key + " is too long"};
  return text;
}

bool IsWebAddress(const std::string& url) {
  auto starts = [&](const char* prefix) {
    return url.rfind(prefix, 0) == 0 && url.size() > std::strlen(prefix);
  };
  if (!starts("https://") && !starts("http://")) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

Result<Json> ParseAnnouncement(std::string_view text) {
  if (text.size() > kAnnouncementMaxBytes) return Error{"file is too large"};
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("not valid JSON: ") + e.what()};
  }
  if (!doc.is_object()) return Error{"not a JSON object"};

  auto id = doc.find("id");
  if (id == doc.end() || !id->is_string() || id->get<std::string>().empty())
    return Error{"id must be a non-empty string"};
  if (id->get<std::string>().size() > kMaxIdLength) return Error{"id is too long"};

  Json out;
  out["id"] = id->get<std::string>();
  for (const char* key : {"title", "body", "ctaLabel", "ctaUrl"}) {
    auto value = OptionalText(doc, key, "");
    if (!value) return value.error();
    out[key] = *value;
  }
  // Only the top-level texts count: an announcement with text in its translations alone is
  // refused.
  if (out["title"].get<std::string>().empty() && out["body"].get<std::string>().empty())
    return Error{"title and body are both empty"};
  const std::string url = out["ctaUrl"].get<std::string>();
  if (!url.empty() && !IsWebAddress(url)) return Error{"ctaUrl must be an http or https address"};

  Json translations = Json::object();
  if (auto tr = doc.find("translations"); tr != doc.end() && !tr->is_null()) {
    if (!tr->is_object()) return Error{"translations must be an object"};
    if (tr->size() > kMaxTranslations) return Error{"too many translations"};
    for (const auto& [lang, texts] : tr->items()) {
      if (lang.empty() || lang.size() > 16) return Error{"translations has a bad language tag"};
      if (!texts.is_object()) return Error{"translations." + lang + " must be an object"};
      Json entry = Json::object();
      for (const char* key : {"title", "body", "ctaLabel"}) {
        auto value = OptionalText(texts, key, "translations." + lang + ".");
        if (!value) return value.error();
        // Unlike the top level, an empty text is left out here, while a language without texts
        // still gets an empty object.
        if (!value->empty()) entry[key] = *value;
      }
      translations[lang] = std::move(entry);
    }
  }
  out["translations"] = std::move(translations);
  return out;
}

Json CheckAnnouncement(const std::string& data_dir) {
  if (data_dir.empty()) return nullptr;
  const std::string path = data_dir + "/" + kAnnouncementFile;
  auto ignore = [](const std::string& reason) -> Json {
    Logf("[announcement] ignored %s: %s", kAnnouncementFile, reason.c_str());
    return nullptr;
  };

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return nullptr;
    return ignore(std::strerror(errno));
  }
  // Checked before opening, because opening a FIFO that has no writer would block.
  if (!S_ISREG(st.st_mode)) return ignore("not a regular file");
  if (static_cast<size_t>(st.st_size) > kAnnouncementMaxBytes) return ignore("file is too large");

  std::ifstream in(path, std::ios::binary);
  if (!in) return ignore("cannot open the file");
  std::string text;
  // One byte over the limit: a file that grew after the stat then reads as 65537 bytes and is
  // refused as too large, instead of being parsed cut off.
  text.resize(kAnnouncementMaxBytes + 1);
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));

  auto parsed = ParseAnnouncement(text);
  if (!parsed) return ignore(parsed.error().message);
  return std::move(*parsed);
}

}  // namespace lumivane::app
