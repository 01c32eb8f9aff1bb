#!/usr/bin/env bash
# The floors keep to themselves: the show and the graphics library include
# no host library, and only the start-up, which reads the command line,
# sees CLI11 (and photo import, import/main.cpp, a program of its own
# with its own command line). Lists every include that breaks this and fails.
set -u
cd "$1"
status=0
host='#include <(SDL|gif_lib|png|zlib|webp/|lib(av|sw)[a-z]*/|CLI/)'
if grep -nE "$host" show/* vga13/*; then
  echo "show/ and vga13/ include no host library" >&2
  status=1
fi
if grep -rnE '#include <CLI/' --include='*.h' --include='*.cpp' platform tools import tests show vga13 |
  grep -vE '^(platform/startup/desktop_startup.cpp|import/main.cpp):'; then
  echo "only the command-line readers (platform/startup/desktop_startup.cpp, import/main.cpp) include CLI11" >&2
  status=1
fi
exit $status
