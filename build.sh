#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# tikholes: build and play the show, or build and run every test.
#
#   ./build.sh play [OPTIONS...]   build (release) and play the show here
#   ./build.sh test                build and run the whole test suite
#   ./build.sh build               just build (the default preset)
#   ./build.sh package             build the Debian packages into build/package/
#                                  (tikholes, tikholes-import, tikholes-video)
#   ./build.sh web                 build the page into build/web/site
#
# play builds in build/release, never touching the test build's settings,
# and plays in the folder it was started from (where a recording or a
# screenshot then lands), with the built pictures.
# Installs the Debian packages it needs when they are missing (as root, or
# through sudo).
set -euo pipefail
here=$PWD
cd "$(dirname "$0")"
root=$PWD

PLAY_PACKAGES=(cmake g++ make pkg-config zlib1g-dev libpng-dev libcli11-dev libsdl2-dev
  libgif-dev console-setup-linux libx11-dev libncurses-dev libavformat-dev libavcodec-dev
  libswscale-dev libavutil-dev libvips-dev libimagequant-dev libdlib-dev liblapack-dev libblas-dev
  libwebp-dev)
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  imagemagick python3 python3-pil libsdl2-image-dev xvfb xdotool x11-utils tmux clang-format time kitty
  dpkg-dev debhelper file lintian man-db desktop-file-utils appstream bash-completion hyperfine
  openbox xterm screen chafa libchafa-dev libsixel-dev ffmpeg gifsicle python3-skimage xscreensaver)
# The packages' own Build-Depends are read from debian/control.
PACKAGE_PACKAGES=(dpkg-dev debhelper)

# The page (Emscripten; its host tools need the compiler, zlib and libpng),
# and the browsers its tests run in, with an X server and xdotool for the
# browser's own keys. Node.js and npm come from Debian only when the
# machine has none.
WEB_PACKAGES=(emscripten cmake g++ make zlib1g-dev libpng-dev console-setup-linux)
WEB_TEST_PACKAGES=(chromium firefox-esr xvfb xdotool)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# What debian/control's Build-Depends names and is missing.
install_build_depends() {
  dpkg-checkbuilddeps >/dev/null 2>&1 && return 0
  echo "Installing the packages' Build-Depends (debian/control)"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get build-dep -y -qq ./
}

jobs=$(nproc 2>/dev/null || echo 2)

install_node() {
  command -v node >/dev/null || install_missing nodejs
  command -v npm >/dev/null || install_missing npm
}

build_web() {
  install_missing "${WEB_PACKAGES[@]}"
  install_node
  build web
}

# The page's tests: its program under Node.js against the stored trace, and
# the page in Chromium and Firefox ESR (puppeteer-core, as pinned in
# web/tests/package-lock.json; it never downloads a browser). Returns
# non-zero on the first step that fails, having said which.
test_web() {
  install_missing "${WEB_TEST_PACKAGES[@]}" || { echo "could not install ${WEB_TEST_PACKAGES[*]}"; return 1; }
  install_missing "${WEB_PACKAGES[@]}" && install_node || { echo "could not install the page's build tools"; return 1; }
  build web || { echo "the page did not build"; return 1; }
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix web/tests --ignore-scripts --no-audit --no-fund ||
    { echo "npm ci --prefix web/tests failed: the page's test tools are missing"; return 1; }
  ctest --preset web
}

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
}

what=${1:-play}
[ $# -gt 0 ] && shift
case "$what" in
  play)
    install_missing "${PLAY_PACKAGES[@]}"
    build release
    pictures=(--pictures "$root/build/release/pictures")
    for arg in "$@"; do
      [[ $arg == --pictures || $arg == --pictures=* ]] && pictures=()
    done
    cd "$here" && exec "$root/build/release/show/tikholes" "${pictures[@]}" "$@"
    ;;
  build)
    install_missing "${PLAY_PACKAGES[@]}"
    build default
    ;;
  test)
    install_missing "${PLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    # Every part runs, whatever failed before it; the failures are listed
    # at the end, and any of them makes the exit code non-zero.
    failed=()
    echo "== the desktop build and its tests (ctest --preset default, $jobs at a time)"
    if cmake --preset default -DTIKHOLES_TESTS=ON -DTIKHOLES_BENCH=ON >/dev/null &&
      cmake --build --preset default -j "$jobs"; then
      ctest --preset default -j "$jobs" || failed+=("the desktop tests (ctest --preset default; see build/default/Testing/Temporary/LastTest.log)")
    else
      failed+=("the desktop build")
    fi
    echo "== the page and its tests (ctest --preset web)"
    test_web || failed+=("the page's tests (ctest --preset web; see build/web/Testing/Temporary/LastTest.log)")
    if [ ${#failed[@]} -gt 0 ]; then
      echo "FAILED:" >&2
      printf '  %s\n' "${failed[@]}" >&2
      exit 1
    fi
    echo "All tests passed."
    ;;
  web)
    build_web
    echo "The page is in build/web/site: python3 -m http.server -d build/web/site"
    ;;
  package)
    # The packages' Build-Depends (debian/control) and the tools to build them.
    install_missing "${PACKAGE_PACKAGES[@]}"
    install_build_depends
    dist/make_packages.sh build/package
    ;;
  *)
    echo "usage: ./build.sh play [OPTIONS...] | test | build | package | web" >&2
    exit 2
    ;;
esac
