#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks the tree: every file
# in place, the desktop entry and the AppStream metainfo valid, the manual
# pages readable, the main program starts from its installed place.
#   data/check-install.sh BUILD_DIR BINDIR
set -euo pipefail
build=$1
bindir=${2:-bin}
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }
for tool in desktop-file-validate appstreamcli man; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh --test installs it)"
done

cmake --install "$build" --prefix "$prefix" >/dev/null

id=app.lumivane.Lumivane
expect=(
  "$bindir/lumivane" "$bindir/lumivane-notify"
  share/applications/$id.desktop
  share/metainfo/$id.metainfo.xml
  share/icons/hicolor/scalable/apps/$id.svg
  share/man/man1/lumivane.1.gz share/man/man1/lumivane-notify.1.gz
  share/lumivane/install-kind
  share/gnome-shell/extensions/lumivane-tracker@lumivane.app/metadata.json
  share/gnome-shell/extensions/lumivane-tracker@lumivane.app/extension.js
  share/gnome-shell/extensions/lumivane-tracker@lumivane.app/focus.js
  share/doc/lumivane/copyright share/doc/lumivane/changelog.gz
)
for size in 16 24 32 48 64 128 256 512; do
  expect+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
if [[ -e "$build/bin/lumivane-window" ]]; then
  expect+=("$bindir/lumivane-window" share/man/man1/lumivane-window.1.gz)
fi
for f in "${expect[@]}"; do
  [[ -e "$prefix/$f" ]] || fail "missing from the installed tree: $f"
done
for prog in lumivane lumivane-notify lumivane-window; do
  [[ -e "$prefix/$bindir/$prog" ]] || continue
  [[ -x "$prefix/$bindir/$prog" ]] || fail "$prog is not executable"
done

desktop-file-validate "$prefix/share/applications/$id.desktop"
# The menu shows the program in each of its languages.
for lang in vi es ja ko zh_CN; do
  for key in Name Comment; do
    grep -q "^$key\[$lang\]=." "$prefix/share/applications/$id.desktop" \
      || fail "the desktop entry has no $key[$lang]"
  done
done
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null \
  || appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >&2 \
  || fail "the metainfo does not validate"

# The shell extension's metadata is JSON naming its own folder.
ext="$prefix/share/gnome-shell/extensions/lumivane-tracker@lumivane.app"
uuid=$(node -e 'console.log(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).uuid)' \
  "$ext/metadata.json") || fail "the shell extension's metadata.json is not JSON"
[[ "$uuid" == "$(basename "$ext")" ]] || fail "the shell extension's uuid is $uuid"

# Every manual page formats without a warning.
for page in "$prefix"/share/man/man1/*.1.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
  [[ -z "$out" ]] || fail "$(basename "$page"): $out"
done

# The icon sizes are what their folders say.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }
for size in 16 48 512; do
  got=$(png_size "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [[ "$got" == "${size}x${size}" ]] || fail "icon ${size}x${size} is $got"
done

version=$("$prefix/$bindir/lumivane" --version)
[[ "$version" == *"$(cat "$build/CMakeCache.txt" | sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p')"* ]] \
  || fail "installed lumivane --version said: $version"
echo "installed tree OK: $version"
