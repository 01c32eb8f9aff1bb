#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian packages (tikholes, tikholes-import, tikholes-video)
# from this source tree with dpkg-buildpackage, as a distribution would:
# the one way they are made, for ./build.sh package and the package test.
#
#   dist/make_packages.sh OUT_DIR [dpkg-buildpackage options...]
#
# The tree as it is now (committed or not, without build/ and .git) is
# copied to OUT_DIR/source/tikholes-VERSION and built there, so that the
# build leaves nothing in this tree; the .debs, the .buildinfo and the
# .changes end up in OUT_DIR, the build's log in OUT_DIR/build.log.
set -euo pipefail
out=${1:?usage: make_packages.sh OUT_DIR [dpkg-buildpackage options...]}
shift
source_dir=$(cd "$(dirname "$0")/.." && pwd)

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
upstream=${version%-*}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tree=$out/source/tikholes-$upstream
rm -rf "$out/source"
mkdir -p "$tree"
tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./obj-\* \
  --exclude=./web/tests/node_modules -cf - . | tar -C "$tree" -xf -
rm -f "$out"/tikholes*_"$version"_*.deb "$out"/tikholes_"$version"_*.{changes,buildinfo}

jobs=${TIKHOLES_PACKAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$jobs"
if ! (cd "$tree" && dpkg-buildpackage -us -uc -b "$@") >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed: the whole log is $out/build.log" >&2
  exit 1
fi
mv "$out"/source/tikholes*_"$version"_*.deb "$out"/source/tikholes_"$version"_*.changes \
  "$out"/source/tikholes_"$version"_*.buildinfo "$out"/
rm -rf "$out/source"
ls "$out"/*.deb
