#!/usr/bin/env bash
# Runs a command with a private D-Bus session bus, an Xvfb display and the
# openbox window manager, all ended when the command ends.
#   scripts/with-display.sh COMMAND [ARGS...]
set -euo pipefail
if [[ "${LUMIVANE_IN_DISPLAY:-}" != 1 ]]; then
  export LUMIVANE_IN_DISPLAY=1
  exec dbus-run-session -- "$0" "$@"
fi

display_num=$(( 90 + RANDOM % 400 ))
while [[ -e /tmp/.X11-unix/X$display_num || -e /tmp/.X$display_num-lock ]]; do
  display_num=$(( display_num + 1 ))
done
Xvfb ":$display_num" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display_num"
# The tests' display is this one: a Wayland session around them is not
# theirs (tests that need a compositor start their own).
unset WAYLAND_DISPLAY
for _ in $(seq 1 100); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

cleanup() {
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
  wait "$wm_pid" "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
"$@"
