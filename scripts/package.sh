#!/usr/bin/env bash
# Builds the Debian package of both programs (quorvel_VERSION_ARCH.deb) from the build folder,
# and checks it: desktop-file-validate on its desktop entries, lintian on the package.
#
# Usage: scripts/package.sh [OUTPUT-FOLDER]   (build/package by default). QUORVEL_BUILD
# names another build folder than build/. Prints the package's path as its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${QUORVEL_BUILD:-$root/build}
output=$(realpath -m "${1:-$build/package}")

scripts/install-packages.sh
if [ "$build" = "$root/build" ]; then
    scripts/build.sh >/dev/null
else
    cmake --build "$build" >/dev/null
fi
mkdir -p "$output"
rm -f "$output"/quorvel_*.deb
(cd "$build" && cpack -G DEB -B "$output" >"$output/cpack.log") || {
    cat "$output/cpack.log" >&2
    exit 1
}
rm -rf "$output/_CPack_Packages"
deb=$(ls "$output"/quorvel_*.deb)

# The desktop entries as installed, then the whole package.
check=$(mktemp -d)
trap 'rm -rf "$check"' EXIT
dpkg-deb -x "$deb" "$check"
desktop-file-validate "$check"/usr/share/applications/*.desktop
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >&2
echo "$deb"
