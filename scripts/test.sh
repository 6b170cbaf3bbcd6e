#!/usr/bin/env bash
# Installs what is missing, checks the sources' format, builds (warnings are
# errors) and runs every test: the full build, then
# the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then every fuzz target once over its seed corpus (build-fuzz/, clang).
# GUI and process tests run against a private X display (Xvfb) with the
# openbox window manager and a private D-Bus session bus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh" --test

echo "== source format"
"$root/scripts/check-format.sh"

echo "== build"
"$root/scripts/build.sh" "$root/build" -DLUMIVANE_BUILD_BENCHMARKS=OFF
echo "== build (address + undefined-behaviour sanitizers)"
CMAKE_BUILD_TYPE=Debug "$root/scripts/build.sh" "$root/build-asan" -DLUMIVANE_SANITIZE=ON

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export NO_AT_BRIDGE=1

run_tests() {
  local dir=$1
  "$root/scripts/with-display.sh" ctest --test-dir "$dir" --output-on-failure -j"$jobs" \
    --timeout 300 ${CTEST_ARGS:-}
}

echo "== dashboard tests"
"$root/scripts/test-dashboard.sh"
echo "== tests"
run_tests "$root/build"
echo "== tests (sanitizers)"
run_tests "$root/build-asan"
echo "== fuzz targets over their seed corpora"
"$root/scripts/fuzz.sh" --corpus
