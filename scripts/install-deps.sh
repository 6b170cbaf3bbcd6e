#!/usr/bin/env bash
# Installs what building, running and testing Lumivane needs on Debian 12.
# Idempotent and quiet when everything is present.
#   scripts/install-deps.sh          build + run dependencies
#   scripts/install-deps.sh --test   also the test tools (Xvfb, D-Bus, window manager, Chromium,
#                                    clang for the fuzz targets)
set -euo pipefail

want_test=0
[[ "${1:-}" == "--test" ]] && want_test=1

build_pkgs=(
  build-essential cmake pkg-config
  libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libcurl4-openssl-dev libssl-dev
  libqrencode-dev libpng-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  libayatana-appindicator3-dev libdbusmenu-gtk3-dev libxss-dev libxext-dev libx11-dev libxrandr-dev libglib2.0-dev
  libwayland-dev wayland-protocols plasma-wayland-protocols
  # the popup helper's cards as layer surfaces on compositors with wlr-layer-shell
  libgtk-layer-shell-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-color-emoji fonts-noto-cjk fonts-dejavu-core tzdata
)
# libpulse finds calls (another program recording from a microphone);
# libcanberra plays the desktop sound theme's event sounds on the cards.
build_pkgs+=(libpulse-dev libcanberra-gtk3-dev)
# ccache keeps the three builds of a test run (plain, sanitizers, fuzz)
# cheap to repeat in a fresh checkout;
# clang and its sanitizer and libFuzzer runtimes build the fuzz targets;
# clang-format checks the layout of the sources;
# zbarimg reads the pairing QR code back in the cloud tests; mutter runs
# headless as the GNOME Wayland compositor of the tracker's desktop tests, sway
# as the wlroots one (wtype types into it, grim photographs its output, and
# xwayland gives it an X display for the cards' tests with XWayland);
# gnome-shell runs headless with the program's shell extension loaded, to
# test what the extension reports; the
# install test validates the desktop entry, metainfo and manual pages;
# scripts/package.sh runs dpkg-shlibdeps (which needs file) and lintian checks
# the package; the updater tests make their certificates and signing keys
# with openssl.
test_pkgs=(xvfb xauth xdotool x11-utils x11-xserver-utils dbus-x11 openbox chromium imagemagick
  clang-14 libclang-rt-14-dev clang-format-14 zbar-tools mutter gnome-shell sway wtype grim
  xwayland desktop-file-utils appstream man-db file lintian openssl ccache)

# A real PulseAudio server (null sink and source) and parecord/pactl for the
# call and sound tests, with libcanberra's PulseAudio backend and the
# freedesktop sound theme the cards' sounds come from; gsettings
# (libglib2.0-bin) changes GNOME's do-not-disturb setting in the desktop
# do-not-disturb test.
test_pkgs+=(pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop libglib2.0-bin)

pkgs=("${build_pkgs[@]}")
(( want_test )) && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The dashboard builds with Vite, which needs Node.js 20 or newer. Debian 12's
# own nodejs is older; use it only when nothing newer is present.
node_major() { node --version 2>/dev/null | sed -E 's/^v([0-9]+).*/\1/'; }
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "Installing: nodejs npm"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nodejs npm >/dev/null
fi
if [[ -z "$(node_major)" || "$(node_major)" -lt 20 ]]; then
  echo "install-deps: Node.js 20 or newer is needed to build the dashboard (found $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi
