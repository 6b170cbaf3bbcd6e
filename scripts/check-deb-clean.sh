#!/usr/bin/env bash
# Installs the Debian package on a clean Debian 12 and checks that it runs:
# a minimal bookworm made with debootstrap in a scratch folder, the package
# installed with dpkg -i and its dependencies with apt-get -f install, then
# `lumivane --version`, the menu entry's command started (without a display it
# runs in the background until stopped) and the package removed again. The
# scratch system is deleted at the end. Run by hand, as root; needs
# debootstrap and the network.
#   scripts/check-deb-clean.sh dist/lumivane_VERSION_amd64.deb
# LUMIVANE_DEBIAN_MIRROR overrides the mirror (default http://deb.debian.org/debian).
set -euo pipefail

die() { echo "check-deb-clean: $*" >&2; exit 1; }
[[ $# -eq 1 && -f "$1" ]] || die "usage: $0 PACKAGE.deb"
[[ $(id -u) -eq 0 ]] || die "run as root (debootstrap and chroot need it)"
command -v debootstrap >/dev/null || die "debootstrap is needed (apt-get install debootstrap)"
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
mirror=${LUMIVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}

root=$(mktemp -d /tmp/lumivane-deb-check-XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  # Only remove the scratch system once nothing is mounted inside it.
  if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system -- "$root"; else
    echo "check-deb-clean: $root still has mounts; left in place" >&2
  fi
}
trap cleanup EXIT
step() { printf '\n== %s\n' "$*"; }
in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

step "debootstrap bookworm (minbase) from $mirror into $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -20 "$root.debootstrap.log"; die "debootstrap failed"; }
rm -f "$root.debootstrap.log"
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
pkg=/tmp/$(basename "$deb")

step "dpkg -i $(basename "$deb") (dependencies missing on purpose)"
in_root dpkg -i "$pkg" || true
step "apt-get -f install"
in_root apt-get update -q
in_root env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q --no-install-recommends
in_root dpkg -s lumivane | sed -n 's/^\(Status\|Version\|Depends\): /  \1: /p'

step "lumivane --version"
version=$(in_root lumivane --version)
echo "  $version"
[[ "$version" == "$(dpkg-deb -f "$deb" Version)" ]] || die "the program reports $version"
in_root test -x /usr/bin/lumivane-notify || die "no /usr/bin/lumivane-notify"

step "the menu entry's command"
entry=$root/usr/share/applications/app.lumivane.Lumivane.desktop
[[ -f "$entry" ]] || die "no desktop entry at ${entry#"$root"}"
exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -1)
echo "  Exec=$exec_line"
# Field codes (%U, %f, ...) are the launcher's to fill; none is given here.
read -r -a cmd <<<"${exec_line//%[a-zA-Z]/}"
command_path=$(in_root sh -c "command -v '${cmd[0]}'") || die "${cmd[0]} is not on the PATH"
echo "  runs $command_path"
log=$root/tmp/lumivane-menu.log
# No display here: the program runs without a window until it is stopped.
in_root timeout -s TERM 8 "${cmd[@]}" >"$log" 2>&1 || true
grep -q "application started" "$log" || { cat "$log"; die "the menu entry's command did not start"; }
grep -q "application shutting down" "$log" || { cat "$log"; die "it did not stop cleanly"; }
echo "  started and stopped cleanly:"
sed -n '/application started\|shutting down/s/^/    /p' "$log"

step "apt-get purge lumivane"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q lumivane >/dev/null
in_root test ! -e /usr/bin/lumivane || die "/usr/bin/lumivane is still there"
echo "  removed"
step "OK: the package installs, runs and goes on a clean Debian 12"
