#!/usr/bin/env bash
# Installs what is missing, builds and runs lumivane. Without a display it runs
# in browser mode and prints the dashboard's address.
#   scripts/run.sh [lumivane arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
args=("$@")
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]] && "$root/build/bin/lumivane" --help | grep -q -- '--browser'; then
  args=(--browser "${args[@]}")
fi
exec "$root/build/bin/lumivane" "${args[@]}"
