#!/usr/bin/env bash
# Runs one end-to-end test against the real program, installing the test
# packages first (npm ci, quietly) when node_modules is missing or older than
# package-lock.json.
#   tests/e2e/run.sh browser   browser mode in headless Chromium
#   tests/e2e/run.sh onboarding  a first start, settings and announcements, same
#   tests/e2e/run.sh window    the WebKitGTK window on $DISPLAY
#   tests/e2e/run.sh health    the Health Score and Statistics tabs with a
#                              seeded history, in headless Chromium
# Environment: LUMIVANE_BIN (default build/bin/lumivane), LUMIVANE_ARTIFACTS_DIR
# (screenshots; default test-artifacts beside the binary's bin folder),
# LUMIVANE_CHROMIUM (default /usr/bin/chromium).
# Exits 77 (skipped) when what the test needs is absent: Chromium for the
# browser test, an X display for the window test.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIPPED: $*"
  exit 77
}

case "${1:-}" in
  browser | onboarding)
    [[ $1 == browser ]] && file=browser_mode.test.js || file=onboarding.test.js
    chromium=${LUMIVANE_CHROMIUM:-/usr/bin/chromium}
    [[ -x "$chromium" ]] || skip "Chromium not found at $chromium (scripts/install-deps.sh --test installs it)"
    ;;
  health)
    file=health_stats.test.js
    chromium=${LUMIVANE_CHROMIUM:-/usr/bin/chromium}
    [[ -x "$chromium" ]] || skip "Chromium not found at $chromium (scripts/install-deps.sh --test installs it)"
    ;;
  window)
    file=window.test.js
    [[ -n "${DISPLAY:-}" ]] || skip "DISPLAY is not set; run under scripts/with-display.sh"
    ;;
  *)
    echo "usage: $0 browser|health|onboarding|window" >&2
    exit 2
    ;;
esac

for tool in node npm; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "e2e: $tool not found (scripts/install-deps.sh installs Node.js)" >&2
    exit 1
  fi
done

# Both tests may start at once; one npm at a time touches node_modules.
exec 9<"$here"
flock 9
stamp="$here/node_modules/.package-lock.json"
if [[ ! -f "$stamp" || "$here/package-lock.json" -nt "$stamp" ]]; then
  log=$(mktemp)
  if ! (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund) >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "e2e: npm ci failed" >&2
    exit 1
  fi
  rm -f "$log"
fi
flock -u 9
exec 9<&-

cd "$here"
exec node --test --test-reporter=spec "$file"
