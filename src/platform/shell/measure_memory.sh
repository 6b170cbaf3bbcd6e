#!/usr/bin/env bash
# Measures the memory of the running program with its window shown and hidden.
#
#   src/platform/shell/measure_memory.sh PATH/TO/lumivane [EXTRA ARGS...]
#
# Runs the program three times in a private HOME (its data and the page's
# storage go to a temporary folder that is removed afterwards) and sums the
# resident memory (RSS) and proportional set size (PSS, shared pages split
# between processes) of the program and every process it started — WebKit's
# web and network processes included:
#   shown          the window is open and the page has loaded
#   hidden         the same run after the window was closed (hidden)
#   started hidden a run started with --startup, after the page loaded once
#                  and was released
# Without a display it runs itself under scripts/with-display.sh (Xvfb,
# openbox, private session bus). SETTLE=seconds sets the wait before each
# reading (default 6).
set -euo pipefail

if [[ $# -lt 1 || ! -x "$1" ]]; then
  echo "usage: $0 PATH/TO/lumivane [EXTRA ARGS...]" >&2
  exit 2
fi
bin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)

if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/with-display.sh" "$here/$(basename "$0")" "$bin" "$@"
fi

settle=${SETTLE:-6}
work=$(mktemp -d /tmp/lumivane-memory.XXXXXX)
pid=""
cleanup() {
  if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
export NO_AT_BRIDGE=1

# All descendants of a process, one id per line (itself first).
tree() {
  local p=$1
  echo "$p"
  local kids
  kids=$(ps -o pid= --ppid "$p" 2>/dev/null || true)
  for k in $kids; do tree "$k"; done
}

# Prints "LABEL: rss N MiB, pss N MiB (processes: name=rss ...)".
report() {
  local label=$1 rss_total=0 pss_total=0 parts=""
  for p in $(tree "$pid"); do
    [[ -r /proc/$p/status ]] || continue
    local name rss pss
    name=$(cat "/proc/$p/comm" 2>/dev/null || echo "?")
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null || echo 0)
    rss=${rss:-0}
    pss=${pss:-0}
    rss_total=$((rss_total + rss))
    pss_total=$((pss_total + pss))
    parts+=" $name=$((rss / 1024))"
  done
  printf '%-15s rss %4d MiB, pss %4d MiB  (RSS MiB per process:%s)\n' "$label:" \
    $((rss_total / 1024)) $((pss_total / 1024)) "$parts"
}

wait_for() {  # wait_for SECONDS COMMAND... — true once the command succeeds
  local secs=$1
  shift
  for _ in $(seq 1 $((secs * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

visible_window() { xdotool search --onlyvisible --pid "$pid" --name . 2>/dev/null | head -1; }
has_window() { [[ -n "$(visible_window)" ]]; }
no_window() { [[ -z "$(visible_window)" ]]; }
web_processes() { for p in $(tree "$pid"); do cat "/proc/$p/comm" 2>/dev/null; done | grep -c '^WebKitWebProces' || true; }
no_web_process() { [[ "$(web_processes)" == 0 ]]; }

echo "Program: $bin $*"

# Run 1: shown, then closed (hidden).
"$bin" "$@" >"$work/run1.log" 2>&1 &
pid=$!
if ! wait_for 60 has_window; then
  echo "the window did not appear; program output:" >&2
  cat "$work/run1.log" >&2
  exit 1
fi
sleep "$settle"
report "shown"
win=$(visible_window)
xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
if wait_for 20 no_window; then
  if kill -0 "$pid" 2>/dev/null; then
    wait_for 20 no_web_process || echo "(a web process is still running)"
    sleep "$settle"
    report "hidden"
  else
    echo "hidden:         the program ended when its window was closed (no status-bar menu?)"
  fi
else
  echo "hidden:         closing the window did not hide it"
fi
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""

# Run 2: started hidden.
"$bin" --startup "$@" >"$work/run2.log" 2>&1 &
pid=$!
sleep "$settle"
wait_for 30 no_web_process || echo "(a web process is still running)"
sleep "$settle"
report "started hidden"
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=""
