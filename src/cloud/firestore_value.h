#pragma once

// The document store's typed value encoding. A record is first turned into a
// plain JSON object (so its JSON keys and omissions apply); each field then
// becomes {"nullValue"|"booleanValue"|"integerValue"|"doubleValue"|
// "stringValue": ...}. Whole numbers are integers (as decimal text), other
// numbers doubles; nested objects and arrays are sent as their JSON text.

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace lumivane::cloud {

nlohmann::json toFirestoreValue(const nlohmann::json& v);
// {"fields": {name: typed value, ...}}; the record must be a JSON object.
Result<nlohmann::json> marshalFirestore(const nlohmann::json& record);

// The plain value of one typed value: integers and doubles become numbers,
// null and unknown kinds null.
nlohmann::json fromFirestoreValue(const nlohmann::json& typed);
// The plain object of a document {"fields": {...}} (no fields → {}).
Result<nlohmann::json> unmarshalFirestore(const nlohmann::json& document);

}  // namespace lumivane::cloud
