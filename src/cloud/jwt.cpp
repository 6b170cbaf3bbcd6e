/*
 * Makes and takes apart RS256 tokens on top of OpenSSL. SignJwtRS256 encodes header and claims,
 * signs the joined text with an RsaKey and appends the signature. DecodeJwt goes the other way and
 * keeps the signed text and raw signature, which are what VerifySha256 needs. The base64 helpers
 * serve both directions.
 */
#include "cloud/jwt.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <vector>

#include "common/openssl_owners.h"

namespace lumivane::cloud {
namespace {

constexpr char kStd[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Turns each 3 bytes into 4 characters of 6 bits. A leftover byte gives 2 characters and two
// leftover bytes give 3: "a" (0x61) splits into 24 and 16, so "YQ", or "YQ==" with padding.
std::string Encode(std::string_view in, const char* alphabet, bool pad) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v =
        (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  const size_t rest = in.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(in[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(in[i + 1])) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? 2 : 1, '=');
  }
  return out;
}

std::string OpenSslError(const char* what) { return what; }

// The BIO reads the string's own memory without copying it, so text must outlive the returned
// object.
ssl::Bio MemBio(const std::string& text) {
  return ssl::Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

}  // namespace

// A default-made RsaKey has no Impl; signing and verifying test for that before they use the key.
struct RsaKey::Impl {
  ssl::Pkey key;
};

std::string Base64Encode(std::string_view bytes) { return Encode(bytes, kStd, true); }
std::string Base64UrlEncode(std::string_view bytes) { return Encode(bytes, kUrl, false); }

// Takes both alphabets, with or without padding. Bits gather in acc and a byte is taken out
// whenever 8 are there; older bits shifted off the top have already been used.
Result<std::string> Base64UrlDecode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '-' || ch == '+')
      v = 62;
    else if (ch == '_' || ch == '/')
      v = 63;
    else
      return Error{"illegal base64 data"};
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  // Six bits left over mean a lone last character, which cannot hold a byte. Leftovers of 2 or 4
  // bits are normal: "YQ" carries 12 bits, one byte and 4 spare.
  if (bits >= 6) return Error{"illegal base64 data"};
  return out;
}

Result<RsaKey> RsaKey::FromPrivatePem(const std::string& pem) {
  auto bio = MemBio(pem);
  if (!bio) return Error{"out of memory"};
  EVP_PKEY* k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!k) return Error{"invalid private key"};
  RsaKey key;
  key.impl_ = std::make_shared<Impl>();
  // Ownership is taken before the type check, so the early return for a key that is not RSA still
  // frees it.
  key.impl_->key.reset(k);
  if (EVP_PKEY_base_id(k) != EVP_PKEY_RSA) return Error{"private key is not RSA"};
  return key;
}

Result<RsaKey> RsaKey::FromCertificatePem(const std::string& pem) {
  auto bio = MemBio(pem);
  if (!bio) return Error{"out of memory"};
  ssl::Certificate cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return Error{"invalid certificate"};
  // Returns a reference of its own, so the key stays valid after cert is freed; the RsaKey takes
  // it over below.
  EVP_PKEY* k = X509_get_pubkey(cert.get());
  if (!k) return Error{"certificate without public key"};
  RsaKey key;
  key.impl_ = std::make_shared<Impl>();
  key.impl_->key.reset(k);
  if (EVP_PKEY_base_id(k) != EVP_PKEY_RSA) return Error{"certificate key is not RSA"};
  return key;
}

Result<std::string> RsaKey::SignSha256(std::string_view data) const {
  if (!impl_ || !impl_->key) return Error{"no key"};
  ssl::MdCtx ctx(EVP_MD_CTX_new());
  // With an RSA key and no other settings, OpenSSL signs with PKCS #1 v1.5 padding, which is what
  // RS256 calls for. VerifySha256 relies on the same default.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, impl_->key.get()) != 1)
    return Error{OpenSslError("sign init failed")};
  size_t len = 0;
  // The first call, without a buffer, only asks for the largest possible size. The second writes
  // the signature and sets len to its real length, hence the resize.
  if (EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size()) != 1)
    return Error{"sign failed"};
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    return Error{"sign failed"};
  sig.resize(len);
  return sig;
}

bool RsaKey::VerifySha256(std::string_view data, std::string_view signature) const {
  if (!impl_ || !impl_->key) return false;
  ssl::MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx ||
      EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, impl_->key.get()) != 1)
    return false;
  // Only 1 means a match; a mismatch gives 0 and other failures may be negative, so testing for
  // nonzero would accept errors.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

Result<std::string> SignJwtRS256(const RsaKey& key, const std::string& kid,
                                 const nlohmann::json& claims) {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  if (!kid.empty()) header["kid"] = kid;
  // The signature covers this exact encoded text, so the same string is signed and then sent,
  // never dumped a second time.
  const std::string input = Base64UrlEncode(header.dump()) + "." + Base64UrlEncode(claims.dump());
  auto sig = key.SignSha256(input);
  if (!sig) return sig.error();
  return input + "." + Base64UrlEncode(*sig);
}

// Splits and decodes only; the signature is not checked here, so the claims prove nothing until
// VerifySha256 has accepted signing_input and signature.
Result<DecodedJwt> DecodeJwt(std::string_view token) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Empty parts are kept, so "a..b" counts as three parts while "a.b" is refused with two.
  for (;;) {
    const size_t dot = token.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(token.substr(start));
      break;
    }
    parts.push_back(token.substr(start, dot - start));
    start = dot + 1;
  }
  if (parts.size() != 3) return Error{"malformed JWT (expected 3 parts)"};
  DecodedJwt out;
  auto header = Base64UrlDecode(parts[0]);
  if (!header) return Wrap("base64 decode", header.error());
  auto payload = Base64UrlDecode(parts[1]);
  if (!payload) return Wrap("base64 decode", payload.error());
  auto sig = Base64UrlDecode(parts[2]);
  if (!sig) return Wrap("base64 decode", sig.error());
  out.header = nlohmann::json::parse(*header, nullptr, false);
  // A failed parse gives a discarded value, which is no object either, so one test covers both
  // broken JSON and JSON of another kind.
  if (!out.header.is_object()) return Error{"unmarshal header: invalid JSON"};
  out.claims = nlohmann::json::parse(*payload, nullptr, false);
  if (!out.claims.is_object()) return Error{"unmarshal claims: invalid JSON object"};
  // Cut from the token as received, since encoding the parsed JSON again could change its
  // characters and break the check. The 1 is the dot: parts of 36 and 80 characters give 117.
  out.signing_input = std::string(token.substr(0, parts[0].size() + 1 + parts[1].size()));
  out.signature = std::move(*sig);
  return out;
}

}  // namespace lumivane::cloud
