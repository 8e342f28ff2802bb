#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package from a build folder and checks it:
#   package.sh [BUILD_DIR]     (build-test by default, the folder scripts/test.sh builds)
# The folder is configured and built first when needed (nothing is rebuilt after test.sh).
# Checks: desktop-file-validate on every desktop entry, appstreamcli validate --no-net on every
# metainfo file, lintian on the package (errors fail), and every installed program has its man
# page and answers --help and --version without a display. Prints the package's sizes.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/deps.sh --package

build="${1:-build-test}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "$(nproc)"

echo "== Debian package"
rm -f "$build"/dashtools_*.deb
(cd "$build" && cpack -G DEB)
deb="$(ls "$build"/dashtools_*.deb)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"

echo "== desktop-file-validate"
for f in "$stage"/usr/share/applications/*.desktop; do
    desktop-file-validate "$f"
    echo "ok $(basename "$f")"
done

echo "== appstreamcli validate --no-net"
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml

echo "== Programs: man page, --help and --version without a display"
status=0
for exe in "$stage"/usr/bin/*; do
    name="$(basename "$exe")"
    if [ ! -f "$stage/usr/share/man/man1/$name.1.gz" ]; then
        echo "missing man page of $name" >&2
        status=1
    fi
    for option in --help --version; do
        if ! env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" "$option" >/dev/null; then
            echo "$name $option failed without a display" >&2
            status=1
        fi
    done
done
[ "$status" -eq 0 ]

echo "== lintian"
lintian --fail-on error "$deb" || {
    echo "lintian found errors" >&2
    exit 1
}

size="$(stat -c %s "$deb")"
installed="$(dpkg-deb -f "$deb" Installed-Size)"
echo "Package $(basename "$deb"): $((size / 1024)) KiB; installed size $installed KiB"
