#!/usr/bin/env bash
# Measures what Lumivane costs while it runs in the background, side by side
# with the break-reminder programs people switch from, in one private
# session (Xvfb + openbox + D-Bus, scripts/with-display.sh):
#   - PSS of each program's whole process tree (MB), after the programs
#     settled, and CPU over the measuring window (% of one core);
#   - ours twice: hidden and never shown (`lumivane --startup`), and again
#     after its window was shown and closed;
#   - the time from a second launch, and from a pick of Open in the
#     status-bar menu, to the window on screen, painted;
#   - the time from a termination request to every process of ours gone.
# Workrave, Safe Eyes and RSIBreak are installed from Debian here when
# missing (and only here); a peer that cannot be installed is left out.
#
#   scripts/footprint.sh [--bin DIR] [--settle S] [--measure S] [--no-peers]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin_dir=$root/build/bin
settle=40
measure=90
peers=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --bin) bin_dir=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --measure) measure=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    *) echo "usage: $0 [--bin DIR] [--settle S] [--measure S] [--no-peers]" >&2; exit 2 ;;
  esac
done
[[ -x $bin_dir/lumivane && -x $bin_dir/lumivane-window ]] || {
  echo "footprint: build first (no lumivane and lumivane-window in $bin_dir)" >&2
  exit 1
}

