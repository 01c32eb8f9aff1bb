#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages in a brand-new Debian 12 root, as a new user gets
# them. Run by hand, as root, not by CI: it makes a whole Debian root and
# fetches packages from this machine's mirror (about ten minutes).
#
#   tests/package_root.sh [--variant VARIANT] [--keep DIR] [--no-build-in-root]
#
# On this machine it builds the three packages with dist/make_packages.sh
# (the tests skipped: the package test and the suite run them). Then it
# makes a fresh root (mmdebstrap --variant=important bookworm, from this
# machine's apt sources) and there, as root:
#   1. installs tikholes, tikholes-video and tikholes-import one by one
#      (apt-get install --no-install-recommends ./PACKAGE.deb) and counts
#      the packages each brings that were not there before, with what apt
#      says it downloads and adds on disk;
#   2. plays the show from tikholes alone (a GIF recorded as root from a
#      folder without pictures, /usr/games/tikholes since root's PATH has no
#      /usr/games), checks the one-line message for the missing video and
#      import helpers, then records a video once tikholes-video is there and
#      imports a photo once tikholes-import is;
#   3. unless --no-build-in-root, installs the Build-Depends (apt-get
#      build-dep) and runs dpkg-buildpackage -us -uc -b on the source, the
#      tests of dh_auto_test included, then lintian --pedantic -I -E on the
#      .changes, appstreamcli validate --pedantic and desktop-file-validate.
# It ends with the counts, and exits non-zero when any step failed.
#
# Options:
#   --variant V         mmdebstrap's variant (default important: a Debian
#                       system as installed; apt or minbase: smaller)
#   --keep DIR          make the root in DIR (new or empty) and keep it
#   --no-build-in-root  skip step 3
set -euo pipefail

# All of it is read before any of it runs (the braces to the end), so that
# editing or checking out this file during a run cannot change the run.
{

variant=important
keep=
build_in_root=1
while [ $# -gt 0 ]; do
  case "$1" in
    --variant) variant=${2:?--variant needs a name}; shift ;;
    --keep) keep=${2:?--keep needs a folder}; shift ;;
    --no-build-in-root) build_in_root=0 ;;
    -h | --help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "run it as root (it makes a Debian root)" >&2; exit 2; }
for tool in mmdebstrap dpkg-buildpackage; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install mmdebstrap dpkg-dev debhelper)" >&2; exit 2; }
done

source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /var/tmp/tikholes-package-root.XXXXXX)
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  root=$(cd "$keep" && pwd)
  [ -z "$(ls -A "$root")" ] || { echo "$root is not empty" >&2; exit 2; }
else
  root=$work/root
fi
# Never through a mount (mmdebstrap's are in a namespace of their own, and
# gone with it; this is in case).
cleanup() {
  [ -n "$keep" ] || rm -rf --one-file-system "$root"
  rm -rf "$work/debs" "$work/source.tar"
}
trap cleanup EXIT
log=$work/log.txt
echo "package_root: logging to $log"

echo "== building the packages on this machine"
DEB_BUILD_OPTIONS=nocheck "$source_dir/dist/make_packages.sh" "$work/debs" -Pnocheck >>"$log" 2>&1 ||
  { tail -n 40 "$log"; exit 1; }
tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude=./obj-\* \
  --exclude=./web/tests/node_modules -cf "$work/source.tar" .

# What runs in the root, as root.
cat >"$work/inside.sh" <<'INSIDE'
#!/bin/bash
set -uo pipefail
export DEBIAN_FRONTEND=noninteractive
unset LANG LANGUAGE LC_ALL
cd /root/tikholes
failed=()
fail() { echo "FAILED: $*"; failed+=("$*"); }
installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

apt-get update -qq
# One package after the other: what it brings that was not there.
install_one() {
  local package=$1
  installed >before.txt
  local deb
  deb=$(ls /root/tikholes/"$package"_*.deb)
  apt-get install -y --no-install-recommends "$deb" >"install-$package.log" 2>&1 ||
    { cat "install-$package.log"; fail "installing $package"; return; }
  installed >after.txt
  local new
  new=$(comm -13 before.txt after.txt | wc -l)
  local get disk
  get=$(sed -n 's/^Need to get \([^/]* [kMG]*B\).*/\1/p' "install-$package.log" | head -n 1)
  disk=$(sed -n 's/^After this operation, \(.* [kMG]*B\) of additional disk space.*/\1/p' "install-$package.log")
  echo "COUNT $package: $new new packages ($package and $((new - 1)) more), ${get:-0 B} to download, ${disk:-0 B} on disk"
  echo "NEW $package: $(comm -13 before.txt after.txt | tr '\n' ' ')"
}

# The program's run: exit code and the lines of its error output.
run() {
  local want=$1
  shift
  local code=0
  "$@" >out.txt 2>err.txt || code=$?
  [ "$code" -eq "$want" ] || { cat err.txt; fail "$* gave exit $code, not $want"; return 1; }
}

