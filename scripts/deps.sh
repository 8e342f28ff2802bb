#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build needs, only those that are missing.
#   deps.sh             the build and the tests
#   deps.sh --package   also the checkers of the Debian package (scripts/package.sh)
#   deps.sh --bench     also what bench/run_all.sh measures with (valgrind)
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-serialport-dev qt6-svg-dev qt6-qpa-plugins libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev libxxhash-dev  # the session library and its content hash
    libmuparser-dev  # the expressions of math channels
    libdeflate-dev  # the compression of PNG pictures
    clang libclang-rt-14-dev
    xvfb xauth imagemagick fonts-dejavu-core
    python3  # scripts/check_links.py, the documents' link check (a test)
    help2man librsvg2-bin  # man pages from --help, PNG icons from the SVG ones
)
case "${1:-}" in
    --package) packages+=(dpkg-dev desktop-file-utils appstream lintian) ;;
    --bench) packages+=(valgrind) ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
