#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address + undefined-behaviour
# sanitizers) into build-fuzz/ and runs them.
#   scripts/fuzz.sh [SECONDS]     fuzz every target for SECONDS (default 60)
#   scripts/fuzz.sh --corpus      run every target once over its seed corpus
#                                 (the regression run of the test command)
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_TARGETS (a space
# separated subset), FUZZ_JOBS (build jobs).
# New inputs go to build-fuzz/corpus/<target>/ (the committed seeds stay
# untouched); a crash leaves its input as build-fuzz/crashes/<target>/crash-*.
# Exits non-zero when any target crashed or broke one of its checks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

mode=fuzz
seconds=60
case "${1:-}" in
  --corpus) mode=corpus ;;
  "") ;;
  *[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS] | --corpus" >&2; exit 2 ;;
  *) seconds=$1 ;;
esac

cc=$(command -v clang-14 || command -v clang || true)
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "fuzz: clang is missing (scripts/install-deps.sh --test installs it)" >&2
  exit 1
fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== fuzz build ($build_dir)"
# Light optimisation and line tables only: quick to compile, fast enough to
# fuzz, readable stack traces; assertions stay on.
cmake -S "$root" -B "$build_dir" -DLUMIVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" --target fuzzers -j"$jobs"

targets=${FUZZ_TARGETS:-$(cd "$root/fuzz/corpus" && ls)}

# Leaks are checked per input; the sanitizers stop at the first fault.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"

declare -A result
failed=0
for t in $targets; do
  bin="$build_dir/bin/$t"
  seeds="$root/fuzz/corpus/$t"
  dict="$root/fuzz/dict/$t.dict"
  args=(-rss_limit_mb=2048 -timeout=30)
  [[ -f "$dict" ]] && args+=(-dict="$dict")
  log="$build_dir/logs/$t.log"
  mkdir -p "$build_dir/logs" "$build_dir/crashes/$t"
  if [[ $mode == corpus ]]; then
    # Every seed once; nothing is written to the seed folder.
    if "$bin" "${args[@]}" -runs=0 "$seeds" >"$log" 2>&1; then
      result[$t]="ok ($(ls "$seeds" | wc -l) inputs)"
    else
      result[$t]="FAILED (see $log)"
      failed=1
    fi
  else
    work="$build_dir/corpus/$t"
    mkdir -p "$work"
    if "$bin" "${args[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$build_dir/crashes/$t/" "$work" "$seeds" >"$log" 2>&1; then
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
      cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 || true)
      result[$t]="ok (${execs:-?} runs, ${cov:-cov: ?}, corpus $(ls "$work" | wc -l))"
    else
      result[$t]="CRASH (see $log and $build_dir/crashes/$t/)"
      failed=1
    fi
  fi
done

echo "== fuzz summary ($mode)"
for t in $targets; do printf '  %-24s %s\n' "$t" "${result[$t]}"; done
exit $failed
