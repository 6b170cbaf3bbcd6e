#!/usr/bin/env bash
# Measures the activity tracker's cost under Xvfb with openbox:
#   src/platform/tracker/measure.sh [build-folder] [seconds]
# Builds tracker_measure (benchmarks on), starts Xvfb and openbox on a free
# display unless DISPLAY is already set, and prints the sampler's CPU time over
# the idle period (default 60 s) and the cost of one full query round.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=${1:-$root/build-tracker-bench}
seconds=${2:-60}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" --target tracker_measure -j2 >/dev/null

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    break
  done
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
fi

"$build/bin/tracker_measure" "$seconds"