if [[ "${LUMIVANE_IN_DISPLAY:-}" != 1 ]]; then
  if [[ $peers == 1 ]]; then
    missing=()
    command -v workrave >/dev/null || missing+=(workrave)
    command -v safeeyes >/dev/null || missing+=(safeeyes)
    command -v rsibreak >/dev/null || missing+=(rsibreak)
    if [[ ${#missing[@]} -gt 0 ]]; then
      echo "footprint: installing ${missing[*]} from Debian" >&2
      sudo_cmd=(); [[ $(id -u) == 0 ]] || sudo_cmd=(sudo)
      "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        "${missing[@]}" >/dev/null || echo "footprint: some peers could not be installed" >&2
    fi
  fi
  exec "$root/scripts/with-display.sh" "$0" --bin "$bin_dir" --settle "$settle" --measure "$measure" \
    $([[ $peers == 0 ]] && echo --no-peers)
fi

work=$(mktemp -d /tmp/lv-footprint.XXXXXX)
mkdir -m 700 "$work/run"
cc -O2 -o "$work/paint-watch" "$root/scripts/paint-watch.c" -lX11
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 1
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
clk=$(getconf CLK_TCK)

# A process and all its descendants.
tree() {
  local p=$1
  echo "$p"
  for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do tree "$c"; done
}
# PSS of a tree in kB.
pss_kb() {
  local sum=0 v
  for p in $(tree "$1"); do
    v=$(awk '/^Pss:/ {print $2; exit}' /proc/"$p"/smaps_rollup 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
# CPU ticks (user + system, with reaped children) of a tree.
ticks() {
  local sum=0 v
  for p in $(tree "$1"); do
    v=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' /proc/"$p"/stat 2>/dev/null || echo 0)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}
count() { tree "$1" | wc -l; }

# name → pid of each program measured
declare -A prog
start_prog() {
  local name=$1; shift
  local home=$work/home-${name// /_}
  mkdir -p "$home"
  HOME=$home XDG_RUNTIME_DIR=$work/run "$@" >"$home/out.log" 2>&1 &
  prog[$name]=$!
  pids+=($!)
}

start_prog "lumivane --startup" "$bin_dir/lumivane" --startup
if [[ $peers == 1 ]]; then
  command -v workrave >/dev/null && start_prog "Workrave" workrave
  command -v safeeyes >/dev/null && start_prog "Safe Eyes" safeeyes
  command -v rsibreak >/dev/null && start_prog "RSIBreak" rsibreak
fi

measure_all() {
  local label=$1
  declare -A t0 t1
  for n in "${!prog[@]}"; do t0[$n]=$(ticks "${prog[$n]}"); done
  sleep "$measure"
  for n in "${!prog[@]}"; do t1[$n]=$(ticks "${prog[$n]}"); done
  for n in "${!prog[@]}"; do
    local p=${prog[$n]}
    if ! kill -0 "$p" 2>/dev/null; then
      printf '| %s%s | ended early | | |\n' "$n" "$label"
      continue
    fi
    awk -v n="$n$label" -v c="$(count "$p")" -v kb="$(pss_kb "$p")" -v d=$((t1[$n] - t0[$n])) \
      -v hz="$clk" -v s="$measure" \
      'BEGIN { printf "| %s (%d processes) | %.1f | %.3f |\n", n, c, kb / 1024, 100 * d / hz / s }'
  done
}

echo "footprint: settling ${settle}s, then measuring ${measure}s" >&2
sleep "$settle"
echo "| program | PSS MB | CPU % of a core |"
echo "|---|---|---|"
measure_all ""

# Showing the window, timed to a painted window, then closing it: by a
# second launch, and from the status-bar menu the way a host drives it (the
# menu opens, Open is picked after a pause; timed from the pick).
ours=${prog["lumivane --startup"]}
ours_env=(env HOME=$work/home-lumivane_--startup XDG_RUNTIME_DIR=$work/run)
watch_out=$work/paint-watch.txt
bus_name=lumivane.single.instance
menu_call() {  # METHOD ARGS...: a call on our status-bar menu
  local m=$1; shift
  gdbus call --session --dest "$bus_name" --object-path "$menu_path" \
    --method "com.canonical.dbusmenu.$m" -- "$@"
}
report_paint() {  # LABEL
  local mapped painted
  mapped=$(awk '$1 == "mapped" { print $2 }' "$watch_out")
  painted=$(awk '$1 == "painted" { print $2 }' "$watch_out")
  if [[ -z $mapped ]]; then
    echo "$1: never on screen"
  else
    printf '%s: on screen after %.2f s, %s\n' "$1" "$mapped" \
      "$([[ -n $painted ]] && printf 'dashboard painted after %.2f s' "$painted" || echo 'never painted')"
  fi
}
close_window() {
  local win
  win=$(xdotool search --onlyvisible --name '^Lumivane AI$' 2>/dev/null | head -1 || true)
  [[ -n $win ]] && xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4 2>/dev/null || true
  # The window process ends a while after the close; its time would be lost
  # from the tree mid-measurement, and a next show would find it warm.
  for _ in $(seq 1 300); do
    pgrep -P "$ours" -x lumivane-window >/dev/null || break
    sleep 0.1
  done
}
# Other programs' windows go out of the way (minimised; the programs run on).
for w in $(xdotool search --onlyvisible --name . 2>/dev/null || true); do
  xdotool windowminimize "$w" 2>/dev/null || true
done
echo
# Five second launches: on a machine shared with others (a virtual one) a
# single start can be slowed by what the host does; the median says what a
# user sees.
# Each launch says how much of the window's largest libraries the page cache
# held just before: a system that pages out files unused for a while (this
# one's kernel may) makes the first start after a long idle read them back
# from disk.
window_libs=("$bin_dir/lumivane-window")
while read -r lib; do window_libs+=("$lib"); done < <(ldd "$bin_dir/lumivane-window" |
  awk '/libwebkit2gtk|libjavascriptcoregtk/ { print $3 }')
cached_share() {
  fincore --bytes --noheadings --output RES,SIZE "${window_libs[@]}" 2>/dev/null |
    awk '{ r += $1; s += $2 } END { printf "%.0f%%", s ? 100 * r / s : 0 }'
}
launch_times=()
for run in 1 2 3 4 5; do
  cached=$(cached_share)
  t_start=$(date +%s.%N)
  "$work/paint-watch" "$t_start" "Lumivane AI" 20 >"$watch_out" &
  watcher=$!
  "${ours_env[@]}" "$bin_dir/lumivane" >/dev/null 2>&1 || true
  wait "$watcher" || true
  report_paint "window shown by a second launch ($run; its libraries ${cached} in memory before)"
  painted=$(awk '$1 == "painted" { print $2 }' "$watch_out")
  launch_times+=("${painted:-inf}")  # never painted
  close_window
done
printf '%s\n' "${launch_times[@]}" | sort -g | awk '
  { t[NR] = $1 }
  END { printf "second launch to painted dashboard: median %s s, fastest %s s, slowest %s s\n", t[int((NR + 1) / 2)], t[1], t[NR] }'

menu_path=$(gdbus call --session --dest "$bus_name" --object-path /org/ayatana/NotificationItem/lumivane \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Menu 2>/dev/null |
  sed -nE "s/.*objectpath '([^']+)'.*/\1/p" || true)
open_id=
[[ -n $menu_path ]] && open_id=$(menu_call GetLayout 0 -1 '@as []' 2>/dev/null |
  grep -oE '<\(([0-9]+),' | head -1 | grep -oE '[0-9]+' || true)
if [[ -z $open_id ]]; then
  echo "window shown from the status-bar menu: the menu is not on the bus"
else
  for pause in 0.3 0.6 1.0; do
    menu_call AboutToShow 0 >/dev/null
    sleep "$pause"
    t_start=$(date +%s.%N)
    "$work/paint-watch" "$t_start" "Lumivane AI" 20 >"$watch_out" &
    watcher=$!
    menu_call Event "$open_id" clicked '<0>' 0 >/dev/null
    wait "$watcher" || true
    report_paint "window shown from the status-bar menu, Open picked ${pause} s after the menu opened"
    close_window
  done
fi
echo "footprint: window closed; settling ${settle}s again" >&2
sleep "$settle"
echo
echo "| program | PSS MB | CPU % of a core |"
echo "|---|---|---|"
unset prog; declare -A prog
prog["lumivane after show + close"]=$ours
measure_all ""

# Quit: every process of ours ends.
mapfile -t ours_tree < <(tree "$ours")
t_quit=$(date +%s.%N)
kill -TERM "$ours"
for _ in $(seq 1 500); do
  alive=0
  for p in "${ours_tree[@]}"; do kill -0 "$p" 2>/dev/null && alive=1; done
  [[ $alive == 0 ]] && break
  sleep 0.01
done
awk -v a="$t_quit" -v b="$(date +%s.%N)" -v alive="$alive" 'BEGIN {
  if (alive) print "quit: some processes of ours still run after 5 s"
  else printf "quit: every process of ours ended after %.2f s\n", b - a }'
