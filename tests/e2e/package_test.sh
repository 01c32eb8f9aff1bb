#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian packages as a distribution and a user get them: built from this
# source tree by dist/make_packages.sh (dpkg-buildpackage, the one way they
# are made), lintian --pedantic clean on the .changes, the metadata valid,
# and unpacked one by one into a scratch root: the show plays from tikholes
# alone and names the package for a missing helper, then records a video
# once tikholes-video is there and imports a photo once tikholes-import is.
#
#   package_test.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when the Debian tools or the packages' Build-Depends are
# not there. tests/package_root.sh installs the same packages with apt in a
# fresh Debian root (by hand).
set -euo pipefail
build=$1
source=$2

for tool in dpkg-buildpackage dh dpkg-deb dpkg-shlibdeps file lintian man desktop-file-validate \
  appstreamcli /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (./build.sh test installs it)"
    exit 77
  fi
done
if ! unmet=$(cd "$source" && dpkg-checkbuilddeps -Pnocheck 2>&1); then
  echo "skipped: $unmet"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tikholes-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The tests run around this one already: the package build skips its own.
DEB_BUILD_OPTIONS=nocheck TIKHOLES_PACKAGE_JOBS=${TIKHOLES_PACKAGE_JOBS:-4} \
  "$source/dist/make_packages.sh" "$scratch/out" -Pnocheck >/dev/null
version=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
for package in tikholes tikholes-import tikholes-video; do
  [ -f "$scratch/out/${package}_${version}_${arch}.deb" ] ||
    { echo "no ${package}_${version}_${arch}.deb made"; ls "$scratch/out"; exit 1; }
done
deb() { echo "$scratch/out/$1_${version}_${arch}.deb"; }

# Lintian, pedantic, with the informational tags: nothing but what is known.
# initial-upload-closes-no-bugs: there is no Debian bug asking for the
# package (an ITP) to close yet.
known='initial-upload-closes-no-bugs'
report=$(lintian --pedantic -I -E "$scratch/out/tikholes_${version}_${arch}.changes" 2>&1 |
  grep -v 'running with root privileges is not recommended' || true)
unexpected=$(grep -E '^[EWIPX]: ' <<<"$report" | grep -vE ": ($known)( |$)" || true)
[ -z "$unexpected" ] || { echo "$report"; echo "lintian reports the above"; exit 1; }

# The maintainer is one role, the same in the changelog as in control.
maintainer=$(sed -n 's/^Maintainer: //p' "$source/debian/control")
signed=$(dpkg-parsechangelog -l "$source/debian/changelog" -S Maintainer)
[ "$maintainer" = "$signed" ] ||
  { echo "debian/changelog is signed by '$signed', debian/control names '$maintainer'"; exit 1; }

# What each package depends on: the show's none of the helpers' libraries.
depends=$(dpkg-deb -f "$(deb tikholes)" Depends)
for library in libavcodec libavformat libswscale libvips libimagequant; do
  grep -q "$library" <<<"$depends" && { echo "tikholes depends on $library: $depends"; exit 1; }
done
[ "$(dpkg-deb -f "$(deb tikholes)" Suggests)" = "tikholes-import, tikholes-video, xscreensaver" ] ||
  { echo "tikholes does not suggest the two helpers' packages and XScreenSaver"; exit 1; }
grep -q libavcodec <<<"$(dpkg-deb -f "$(deb tikholes-video)" Depends)" ||
  { echo "tikholes-video does not depend on FFmpeg's libraries"; exit 1; }
grep -q libvips <<<"$(dpkg-deb -f "$(deb tikholes-import)" Depends)" ||
  { echo "tikholes-import does not depend on libvips"; exit 1; }

root=$scratch/root
dpkg-deb -x "$(deb tikholes)" "$root"
program=$root/usr/games/tikholes
[ -x "$program" ] || { echo "no usr/games/tikholes in the package"; exit 1; }
[ -x "$root/usr/libexec/tikholes/tikholes-window" ] || { echo "no window helper"; exit 1; }
for helper in tikholes-import tikholes-video; do
  [ ! -e "$root/usr/libexec/tikholes/$helper" ] || { echo "$helper is in tikholes"; exit 1; }
done
# The package's version is the program's (both from project(VERSION); the
# Debian revision is the package's own).
[ "$("$program" --version)" = "tikholes ${version%-*}" ] ||
  { echo "the package is version $version, the program says $("$program" --version)"; exit 1; }

# The man page renders without warnings in every locale: its Cyrillic as
# Cyrillic where the output is UTF-8, transliterated where it is ASCII.
page=$root/usr/share/man/man6/tikholes.6.gz
for locale in "" C C.UTF-8; do
  rendered=$(env -u LC_ALL -u LANGUAGE LANG="$locale" MANWIDTH=80 man --warnings -l "$page" 2>"$scratch/warnings")
  [ ! -s "$scratch/warnings" ] || { echo "man page warnings (LANG=$locale):"; cat "$scratch/warnings"; exit 1; }
  case $locale in
    *UTF-8) want='--name Вася --name Маша' ;;
    *) want='--name Vasya --name Masha' ;;
  esac
  grep -qF -- "$want" <<<"$rendered" ||
    { echo "the man page (LANG=$locale) does not show '$want'"; exit 1; }
done

# The desktop entry starts the program by its name; the AppStream metadata
# and the desktop entry are valid; the icons and the completion are there.
entry=$root/usr/share/applications/tikholes.desktop
desktop-file-validate "$entry"
for line in 'Exec=tikholes --window' 'TryExec=tikholes'; do
  grep -qx "$line" "$entry" || { echo "the desktop entry has no '$line'"; exit 1; }
done
appstreamcli validate --pedantic --no-net --no-color \
  "$root/usr/share/metainfo/io.github.tikholes.tikholes.metainfo.xml"
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$root/usr/share/icons/hicolor/${size}x${size}/apps/tikholes.png" ] ||
    { echo "no ${size}x${size} icon"; exit 1; }
done
[ -s "$root/usr/share/bash-completion/completions/tikholes" ] || { echo "no bash completion"; exit 1; }

# The documentation: a README without the pictures that are not installed,
# the licence as DEP-5, both changelogs.
doc=$root/usr/share/doc/tikholes
zcat "$doc/README.md.gz" | grep -q '!\[' && { echo "the installed README shows pictures"; exit 1; }
grep -qx 'License: GPL-3.0-or-later' "$doc/copyright" || { echo "the copyright names no GPL-3.0-or-later"; exit 1; }
for file in changelog.gz changelog.Debian.gz; do
  [ -s "$doc/$file" ] || { echo "no $file"; exit 1; }
done

# The screensaver, where XScreenSaver looks for its programs and their
# settings; the package suggests XScreenSaver. Run from there with no
# display, it finds the pictures (no word of missing ones) and says why it
# cannot draw.
saver=$root/usr/libexec/xscreensaver/tikholes
[ -x "$saver" ] || { echo "no usr/libexec/xscreensaver/tikholes in the package"; exit 1; }
grep -q '<screensaver name="tikholes"' "$root/usr/share/xscreensaver/config/tikholes.xml" ||
  { echo "no XScreenSaver settings for tikholes in usr/share/xscreensaver/config"; exit 1; }
if (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY "$saver" -root >/dev/null 2>"$scratch/saver.txt"); then
  echo "the screensaver ran without a display"; exit 1
fi
grep -q 'missing' "$scratch/saver.txt" && { echo "the screensaver misses its pictures:"; cat "$scratch/saver.txt"; exit 1; }
grep -q 'cannot draw on the display' "$scratch/saver.txt" ||
  { echo "the screensaver did not say why it cannot draw:"; cat "$scratch/saver.txt"; exit 1; }

# From tikholes alone, recorded from a folder without pictures: the pictures
# come from the package, nothing is said but the summary, and standard
# output stays empty.
mkdir "$scratch/elsewhere"
cd "$scratch/elsewhere"
"$program" --record show.gif --record-size 320x200 >out.txt 2>err.txt || { cat err.txt; exit 1; }
grep -q '^show.gif: 181.4 s, ' err.txt && [ "$(wc -l <err.txt)" -eq 1 ] ||
  { echo "unexpected stderr:"; cat err.txt; exit 1; }
[ ! -s out.txt ] || { echo "unexpected stdout:"; cat out.txt; exit 1; }

# Some frame shows the first traveller inside its frame at (80, 1).
/usr/bin/python3 - show.gif "$root/usr/share/games/tikholes/pictures/tobrek.pcx" <<'PY'
import sys
from PIL import Image, ImageSequence

gif = Image.open(sys.argv[1])
picture = Image.open(sys.argv[2]).convert("RGB")
inside = (1, 1, picture.width - 1, picture.height - 1)  # the frame is drawn over the edges
want = picture.crop(inside).tobytes()

def shows_traveller(frame):
    got = frame.convert("RGB").crop((81, 2, 80 + picture.width - 1, 1 + picture.height - 1))
    diff = sum(abs(a - b) for a, b in zip(got.tobytes(), want))
    return diff / len(want) < 4  # 6-bit colours widened to 8 bits

for n, frame in enumerate(ImageSequence.Iterator(gif)):
    if shows_traveller(frame):
        print(f"frame {n} shows the first traveller")
        sys.exit(0)
print("no frame shows the first traveller")
sys.exit(1)
PY

# Without the helpers' packages: one line naming the package, exit 1.
expect_missing() {
  local package=$1
  shift
  local code=0
  "$program" "$@" >out.txt 2>err.txt || code=$?
  [ "$code" -eq 1 ] && [ "$(wc -l <err.txt)" -eq 1 ] && grep -q "install the package $package\$" err.txt ||
    { echo "tikholes $* without $package (exit $code):"; cat err.txt; exit 1; }
}
expect_missing tikholes-video --record show.mp4
expect_missing tikholes-import import --into trip face.png
[ ! -e show.mp4 ] && [ ! -e trip ] || { echo "a missing helper left files behind"; exit 1; }

# With tikholes-video: a video.
dpkg-deb -x "$(deb tikholes-video)" "$root"
"$program" --record show.webm --record-size 320x200 --keys 100=esc >out.txt 2>err.txt ||
  { cat err.txt; exit 1; }
[ -s show.webm ] && grep -q '^show.webm: ' err.txt || { echo "no video recorded:"; cat err.txt; exit 1; }

# With tikholes-import: a photo made into the first traveller.
dpkg-deb -x "$(deb tikholes-import)" "$root"
/usr/bin/python3 -c '
from PIL import Image, ImageDraw
im = Image.new("RGB", (600, 800), (200, 170, 140))
ImageDraw.Draw(im).ellipse((150, 150, 450, 550), fill=(240, 200, 170))
im.save("face.png")'
"$program" import --into trip --name Вася face.png >out.txt 2>err.txt || { cat err.txt; exit 1; }
[ -s trip/tobrek.pcx ] || { echo "the import made no trip/tobrek.pcx:"; cat out.txt err.txt; exit 1; }
grep -q 'Вася' trip/crew.txt || { echo "the import wrote no name:"; cat trip/crew.txt; exit 1; }
echo "the three packages build, pass lintian and play"
