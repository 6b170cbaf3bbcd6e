/*
 * Decides whether an update archive is the one its manifest describes, and whether the members it
 * lists stay inside the target tree. CheckArchive loads the file once and runs size, SHA-256 and
 * Ed25519 signature checks over the same bytes, stopping at the first failure. CheckMemberList
 * works on listing text alone: Unquote decodes the names and InsidePath resolves them. Neither
 * check calls the other, so a caller that wants both must run both.
 */
#include "updater/archive_check.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "common/openssl_owners.h"
#include "common/strings.h"
#include "common/unique_fd.h"

namespace lumivane::updater {
namespace {

// The archive is read into memory once for the signature check (Ed25519
// signs the message itself, not a digest); releases are far below this.
constexpr std::int64_t kMaxArchiveBytes = 512LL << 20;

Result<std::string> ReadFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. The checks
  // that follow use the open descriptor, so they concern the very file that is read.
  UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!f.Valid()) return Error{"open " + path + ": " + std::strerror(errno)};
  struct stat st {};
  if (::fstat(f.Get(), &st) != 0) return Error{std::string("stat: ") + std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return Error{path + " is not a regular file"};
  if (st.st_size > kMaxArchiveBytes) return Error{"archive larger than 512 MiB"};
  std::string data(static_cast<size_t>(st.st_size), '\0');
  size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::read(f.Get(), data.data() + off, data.size() - off);
    // A signal may interrupt the read before any byte arrives; that is no failure, and the same
    // read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{std::string("read: ") + std::strerror(errno)};
    // The file became shorter after fstat; the resize below cuts off the unread tail. Bytes added
    // after fstat are not read.
    if (n == 0) break;
    off += static_cast<size_t>(n);
  }
  data.resize(off);
  return data;
}

std::string Hex(const unsigned char* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

Result<std::string> Sha256(std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1)
    return Error{"sha256 failed"};
  return Hex(md, len);
}

// Reads a C-quoted string starting at text[pos] (the opening quote) and
// leaves pos after the closing one.
Result<std::string> Unquote(const std::string& text, size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return Error{"unreadable archive listing"};
  std::string out;
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == '"') {
      ++pos;
      return out;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash as the last character leaves the loop and ends in the error, as does a missing
    // closing quote.
    if (++pos >= text.size()) break;
    c = text[pos];
    if (c >= '0' && c <= '7') {
      int value = 0;
      // Takes at most three octal digits for one byte: \303\251 becomes the bytes C3 A9, the UTF-8
      // form of "é".
      for (int i = 0; i < 3 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i)
        value = value * 8 + (text[pos++] - '0');
      // The digit loop stopped one past the last digit, and the outer loop advances again.
      --pos;
      out += static_cast<char>(value);
      continue;
    }
    switch (c) {
      case 'n':
        out += '\n';
        break;
      case 't':
        out += '\t';
        break;
      case 'r':
        out += '\r';
        break;
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'v':
        out += '\v';
        break;
      case '?':
        out += '?';
        break;
      default:
        out += c;  // \\ and \"
    }
  }
  return Error{"unreadable archive listing"};
}

// The components of a relative path ("." and empty ones dropped); nullopt
// when it is absolute or climbs above its start.
std::optional<std::vector<std::string>> InsidePath(const std::string& path,
                                                   std::vector<std::string> base = {}) {
  if (!path.empty() && path.front() == '/') return std::nullopt;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string part = path.substr(start, slash - start);
    // Refused at the step that climbs too far, even if later parts lead back down. From base a/b,
    // "../../c" gives c, while "../../../c" gives nullopt.
    if (part == "..") {
      if (base.empty()) return std::nullopt;
      base.pop_back();
    } else if (!part.empty() && part != ".") {
      base.push_back(part);
    }
    start = slash + 1;
  }
  return base;
}

}  // namespace

