/*
 * Encrypts single text fields for storage with AES-256-GCM, under a key derived from an identifier
 * of the machine. The key is worked out on first use and kept, and both directions go through it.
 * An encrypted field is a nonce, the ciphertext and a tag joined together and written as unpadded
 * base64url text. Decryption undoes those steps and hands back unchanged any value that doesn't
 * fit the format or fail-checks against the key, so fields stored as plain text still read.
 */
#include "storage/field_cipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/openssl_owners.h"

namespace lumivane::storage {
namespace {

// The nonce leads the stored bytes and the tag ends them. Changing either size makes existing
// values undecryptable.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// A character's position is its 6-bit value, and DecodeChar must remain the exact inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string Trim(std::string s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Reports the oldest queued error, then empties the queue so that leftovers aren't blamed on a
// later, unrelated call.
Error OpenSSLError(const char* what) {
  const unsigned long code = ERR_get_error();
  char buf[256] = "unknown error";
  if (code != 0) ERR_error_string_n(code, buf, sizeof buf);
  ERR_clear_error();
  return Error{std::string(what) + ": " + buf};
}

Result<std::string> SystemHostName() {
  // The zeroed extra byte is never offered to gethostname, so the name stays terminated even if it
  // is cut short.
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Error{std::strerror(errno)};
  return std::string(buf);
}

int DecodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

}  // namespace

// Leaves out "=" padding: a last group of one byte becomes two characters, and one of two bytes
// becomes three. The byte 0xFF gives indexes 63 and 48, which is "_w".
std::string Base64URLEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (bytes.size() - i == 1) {
    const unsigned v = at(i) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (bytes.size() - i == 2) {
    const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool Base64URLDecode(std::string_view text, std::string* out) {
  out->clear();
  // One leftover character carries only 6 bits, too few for a byte, so no encoder output has this
  // length.
  if (text.size() % 4 == 1) return false;
  out->reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = DecodeChar(c);
    if (v < 0) return false;
    // Old high bits may fall off the top harmlessly, because only the lowest bits are still
    // needed. For "_w" the value is 4080 with 12 bits held; shifting by 4 yields 255, and the last
    // 4 bits are dropped.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out->push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return true;
}

// Takes the first file with non-blank content, so the order of source.files matters: a different
// choice means a different key. Files that are missing or blank are skipped, and the host name is
// the last resort.
Result<std::string> machineID(const MachineIDSource& source) {
  for (const std::string& file : source.files) {
    std::ifstream in(file);
    if (!in) continue;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string id = Trim(ss.str());
    if (!id.empty()) return id;
  }
  auto host = source.hostname ? source.hostname() : SystemHostName();
  if (!host) return Wrap("hostname fallback", host.error());
  // An empty name would give machines without an identifier the same key, so it counts as an
  // error.
  if (host->empty()) return Error{"hostname fallback: empty host name"};
  return host;
}

FieldCipher::FieldCipher(MachineIDSource source) : source_(std::move(source)) {}

Result<MachineKey> FieldCipher::machineKey() {
  // Runs once even with concurrent callers. A failure is kept as well, so this object won't retry
  // after one.
  std::call_once(once_, [this] {
    auto id = machineID(source_);
    if (!id) {
      key_ = Wrap("machineKey", id.error());
      return;
    }
    MachineKey key{};
    unsigned int len = 0;
    // The machine identifier is the HMAC key and the fixed label is the message, without its
    // terminating zero. Altering the label changes the derived key and cuts off all stored values.
    if (HMAC(EVP_sha256(), id->data(), static_cast<int>(id->size()),
             reinterpret_cast<const unsigned char*>(kFieldKeyLabel), sizeof(kFieldKeyLabel) - 1,
             key.data(), &len) == nullptr ||
        len != key.size()) {
      key_ = Wrap("machineKey", OpenSSLError("hmac-sha256"));
      return;
    }
    key_ = key;
  });
  return key_;
}

// Empty input stays empty and needs no key. Otherwise 5 bytes of text become 12 + 5 + 16 = 33
// bytes, stored as 44 characters.
Result<std::string> FieldCipher::encryptField(std::string_view plain) {
  if (plain.empty()) return std::string();
  auto key = machineKey();
  if (!key) return Wrap("encryptField", key.error());

  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return OpenSSLError("aes-256-gcm");
  std::string out(kNonceSize + plain.size() + kTagSize, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  // GCM must not reuse a nonce under one key. A fresh one each time also means equal texts encrypt
  // differently, so stored values can't be compared for equality.
  if (RAND_bytes(bytes, kNonceSize) != 1) return OpenSSLError("random nonce");
  int len = 0;
  // The order is fixed: choose the cipher, set the nonce length, then supply key and nonce. The
  // tag exists only after the final step.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes) != 1 ||
      EVP_EncryptUpdate(ctx.get(), bytes + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes + kNonceSize + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          bytes + kNonceSize + plain.size()) != 1) {
    return OpenSSLError("aes-256-gcm");
  }
  return Base64URLEncode(out);
}

Result<std::string> FieldCipher::decryptField(std::string_view stored) {
  if (stored.empty()) return std::string();
  auto key = machineKey();
  if (!key) return Wrap("decryptField", key.error());

  std::string raw;
  // Anything under 28 bytes can't hold a nonce and a tag, so it is returned as it stands. A key
  // failure, by contrast, has already been reported as an error.
  if (!Base64URLDecode(stored, &raw) || raw.size() < kNonceSize + kTagSize) {
    return std::string(stored);
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  const size_t body = raw.size() - kNonceSize - kTagSize;
  ssl::CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return OpenSSLError("aes-256-gcm");
  std::string plain(body, '\0');
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  int len = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), bytes) != 1) {
    return OpenSSLError("aes-256-gcm");
  }
  // The tag is checked by the final step; any failure from here on means the
  // value is not ours to decrypt.
  unsigned char tag[kTagSize];
  std::memcpy(tag, bytes + kNonceSize + body, kTagSize);
  // Update writes output before the tag has been verified, so plain may be returned only once the
  // final step succeeds.
  if (EVP_DecryptUpdate(ctx.get(), out, &len, bytes + kNonceSize, static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    ERR_clear_error();
    return std::string(stored);
  }
  return plain;
}

FieldCipher& MachineFieldCipher() {
  // Never deleted, so it stays usable while other statics are being destroyed. All callers share
  // its one cached key.
  static FieldCipher* cipher = new FieldCipher();  // lives for the whole run
  return *cipher;
}

}  // namespace lumivane::storage
