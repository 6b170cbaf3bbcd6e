#!/usr/bin/env bash
# Builds the dashboard into dashboard/dist. Idempotent and quiet when up to date:
#   - `npm ci` runs when node_modules is missing or older than package-lock.json;
#   - `npm run build` runs when dist/ is missing or older than any source.
# npm's own output is shown only when a step fails.
#   scripts/build-dashboard.sh                 install if needed, then build if needed
#   scripts/build-dashboard.sh --install-only  install if needed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/dashboard"
install_only=0
[[ "${1:-}" == "--install-only" ]] && install_only=1

if [[ ! -f "$dir/package.json" ]]; then
  echo "build-dashboard: $dir/package.json not found" >&2
  exit 1
fi

# Several build folders (and scripts/build.sh) may ask at the same time; one
# npm at a time may touch node_modules and dist.
exec 9<"$dir"
flock 9

sources=("$dir/src" "$dir/index.html" "$dir/package.json" "$dir/package-lock.json"
         "$dir/vite.config.ts" "$dir/tsconfig.json")
[[ -d "$dir/public" ]] && sources+=("$dir/public")

needs_install() {
  local stamp="$dir/node_modules/.package-lock.json"
  [[ ! -f "$stamp" || "$dir/package-lock.json" -nt "$stamp" ]]
}

needs_build() {
  local stamp="$dir/dist/index.html"
  [[ ! -f "$stamp" ]] && return 0
  [[ -n "$(find "${sources[@]}" -newer "$stamp" -print -quit)" ]]
}

run_quiet() {
  local what=$1
  shift
  local log
  log=$(mktemp)
  if ! (cd "$dir" && "$@") >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "build-dashboard: $what failed" >&2
    exit 1
  fi
  rm -f "$log"
}

if ! command -v npm >/dev/null 2>&1; then
  if (( ! install_only )) && [[ -f "$dir/dist/index.html" ]]; then
    echo "build-dashboard: npm not found; using the existing dashboard/dist" >&2
    exit 0
  fi
  echo "build-dashboard: npm not found (Node.js 20 and npm are needed to build the dashboard)" >&2
  exit 1
fi

if needs_install; then
  echo "dashboard: installing packages (npm ci)"
  run_quiet "npm ci" npm ci --no-audit --no-fund
fi

if (( ! install_only )) && needs_build; then
  echo "dashboard: building"
  run_quiet "npm run build" npm run build
fi
