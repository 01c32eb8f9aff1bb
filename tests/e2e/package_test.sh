#!/usr/bin/env bash
# The Debian package as a user gets it: built from this build tree, unpacked
# into a scratch folder, its program run from a folder of no pictures must
# record the show with the pictures in it; lintian finds no errors, the man
# page renders without warnings and the desktop entry is valid.
#
#   package_test.sh BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when the Debian tools are not there.
set -euo pipefail
build=$1
source=$2

for tool in dpkg-deb dpkg-shlibdeps file lintian man desktop-file-validate /usr/bin/python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (./build.sh test installs it)"
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tikholes-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; exit 1; }
debs=("$scratch"/out/tikholes_*_*.deb)
[ -f "${debs[0]}" ] || { echo "no tikholes_<version>_<arch>.deb made"; ls "$scratch/out"; exit 1; }
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Lintian: no errors.
if ! report=$(lintian --fail-on error "$deb" 2>&1); then
  echo "$report"
  echo "lintian reports errors"
  exit 1
fi

dpkg-deb -x "$deb" "$scratch/root"
program=$scratch/root/usr/games/tikholes
[ -x "$program" ] || { echo "no usr/games/tikholes in the package"; exit 1; }
# The package's version is the program's (both from project(VERSION)).
version=$(dpkg-deb -f "$deb" Version)
[ "$("$program" --version)" = "tikholes ${version%%-*}" ] ||
  { echo "the package is version $version, the program says $("$program" --version)"; exit 1; }

# The man page renders without warnings in every locale: its Cyrillic as
# Cyrillic where the output is UTF-8, transliterated where it is ASCII.
page=$scratch/root/usr/share/man/man6/tikholes.6.gz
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
desktop-file-validate "$scratch/root/usr/share/applications/tikholes.desktop"
grep -qx 'Exec=/usr/games/tikholes --window' "$scratch/root/usr/share/applications/tikholes.desktop" ||
  { echo "the desktop entry does not start /usr/games/tikholes --window"; exit 1; }
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$scratch/root/usr/share/icons/hicolor/${size}x${size}/apps/tikholes.png" ] ||
    { echo "no ${size}x${size} icon"; exit 1; }
done

# The screensaver, where XScreenSaver looks for its programs and their
# settings; the package suggests XScreenSaver. Run from there with no
# display, it finds the pictures (no word of missing ones) and says why it
# cannot draw.
saver=$scratch/root/usr/libexec/xscreensaver/tikholes
[ -x "$saver" ] || { echo "no usr/libexec/xscreensaver/tikholes in the package"; exit 1; }
grep -q '<screensaver name="tikholes"' "$scratch/root/usr/share/xscreensaver/config/tikholes.xml" ||
  { echo "no XScreenSaver settings for tikholes in usr/share/xscreensaver/config"; exit 1; }
dpkg-deb -f "$deb" Suggests | grep -qw xscreensaver || { echo "the package does not suggest xscreensaver"; exit 1; }
if (cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY "$saver" -root >/dev/null 2>"$scratch/saver.txt"); then
  echo "the screensaver ran without a display"; exit 1
fi
grep -q 'missing' "$scratch/saver.txt" && { echo "the screensaver misses its pictures:"; cat "$scratch/saver.txt"; exit 1; }
grep -q 'cannot draw on the display' "$scratch/saver.txt" ||
  { echo "the screensaver did not say why it cannot draw:"; cat "$scratch/saver.txt"; exit 1; }

# Recorded from a folder without pictures, by the unpacked program: the
# pictures come from beside it, and nothing is said about missing ones
# (only the recording's summary line).
mkdir "$scratch/elsewhere"
(cd "$scratch/elsewhere" && "$program" --record show.gif --record-size 320x200 \
  >"$scratch/out.txt" 2>"$scratch/err.txt") || { cat "$scratch/err.txt"; exit 1; }
grep -qv '^show.gif: 181.4 s, ' "$scratch/err.txt" && { echo "unexpected stderr:"; cat "$scratch/err.txt"; exit 1; }

# Some frame shows the first traveller inside its frame at (80, 1).
/usr/bin/python3 - "$scratch/elsewhere/show.gif" "$scratch/root/usr/share/games/tikholes/pictures/tobrek.pcx" <<'EOF'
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
EOF