// Expects one member per line: the type character first, the quoted name later, and for a link an
// arrow and the quoted target. The first line that breaks a rule ends the check, and a line that
// can't be read is an error rather than skipped. An empty listing passes.
Status CheckMemberList(const std::string& listing) {
  size_t line_start = 0;
  while (line_start < listing.size()) {
    size_t line_end = listing.find('\n', line_start);
    if (line_end == std::string::npos) line_end = listing.size();
    const std::string line = listing.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    if (line.empty()) continue;
    size_t pos = line.find('"');
    if (pos == std::string::npos) return Error{"unreadable archive listing: " + line.substr(0, 80)};
    auto name = Unquote(line, pos);
    if (!name) return name.error();
    // Names come from the archive, so the part shown in a message is limited to 200 bytes.
    const std::string shown = "archive member \"" + name->substr(0, 200) + "\"";
    const char type = line.front();
    if (type != '-' && type != 'd' && type != 'l')
      return Error{shown + " is not a file, folder or symbolic link"};
    auto where = InsidePath(*name);
    if (!where) return Error{shown + " lies outside the tree"};
    if (type != 'l') continue;
    const std::string arrow = " -> ";
    if (line.compare(pos, arrow.size(), arrow) != 0)
      return Error{"unreadable archive listing: " + line.substr(0, 80)};
    pos += arrow.size();
    auto target = Unquote(line, pos);
    if (!target) return target.error();
    // Relative to the link's own folder.
    std::vector<std::string> folder = *where;
    // For a link app/lib/x the base is app/lib: the target "../bin/y" resolves to app/bin/y and
    // passes, "../../../y" climbs out and fails. The guard covers a name such as ".", which has no
    // components to drop.
    if (!folder.empty()) folder.pop_back();
    if (target->empty() || !InsidePath(*target, folder))
      return Error{shown + " links outside the tree"};
  }
  return Ok();
}

Result<std::string> DecodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character left over after the groups of four carries just 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return Error{"invalid base64"};
  std::string out;
  unsigned buf = 0;
  int bits = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) return Error{"invalid base64"};
    buf = (buf << 6) | static_cast<unsigned>(v);
    bits += 6;
    // At most 6 bits wait here between characters, so each character completes at most one byte.
    // "TWE=" loses its padding, yields 18 bits and gives the two bytes "Ma"; the last 2 bits are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buf >> bits) & 0xFF);
    }
  }
  return out;
}

Status CheckArchive(const std::string& path, const Manifest& manifest,
                    std::string_view public_key_base64) {
  auto data = ReadFile(path);
  if (!data) return Wrap("read archive", data.error());
  // The size is optional in the manifest; without it this comparison is skipped.
  if (manifest.size && static_cast<std::int64_t>(data->size()) != *manifest.size)
    return Error{"size mismatch: downloaded " + std::to_string(data->size()) +
                 " bytes, the manifest says " + std::to_string(*manifest.size)};
  auto digest = Sha256(*data);
  if (!digest) return digest.error();
  // Hex writes lower-case digits, so the manifest's text is trimmed and lowered before the
  // comparison.
  if (*digest != ToLowerAscii(TrimSpace(manifest.sha256)))
    return Error{"SHA-256 mismatch: the archive is not the published one"};

  auto key = DecodeBase64(TrimSpace(public_key_base64));
  // An Ed25519 public key has exactly 32 bytes and a signature 64; text that decodes to another
  // length is refused before OpenSSL sees it.
  if (!key || key->size() != 32) return Error{"no valid update signing key is built in"};
  auto sig = DecodeBase64(TrimSpace(manifest.signature));
  if (!sig || sig->size() != 64) return Error{"signature is not a base64 Ed25519 signature"};
  ssl::Pkey pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()), key->size()));
  if (!pkey) return Error{"no valid update signing key is built in"};
  ssl::MdCtx ctx(EVP_MD_CTX_new());
  // The digest argument must be null for Ed25519, which does its own hashing; that is also why the
  // whole message goes into one EVP_DigestVerify call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
    return Error{"signature check could not start"};
  const int ok =
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                       reinterpret_cast<const unsigned char*>(data->data()), data->size());
  // Only 1 means a match. A mismatch gives 0 and other errors may give a negative value, so a
  // plain test for non-zero would accept an error.
  if (ok != 1) return Error{"signature does not match: the archive was not signed by Lumivane"};
  return Ok();
}

}  // namespace lumivane::updater
