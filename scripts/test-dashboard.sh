#!/usr/bin/env bash
# Runs the dashboard's unit tests (Vitest), installing its packages first
# when node_modules is missing or older than package-lock.json.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build-dashboard.sh" --install-only
cd "$root/dashboard"
exec npm test --silent
