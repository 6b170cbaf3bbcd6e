#pragma once

// The built-in process catalogue: a JSON text compiled into the program
// ("version", "description", "categories": bucket name -> process names,
// "notes") and its reading into seed classifications.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/events.h"

namespace lumivane::learning {

// The catalogue text exactly as stored in the repository (its checksum is
// taken over these bytes). Valid for the life of the program.
std::string_view BuiltInProcessCatalog();

// The category and confidence a catalogue bucket stands for; nullopt for a
// bucket the program does not know (such a bucket is ignored). The name is
// matched after trimming and lower-casing.
struct BucketMapping {
  std::string_view category;
  double confidence;
};
std::optional<BucketMapping> BucketFor(std::string_view bucket);
// Every known bucket name, in table order.
std::vector<std::string_view> KnownBuckets();

struct SeedCatalog {
  std::string version;
  // Source "seed", sorted by process name (byte order). A name listed in
  // several buckets keeps the bucket with the highest confidence.
  std::vector<model::AppClassification> entries;
};

// Reads a catalogue text. Unknown keys are an error. Errors:
// "decode process catalog seed: ...", "invalid process catalog seed: missing
// version", "... empty categories", "... no mapped process entries".
Result<SeedCatalog> LoadSeedAppClassifications(std::string_view catalog_text);

}  // namespace lumivane::learning
