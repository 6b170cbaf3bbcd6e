#!/usr/bin/env bash
# Fails when a C or C++ file of ours differs from what clang-format makes of it
# (.clang-format at the top of the tree). Run with --fix to format them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
fmt=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z "$fmt" ]]; then
  echo "check-format: clang-format not found (scripts/install-deps.sh --test installs it)" >&2
  exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.c' 2>/dev/null || \
  find src fuzz tests scripts -name '*.cpp' -o -name '*.h' -o -name '*.c')
if [[ "${1:-}" == "--fix" ]]; then
  "$fmt" -i "${files[@]}"
  exit 0
fi
if ! out=$("$fmt" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "$out" | grep -E '^[^ ].*: (error|warning):' | sed -E 's/:[0-9]+:[0-9]+: .*//' | sort -u | \
    sed 's/^/check-format: differs from clang-format: /' >&2
  echo "check-format: run scripts/check-format.sh --fix" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
