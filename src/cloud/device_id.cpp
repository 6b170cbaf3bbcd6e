/*
 * Reduces a host name to a short stable id by hashing it, so names differing only in ASCII case or
 * outer blanks share one id.
 */
#include "cloud/device_id.h"

#include <openssl/sha.h>
#include <unistd.h>

#include "common/strings.h"

namespace lumivane::cloud {

std::string DesktopDeviceID(const std::string& host_name) {
  std::string h = ToLowerAscii(TrimSpace(host_name));
  if (h.empty()) h = "unknown";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(h.data()), h.size(), digest);
  static const char* kHex = "0123456789abcdef";
  std::string out = "desktop_win_";
  for (int i = 0; i < 4; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

std::string ThisDesktopDeviceID() {
  char buf[256] = {};
  // One byte is held back in the zeroed buffer, so even a cut name ends in a null.
  if (gethostname(buf, sizeof buf - 1) != 0) buf[0] = '\0';
  return DesktopDeviceID(buf);
}

}  // namespace lumivane::cloud
