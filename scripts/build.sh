#!/usr/bin/env bash
# Configures and builds Lumivane into build/ (or the folder given as $1).
#   scripts/build.sh [BUILD_DIR] [extra cmake args...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$root/build}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)

if [[ -d "$root/dashboard" && -f "$root/dashboard/package.json" ]]; then
  "$root/scripts/build-dashboard.sh"
fi

# A compiler cache, when the machine has one, makes rebuilds in several
# checkouts of the tree cheap; the build never needs it.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  "${launcher[@]}" "$@" >/dev/null
cmake --build "$build_dir" -j"$jobs"
