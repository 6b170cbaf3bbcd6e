#pragma once

// Encryption of the stored values that must not be readable when the
// database file is copied elsewhere: the push tokens of paired phones and the
// payloads waiting in the cloud sync queue.
//
// A stored value is URL-safe base64 without padding of
// nonce(12) ‖ AES-256-GCM ciphertext ‖ tag(16), no associated data, under a
// key bound to this machine: HMAC-SHA-256 keyed with the machine identifier
// over a fixed 14-byte label. There is no marker: a value is recognised as
// encrypted only by decrypting it, so values written before encryption
// existed (or under another machine's key) read back as stored.

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace lumivane::storage {

// The key-derivation label. Changing it makes every stored encrypted value
// unreadable, so it never changes.
inline constexpr char kFieldKeyLabel[] = "lumivane-db-v1";
static_assert(sizeof(kFieldKeyLabel) - 1 == 14);

using MachineKey = std::array<unsigned char, 32>;

// Where the machine identifier comes from: the first readable, non-empty
// file (trimmed), else the host name.
struct MachineIDSource {
  std::vector<std::string> files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
  std::function<Result<std::string>()> hostname;  // gethostname() when empty
};

// The machine identifier; fails with "hostname fallback: ..." when neither a
// file nor the host name gives one.
Result<std::string> machineID(const MachineIDSource& source = {});

class FieldCipher {
 public:
  explicit FieldCipher(MachineIDSource source = {});
  FieldCipher(const FieldCipher&) = delete;
  FieldCipher& operator=(const FieldCipher&) = delete;

  // The empty text stays empty. Every call draws a fresh random nonce.
  Result<std::string> encryptField(std::string_view plain);
  // The empty text stays empty. A text that does not decode, is too short or
  // fails authentication is returned unchanged (no error). Fails only when
  // the machine key is unavailable.
  Result<std::string> decryptField(std::string_view stored);
  // Derived on first use and kept for the life of the cipher, failure
  // included. Safe to call from several threads.
  Result<MachineKey> machineKey();

 private:
  MachineIDSource source_;
  std::once_flag once_;
  Result<MachineKey> key_{Error{"machineKey: not derived"}};
};

// The process-wide cipher keyed by this machine's identifier.
FieldCipher& MachineFieldCipher();

// URL-safe base64 without padding (RFC 4648 §5). Decoding refuses padding,
// characters outside the alphabet and impossible lengths.
std::string Base64URLEncode(std::string_view bytes);
bool Base64URLDecode(std::string_view text, std::string* out);

}  // namespace lumivane::storage
