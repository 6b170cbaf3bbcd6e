/*
 * Splits a version at its dots, reads up to three numbers and compares them from major to patch.
 * isNewer parses both sides with parseSemver, which hands the pieces to ParsePart and wraps an
 * error with the quoted full text.
 */
#include "updater/semver.h"

#include "updater/quote.h"

namespace lumivane::updater {
namespace {

std::string_view Trim(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// A decimal integer, with an optional sign as the usual number readers take.
Result<long long> ParsePart(std::string_view part) {
  part = Trim(part);
  std::string_view digits = part;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return Error{"parsing \"" + std::string(part) + "\": invalid syntax"};
  long long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return Error{"parsing \"" + std::string(part) + "\": invalid syntax"};
    // Tests before multiplying, so v never overflows. The limit of 9e18 also keeps the negated
    // value in range: with v at 900'000'000'000'000'000 a next digit 0 is accepted and 1 is
    // refused.
    if (v > (9'000'000'000'000'000'000LL - (c - '0')) / 10)
      return Error{"parsing \"" + std::string(part) + "\": value out of range"};
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

}  // namespace

Result<Semver> parseSemver(std::string_view text) {
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  // At most three parts; the third keeps any further dots (and so fails).
  std::string_view parts[3];
  int n = 0;
  while (n < 2) {
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) break;
    parts[n++] = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
  }
  parts[n++] = rest;
  long long values[3] = {0, 0, 0};
  for (int i = 0; i < n; ++i) {
    auto v = ParsePart(parts[i]);
    if (!v)
      return Error{"invalid version " + QuoteText(std::string(text)) + ": " + v.error().message};
    values[i] = *v;
  }
  return Semver{values[0], values[1], values[2]};
}

Result<bool> isNewer(std::string_view remote, std::string_view local) {
  auto r = parseSemver(remote);
  if (!r) return r.error();
  auto l = parseSemver(local);
  if (!l) return l.error();
  // The first differing number decides, so 0.10.0 is newer than 0.9.0; equal versions give false.
  if (r->major != l->major) return r->major > l->major;
  if (r->minor != l->minor) return r->minor > l->minor;
  return r->patch > l->patch;
}

}  // namespace lumivane::updater
