#!/usr/bin/env bash
# Installs Lumivane for the current user only, as a tree that updates itself:
#   ~/.local/opt/lumivane                                  the programs and their files
#   ~/.local/share/applications/app.lumivane.Lumivane.desktop   the menu entry
#
#   scripts/install-user.sh                 build from this checkout and install
#   scripts/install-user.sh TARBALL         install a release archive (scripts/package.sh)
#   scripts/install-user.sh --uninstall     remove both (your data in ~/.local/share/Lumivane stays)
# LUMIVANE_PREFIX overrides the tree's place. Quit Lumivane before reinstalling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
prefix=${LUMIVANE_PREFIX:-$HOME/.local/opt/lumivane}
entry="$data_home/applications/app.lumivane.Lumivane.desktop"

die() { echo "install-user: $*" >&2; exit 1; }
[[ $(id -u) -ne 0 || -n "${LUMIVANE_PREFIX:-}" ]] || die "run as your own user, not root"

refresh_menu() {
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" || true
}

if [[ "${1:-}" == "--uninstall" ]]; then
  rm -rf -- "$prefix"
  rm -f -- "$entry"
  refresh_menu
  echo "Removed $prefix and its menu entry."
  exit 0
fi

parent=$(dirname "$prefix")
mkdir -p "$parent"
new=$(mktemp -d "$parent/.lumivane.install-XXXXXX")
trap 'rm -rf -- "$new"' EXIT
chmod 755 "$new"

if [[ $# -ge 1 ]]; then
  [[ -f "$1" ]] || die "no archive at $1"
  tar -xzf "$1" -C "$new" --no-same-owner
else
  "$root/scripts/build.sh" "$root/build" -DLUMIVANE_BUILD_BENCHMARKS=OFF
  cmake --install "$root/build" --prefix "$new" --strip >/dev/null
fi
[[ -x "$new/bin/lumivane" ]] || die "the archive holds no bin/lumivane"
echo tree > "$new/share/lumivane/install-kind"
"$new/bin/lumivane" --version >/dev/null || die "the new program does not start"

# Swap by rename, so a failed install never leaves half a tree.
if [[ -e "$prefix" ]]; then
  old="$prefix.old-$$"
  mv -T -- "$prefix" "$old"
  mv -T -- "$new" "$prefix"
  rm -rf -- "$old"
else
  mv -T -- "$new" "$prefix"
fi
trap - EXIT

# The menu entry, with the tree's own paths. Exec quoting: inside double
# quotes, " ` $ and \ are escaped with a backslash.
exec_quote() {
  local s=$1
  s=${s//\\/\\\\\\\\}
  s=${s//\"/\\\\\"}
  s=${s//\`/\\\\\`}
  s=${s//\$/\\\\\$}
  printf '"%s"' "$s"
}
mkdir -p "$(dirname "$entry")"
while IFS= read -r line; do
  case $line in
    Exec=*) printf 'Exec=%s\n' "$(exec_quote "$prefix/bin/lumivane")" ;;
    TryExec=*) ;;
    Icon=*) printf 'Icon=%s\n' "$prefix/share/icons/hicolor/scalable/apps/app.lumivane.Lumivane.svg" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$prefix/share/applications/app.lumivane.Lumivane.desktop" > "$entry.tmp"
mv -f -- "$entry.tmp" "$entry"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$entry"; fi
refresh_menu
echo "Installed Lumivane $("$prefix/bin/lumivane" --version) in $prefix"
echo "Menu entry: $entry"
