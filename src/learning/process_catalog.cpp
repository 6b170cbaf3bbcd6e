/*
 * Turns a JSON catalogue text into seed classifications sorted by process name. The loader checks
 * the shape of the whole document first. It then translates each bucket name through the constant
 * table kBuckets into a category and a confidence, and merges the process names in a map keyed by
 * their normalised form. Failures come back as an Error in the Result, parser exceptions included.
 * The functions share only constant data, so they can be called in any order.
 */
#include "learning/process_catalog.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

#include "common/strings.h"
#include "learning/app_classifier.h"

namespace lumivane::learning {

// Defined in the source generated from process_catalog.json at build time.
extern const char kProcessCatalogData[];
extern const unsigned long kProcessCatalogSize;  // NOLINT(runtime/int)

namespace {

struct BucketRow {
  std::string_view bucket;
  BucketMapping mapping;
};

// Lookup compares a trimmed, lower-cased key with these names as they stand, so a row with
// capitals or outer blanks could not be matched. The confidence also decides which bucket keeps a
// name listed in several.
constexpr BucketRow kBuckets[] = {
    {"office", {"master_data", 0.9}},
    {"office_more", {"master_data", 0.88}},
    {"erp_pos", {"master_data", 0.9}},
    {"retail_vn", {"master_data", 0.9}},
    {"erp_global", {"master_data", 0.88}},
    {"finance", {"master_data", 0.86}},
    {"finance_more", {"master_data", 0.85}},
    {"accounting", {"master_data", 0.92}},
    {"database", {"master_data", 0.84}},
    {"db_more", {"master_data", 0.83}},
    {"analytics", {"master_data", 0.84}},
    {"development", {"development", 0.92}},
    {"jetbrains", {"development", 0.93}},
    {"cloud_dev", {"development", 0.9}},
    {"dev_more", {"development", 0.88}},
    {"utility", {"development", 0.72}},
    {"utility_more", {"development", 0.7}},
    {"security", {"development", 0.78}},
    {"browser", {"reading", 0.76}},
    {"browsers_more", {"reading", 0.74}},
    {"reading", {"reading", 0.8}},
    {"reading_more", {"reading", 0.78}},
    {"education", {"reading", 0.72}},
    {"media", {"reading", 0.62}},
    {"communication", {"communication", 0.9}},
    {"communication_more", {"communication", 0.88}},
    {"meeting", {"meeting", 0.92}},
    {"meeting_more", {"meeting", 0.88}},
    {"ai_tools", {"writing", 0.78}},
    {"design", {"design", 0.9}},
    {"design_more", {"design", 0.87}},
    {"creative_media", {"design", 0.86}},
};

using nlohmann::json;

Error DecodeError(const std::string& cause) {
  return Error{"decode process catalog seed: " + cause};
}

// An empty array passes, because all_of holds for an empty range; a bucket may therefore list no
// names.
bool IsStringList(const json& v) {
  return v.is_array() &&
         std::all_of(v.begin(), v.end(), [](const json& e) { return e.is_string(); });
}

}  // namespace

std::string_view BuiltInProcessCatalog() {
  return std::string_view(kProcessCatalogData, kProcessCatalogSize);
}

// For example " Meeting " becomes "meeting" and yields {"meeting", 0.92}. The returned category
// views a string literal, so it outlives the argument.
std::optional<BucketMapping> BucketFor(std::string_view bucket) {
  const std::string key = ToLowerAscii(TrimSpace(bucket));
  for (const BucketRow& row : kBuckets)
    if (row.bucket == key) return row.mapping;
  return std::nullopt;
}

std::vector<std::string_view> KnownBuckets() {
  std::vector<std::string_view> out;
  for (const BucketRow& row : kBuckets) out.push_back(row.bucket);
  return out;
}

Result<SeedCatalog> LoadSeedAppClassifications(std::string_view text) {
  json doc;
  try {
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return DecodeError(e.what());
  }
  if (!doc.is_object()) return DecodeError("the catalogue is not a JSON object");
  // Strict: every key must be known and of its type.
  std::string version;
  // Points into doc, which must stay unmodified until the entries are built; null means the key
  // was absent.
  const json* categories = nullptr;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "version" || key == "description") {
      if (!v.is_string()) return DecodeError("\"" + key + "\" must be a string");
      if (key == "version") version = v.get<std::string>();
    } else if (key == "categories") {
      if (!v.is_object()) return DecodeError("\"categories\" must be an object");
      // Buckets without a table row are checked too, so a number in an unknown bucket still fails
      // the load.
      for (auto b = v.begin(); b != v.end(); ++b)
        if (!IsStringList(b.value()))
          return DecodeError("bucket \"" + b.key() + "\" must be a list of names");
      categories = &v;
    } else if (key == "notes") {
      if (!IsStringList(v)) return DecodeError("\"notes\" must be a list of texts");
    } else {
      return DecodeError("unknown field \"" + key + "\"");
    }
  }
  // Trimming serves only this test: " 2 " is accepted and stored with its blanks, while "  "
  // counts as missing.
  if (TrimSpace(version).empty()) return Error{"invalid process catalog seed: missing version"};
  if (!categories || categories->empty())
    return Error{"invalid process catalog seed: empty categories"};

  std::map<std::string, model::AppClassification> by_name;
  for (auto b = categories->begin(); b != categories->end(); ++b) {
    const auto mapping = BucketFor(b.key());
    if (!mapping) continue;
    for (const json& raw : b.value()) {
      const std::string name = normalizeProcessName(raw.get<std::string>());
      if (name.empty()) continue;
      auto [it, inserted] = by_name.try_emplace(name);
      // The strict comparison keeps the earlier bucket on a tie, and nlohmann's default object
      // visits keys in sorted order. With "both.exe" under " Meeting " (0.92), "communication"
      // (0.9) and "office" (0.9), the leading blank sorts first and neither later bucket replaces
      // it.
      if (inserted || mapping->confidence > it->second.Confidence) {
        it->second =
            model::AppClassification{name, std::string(mapping->category), mapping->confidence,
                                     std::string(kSourceSeed), TimePoint{}};
      }
    }
  }
  // Differs from empty categories: here buckets exist, but each one is unknown or has no name left
  // after normalising.
  if (by_name.empty()) return Error{"invalid process catalog seed: no mapped process entries"};

  SeedCatalog out;
  out.version = version;
  // The entries are moved out of the map, which is not read again; each carries its own copy of
  // the name, so the key can be dropped.
  out.entries.reserve(by_name.size());
  // std::map orders std::string keys by byte.
  for (auto& [name, entry] : by_name) out.entries.push_back(std::move(entry));
  return out;
}

}  // namespace lumivane::learning
