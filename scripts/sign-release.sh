#!/usr/bin/env bash
# Signs a release archive and prints its update manifest (JSON) on standard
# output. The private key stays outside the repository; pass its PEM file.
#   scripts/sign-release.sh KEY.pem ARCHIVE VERSION URL [NOTES]
#   scripts/sign-release.sh --public-key KEY.pem
#       prints the base64 public key for -DLUMIVANE_UPDATE_PUBLIC_KEY=...
# Make a key once with: openssl genpkey -algorithm ed25519 -out release-key.pem
set -euo pipefail

die() { echo "sign-release: $*" >&2; exit 1; }
command -v openssl >/dev/null || die "openssl is needed"

if [[ "${1:-}" == "--public-key" ]]; then
  [[ -r "${2:-}" ]] || die "usage: $0 --public-key KEY.pem"
  # The DER form of an Ed25519 public key ends with its 32 raw bytes.
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | base64 -w0
  echo
  exit 0
fi

[[ $# -ge 4 && $# -le 5 ]] || die "usage: $0 KEY.pem ARCHIVE VERSION URL [NOTES]"
key=$1 archive=$2 version=$3 url=$4 notes=${5:-}
[[ -r "$key" ]] || die "cannot read the key $key"
[[ -f "$archive" ]] || die "no archive at $archive"
[[ "$version" =~ ^v?[0-9]+(\.[0-9]+){0,2}$ ]] || die "invalid version: $version"
[[ "$url" == https://* ]] || die "the download address must use https: $url"

# JSON string: backslash and quote escaped; control characters refused.
json_string() {
  local s=$1
  [[ "$s" != *[[:cntrl:]]* ]] || die "control characters are not allowed in: $s"
  s=${s//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

sha256=$(sha256sum -- "$archive" | cut -d' ' -f1)
size=$(stat -c %s -- "$archive")
signature=$(openssl pkeyutl -sign -rawin -inkey "$key" -in "$archive" | base64 -w0)

printf '{\n'
printf '  "version": %s,\n' "$(json_string "$version")"
printf '  "url": %s,\n' "$(json_string "$url")"
printf '  "notes": %s,\n' "$(json_string "$notes")"
printf '  "size": %s,\n' "$size"
printf '  "sha256": "%s",\n' "$sha256"
printf '  "signature": "%s"\n' "$signature"
printf '}\n'
