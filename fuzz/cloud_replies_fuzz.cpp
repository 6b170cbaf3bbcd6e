// Replies of the cloud services as the program decodes them: a document of
// the document database (typed values) read back as a day's counters or a
// pairing token, and the realtime database's presence map. The first byte
// picks the reply; the rest is its body.
//
// Checked beyond "no crash" and "no exception out of the decoding":
// - a document that decodes gives the same plain values when encoded and
//   decoded again;
// - the presence map keeps only objects, each read as presence data.

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "cloud/firestore_value.h"
#include "cloud/records.h"
#include "fuzz_check.h"

namespace {

using namespace lumivane::cloud;

void Document(std::string_view body) {
  auto doc = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return;
  auto plain = unmarshalFirestore(doc);
  if (!plain) return;
  (void)plain->get<SessionDoc>();
  (void)plain->get<PairingToken>();
  auto again = marshalFirestore(*plain);
  if (!again) return;
  auto back = unmarshalFirestore(*again);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(*back == *plain);
}

void Presence(std::string_view body) {
  auto map = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (map.is_discarded() || !map.is_object()) return;
  std::map<std::string, PresenceData> out;
  for (auto it = map.begin(); it != map.end(); ++it)
    if (it->is_object()) out[it.key()] = it->get<PresenceData>();
  FUZZ_CHECK(out.size() <= map.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0)
    Document(body);
  else
    Presence(body);
  return 0;
}
