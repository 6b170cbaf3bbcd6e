#!/usr/bin/env bash
# Installs Lumivane for the current user only, as a tree that updates itself:
#   ~/.local/opt/lumivane                                  the programs and their files
#   ~/.local/share/applications/app.lumivane.Lumivane.desktop   the menu entry
#   ~/.local/share/gnome-shell/extensions/lumivane-tracker@lumivane.app
#                                                          the GNOME Shell extension (off until
#                                                          you enable it)
#
#   scripts/install-user.sh                 build from this checkout and install
#   scripts/install-user.sh TARBALL         install a release archive (scripts/package.sh)
#   scripts/install-user.sh --uninstall     remove them (your data in ~/.local/share/Lumivane stays)
# LUMIVANE_PREFIX overrides the tree's place. Quit Lumivane before reinstalling.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
prefix=${LUMIVANE_PREFIX:-$HOME/.local/opt/lumivane}
entry="$data_home/applications/app.lumivane.Lumivane.desktop"
extension_uuid=lumivane-tracker@lumivane.app
extension="$data_home/gnome-shell/extensions/$extension_uuid"

die() { echo "install-user: $*" >&2; exit 1; }
[[ $(id -u) -ne 0 || -n "${LUMIVANE_PREFIX:-}" ]] || die "run as your own user, not root"

refresh_menu() {
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data_home/applications" || true
}

if [[ "${1:-}" == "--uninstall" ]]; then
  rm -rf -- "$prefix"
  rm -f -- "$entry"
  rm -rf -- "$extension"
  refresh_menu
  echo "Removed $prefix, its menu entry and its GNOME Shell extension."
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

# The GNOME Shell extension goes where GNOME Shell looks for the user's own
# extensions. Installing never enables it: that is the user's choice.
# (An older release archive has none.)
shipped="$prefix/share/gnome-shell/extensions/$extension_uuid"
if [[ -d "$shipped" ]]; then
  mkdir -p "$(dirname "$extension")"
  rm -rf -- "$extension.tmp"
  cp -R -- "$shipped" "$extension.tmp"
  rm -rf -- "$extension"
  mv -T -- "$extension.tmp" "$extension"
fi

echo "Installed Lumivane $("$prefix/bin/lumivane" --version) in $prefix"
echo "Menu entry: $entry"
[[ -d "$extension" ]] && echo "GNOME Shell extension: $extension"
if [[ -d "$extension" && "${XDG_CURRENT_DESKTOP:-}" == *GNOME* ]]; then
  echo "On GNOME, it lets Lumivane see the application in front: log out and back in, then turn"
  echo "it on in the Extensions application or with: gnome-extensions enable $extension_uuid"
fi
