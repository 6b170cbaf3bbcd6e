/*
 * Converts records to and from the typed encoding, one top-level field at a time. The round trip
 * keeps values but not always kinds: 3.0 returns as the integer 3, and a nested object or array
 * returns as a string of JSON text.
 */
#include "cloud/firestore_value.h"

#include <cmath>
#include <cstdlib>

namespace lumivane::cloud {

nlohmann::json toFirestoreValue(const nlohmann::json& v) {
  using J = nlohmann::json;
  if (v.is_null()) return J{{"nullValue", nullptr}};
  if (v.is_boolean()) return J{{"booleanValue", v.get<bool>()}};
  // This test also holds for unsigned numbers. They are printed as uint64_t, since a value above
  // the signed range would turn negative as int64_t.
  if (v.is_number_integer()) {
    return J{{"integerValue", v.is_number_unsigned() ? std::to_string(v.get<uint64_t>())
                                                     : std::to_string(v.get<int64_t>())}};
  }
  if (v.is_number_float()) {
    const double x = v.get<double>();
    // The bound lies just under 2^63, about 9.22e18, so the cast cannot overflow. 3.0 becomes "3",
    // while 2.5 and 1e19 stay doubles.
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) < 9.2e18)
      return J{{"integerValue", std::to_string(static_cast<int64_t>(x))}};
    return J{{"doubleValue", x}};
  }
  if (v.is_string()) return J{{"stringValue", v.get<std::string>()}};
  return J{{"stringValue", v.dump()}};
}

Result<nlohmann::json> marshalFirestore(const nlohmann::json& record) {
  if (!record.is_object()) return Error{"record is not an object"};
  nlohmann::json fields = nlohmann::json::object();
  for (auto it = record.begin(); it != record.end(); ++it) fields[it.key()] = toFirestoreValue(*it);
  return nlohmann::json{{"fields", fields}};
}

nlohmann::json fromFirestoreValue(const nlohmann::json& typed) {
  if (!typed.is_object()) return nullptr;
  if (auto it = typed.find("doubleValue"); it != typed.end() && it->is_number()) return *it;
  if (auto it = typed.find("stringValue"); it != typed.end() && it->is_string()) return *it;
  if (auto it = typed.find("booleanValue"); it != typed.end() && it->is_boolean()) return *it;
  if (auto it = typed.find("integerValue"); it != typed.end()) {
    if (it->is_number_integer()) return *it;
    if (it->is_string()) {
      const std::string& s = it->get_ref<const std::string&>();
      char* end = nullptr;
      errno = 0;
      const long long n = std::strtoll(s.c_str(), &end, 10);
      // The whole text must be a number in range: "12x" stops at the x and a too long number sets
      // errno, and both end as null. errno is cleared first because strtoll leaves it alone on
      // success.
      if (!s.empty() && end && *end == '\0' && errno == 0) return n;
    }
  }
  return nullptr;
}

Result<nlohmann::json> unmarshalFirestore(const nlohmann::json& document) {
  if (!document.is_object()) return Error{"document is not an object"};
  nlohmann::json out = nlohmann::json::object();
  auto it = document.find("fields");
  if (it == document.end()) return out;
  if (!it->is_object()) return Error{"fields is not an object"};
  for (auto f = it->begin(); f != it->end(); ++f) out[f.key()] = fromFirestoreValue(*f);
  return out;
}

}  // namespace lumivane::cloud
