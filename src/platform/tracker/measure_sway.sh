#!/usr/bin/env bash
# Measures the whole program's CPU while the user is away, in a wlroots
# Wayland session: headless sway (no XWayland) on a private D-Bus session bus,
# `lumivane --startup` with a fresh home, idle for the measuring window.
#   src/platform/tracker/measure_sway.sh [bin-folder] [settle-s] [measure-s]
# Prints the tracker's choice of probes (its log line) and the CPU time of the
# program's process tree over the window, as % of one core.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
bin=${1:-$root/build/bin}
settle=${2:-20}
measure=${3:-60}
[[ -x $bin/lumivane ]] || { echo "measure_sway: build lumivane first ($bin)" >&2; exit 1; }
command -v sway >/dev/null || { echo "measure_sway: sway is not installed" >&2; exit 1; }

if [[ "${LUMIVANE_IN_BUS:-}" != 1 ]]; then
  LUMIVANE_IN_BUS=1 exec dbus-run-session -- "$0" "$bin" "$settle" "$measure"
fi

work=$(mktemp -d /tmp/lv-sway-measure.XXXXXX)
chmod 755 "$work"
mkdir -m 700 "$work/run" "$work/home"
printf 'xwayland disable\n' >"$work/config"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 1
  rm -rf "$work"
}
trap cleanup EXIT

# sway refuses to run as root: under root it runs as nobody.
as_user=()
if [[ $(id -u) == 0 ]]; then
  chown nobody:nogroup "$work/run"
  as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/run" XDG_RUNTIME_DIR="$work/run" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  "${as_user[@]}" sway -c "$work/config" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [[ -S $work/run/wayland-1 ]] && break; sleep 0.05; done
[[ -S $work/run/wayland-1 ]] || { echo "measure_sway: sway did not start" >&2; cat "$work/sway.log" >&2; exit 1; }

env -u DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/run" WAYLAND_DISPLAY=wayland-1 \
  XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway \
  "$bin/lumivane" --startup >"$work/lumivane.log" 2>&1 &
ours=$!
pids+=($ours)

tree() {
  echo "$1"
  for c in $(cat /proc/"$1"/task/*/children 2>/dev/null); do tree "$c"; done
}
# CPU time in nanoseconds of every thread of the tree (schedstat: finer
# than the clock ticks of /proc/PID/stat).
cpu_ns() {
  local sum=0 ns
  for p in $(tree "$1"); do
    for t in /proc/"$p"/task/*/schedstat; do
      read -r ns _ <"$t" 2>/dev/null || continue
      sum=$((sum + ns))
    done
  done
  echo "$sum"
}

sleep "$settle"
kill -0 "$ours" 2>/dev/null || { echo "measure_sway: lumivane ended:" >&2; cat "$work/lumivane.log" >&2; exit 1; }
grep -h '\[tracker\]' "$work/lumivane.log" "$work"/home/.local/share/Lumivane/*.log 2>/dev/null | head -5 || true
t0=$(cpu_ns "$ours")
sleep "$measure"
t1=$(cpu_ns "$ours")
awk -v d=$((t1 - t0)) -v s="$measure" \
  'BEGIN { printf "lumivane under headless sway, idle: %.3f s CPU in %d s = %.3f %% of one core\n", d / 1e9, s, 100 * d / 1e9 / s }'
