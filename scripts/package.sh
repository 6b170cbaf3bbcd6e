#!/usr/bin/env bash
# Builds the release files in OUT_DIR (default: dist/):
#   lumivane_VERSION_amd64.deb                 Debian package, installs to /usr
#   lumivane-VERSION-linux-x86_64.tar.gz       self-contained tree for
#                                              scripts/install-user.sh and self-update
#   scripts/package.sh [OUT_DIR]
# Then: lintian OUT_DIR/*.deb, and scripts/sign-release.sh for the tarball's manifest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/dist}
# LUMIVANE_PACKAGE_BUILD and CMAKE_BUILD_TYPE choose the build folder (default build-package/)
# and type (default Release).
build=${LUMIVANE_PACKAGE_BUILD:-$root/build-package}
jobs=$(nproc 2>/dev/null || echo 2)
mkdir -p "$out"
out=$(cd "$out" && pwd)

"$root/scripts/build-dashboard.sh"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Only the programs are built: installing does not wait for the tests.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" "${launcher[@]}" \
  -DCMAKE_INSTALL_PREFIX=/usr -DLUMIVANE_INSTALL_KIND=package \
  -DLUMIVANE_BUILD_BENCHMARKS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
targets=(lumivane lumivane-notify lumivane_man_pages)
grep -q '^LUMIVANE_BUILD_GUI:BOOL=ON' "$build/CMakeCache.txt" && targets+=(lumivane-window)
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$build/cpack" >/dev/null)
cp "$build/cpack/lumivane_${version}_amd64.deb" "$out/"
echo "$out/lumivane_${version}_amd64.deb"

echo "== tree archive"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/lumivane" --strip >/dev/null
# The same programs; this tree belongs to its user and updates itself.
echo tree > "$stage/lumivane/share/lumivane/install-kind"
tar --owner=0 --group=0 --numeric-owner -czf "$out/lumivane-${version}-linux-x86_64.tar.gz" \
  -C "$stage/lumivane" .
echo "$out/lumivane-${version}-linux-x86_64.tar.gz"
