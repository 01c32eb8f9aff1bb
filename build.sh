#!/usr/bin/env bash
# tikholes: build and play the show, or build and run every test.
#
#   ./build.sh play [OPTIONS...]   build (release) and play the show
#   ./build.sh test                build and run the whole test suite
#   ./build.sh build               just build (release)
#
# Installs the Debian packages it needs when they are missing (as root, or
# through sudo).
set -euo pipefail
cd "$(dirname "$0")"

PLAY_PACKAGES=(cmake g++ make pkg-config zlib1g-dev libpng-dev libcli11-dev libsdl2-dev
  libgif-dev console-setup-linux libx11-dev)
TEST_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  imagemagick python3 python3-pil libsdl2-image-dev xvfb xdotool x11-utils tmux clang-format time
  openbox)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
}

jobs=$(nproc 2>/dev/null || echo 2)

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
    cmake --preset default -DTIKHOLES_TESTS=OFF -DTIKHOLES_BENCH=OFF >/dev/null
    cmake --build --preset default -j "$jobs"
    cd build/default/pictures && exec ../show/tikholes "$@"
    ;;
  build)
    install_missing "${PLAY_PACKAGES[@]}"
    build default
    ;;
  test)
    install_missing "${PLAY_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    cmake --preset default -DTIKHOLES_TESTS=ON -DTIKHOLES_BENCH=ON >/dev/null
    cmake --build --preset default -j "$jobs"
    ctest --preset default
    ;;
  *)
    echo "usage: ./build.sh play [OPTIONS...] | test | build" >&2
    exit 2
    ;;
esac