mkdir -p /tmp/elsewhere && cd /tmp/elsewhere
install_one tikholes
command -v tikholes >/dev/null && fail "tikholes is on root's PATH, which has no /usr/games"
run 0 /usr/games/tikholes --record show.gif --record-size 320x200 &&
  { grep -q '^show.gif: 181.4 s, ' err.txt && [ "$(wc -l <err.txt)" -eq 1 ] && [ ! -s out.txt ] ||
    fail "the GIF run said more than its summary: $(cat out.txt err.txt)"; }
run 0 /usr/games/tikholes --trace - --keys 100=esc && grep -q ' exit 0$' out.txt || fail "no trace"
for missing in "tikholes-video --record show.mp4" "tikholes-import import --into trip /root/tikholes/photo.png"; do
  package=${missing%% *}
  run 1 /usr/games/tikholes ${missing#* } &&
    { [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "install the package $package\$" err.txt ||
      fail "without $package: $(cat err.txt)"; }
  echo "without $package: $(cat err.txt)"
done
install_one tikholes-video
run 0 /usr/games/tikholes --record show.webm --record-size 320x200 --keys 100=esc &&
  { [ -s show.webm ] || fail "no video"; }
install_one tikholes-import
run 0 /usr/games/tikholes import --into trip --name Вася /root/tikholes/photo.png &&
  { [ -s trip/tobrek.pcx ] || fail "the import made no picture"; }
run 0 /usr/games/tikholes --pictures trip --record trip.gif --record-size 320x200 --keys 30000=esc ||
  fail "the show did not play the imported picture"

if [ "${BUILD_IN_ROOT:-1}" -eq 1 ]; then
  cd /root/tikholes && mkdir -p source/tikholes-1.0.0 && tar -C source/tikholes-1.0.0 -xf source.tar
  apt-get build-dep -y -qq ./source/tikholes-1.0.0 >build-dep.log 2>&1 ||
    { tail -n 30 build-dep.log; fail "apt-get build-dep"; }
  echo "Build-Depends brought $(grep -c '^Setting up' build-dep.log) packages"
  (cd source/tikholes-1.0.0 && DEB_BUILD_OPTIONS="parallel=${JOBS:-6}" dpkg-buildpackage -us -uc -b) \
    >dpkg-buildpackage.log 2>&1 || { tail -n 60 dpkg-buildpackage.log; fail "dpkg-buildpackage -b"; }
  grep -E '^[0-9]+% tests passed|tests failed out of' dpkg-buildpackage.log
  apt-get install -y -qq --no-install-recommends lintian appstream desktop-file-utils >tools.log 2>&1 ||
    fail "installing lintian"
  changes=$(ls source/tikholes_*.changes 2>/dev/null | head -n 1)
  if [ -n "$changes" ]; then
    lintian --pedantic -I -E "$changes" 2>&1 | grep -v 'running with root privileges' | tee lintian.txt
    grep -E '^[EWIPX]: ' lintian.txt | grep -v ': initial-upload-closes-no-bugs' && fail "lintian"
    appstreamcli validate --pedantic --no-net /usr/share/metainfo/io.github.tikholes.tikholes.metainfo.xml ||
      fail "appstreamcli validate"
    desktop-file-validate /usr/share/applications/tikholes.desktop || fail "desktop-file-validate"
  fi
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
echo "all steps passed"
INSIDE

# The root's sources are this machine's; its apt trusts a snapshot's dates
# as this machine's does.
sources=()
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -s "$f" ] && sources+=("$f")
done
aptopts=()
for opt in Acquire::Check-Valid-Until Acquire::Check-Date; do
  value=$(apt-config dump "$opt" | sed -n "s/^$opt \"\(.*\)\";$/\1/p")
  [ -n "$value" ] && aptopts+=(--aptopt="$opt \"$value\"")
done

echo "== mmdebstrap --variant=$variant bookworm, then the packages in it (see $log)"
code=0
# In a mount namespace of its own, so that nothing it mounts in the root
# (/proc, /sys, /dev) can stay behind.
unshare --mount --propagation private mmdebstrap --variant="$variant" "${aptopts[@]}" \
  --customize-hook="mkdir -p \"\$1/root/tikholes\" && cp $work/debs/*.deb $work/source.tar $work/inside.sh \"\$1/root/tikholes/\" && cp '$source_dir/docs/screens/crew-tobrek.png' \"\$1/root/tikholes/photo.png\"" \
  --customize-hook="chroot \"\$1\" env BUILD_IN_ROOT=$build_in_root JOBS=6 bash /root/tikholes/inside.sh 2>&1 | tee $work/inside.log" \
  --customize-hook="grep -q '^all steps passed' $work/inside.log" \
  bookworm "$root" "${sources[@]}" >>"$log" 2>&1 || code=$?
grep -E '^(COUNT|NEW|without|Build-Depends|FAILED|  |all steps|[0-9]+% tests)' "$work/inside.log" 2>/dev/null || true
[ "$code" -eq 0 ] || { echo "package_root: failed (exit $code): see $log and $work/inside.log"; exit 1; }
echo "package_root: passed; the log is $log"
exit 0
}
