#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What each folder may include (HACKING.md, "Three floors"). Calls go down
# only: show/ -> vga13/ -> platform/. The show and the graphics library see
# neither a presenter nor the machine's devices they must not; no presenter sees
# the show, the graphics library or another presenter (their shared parts
# are in platform/present/common/); each presenter includes only its own host
# libraries, as its library links only them; and only the two command-line
# readers see CLI11. Lists every include that breaks a rule, says the rule,
# and fails.
#
#   tests/layering_test.sh SOURCE_DIR
set -u
# report runs in this shell at the end of each pipeline, so that it can set status.
shopt -s lastpipe
cd "$1"
status=0

# Every header a host library installs that some folder here includes.
host='SDL|X11/|png\.h|gif_lib\.h|zlib\.h|webp/|CLI/|libav|libsw|vips/|libimagequant|dlib/|emscripten|curses\.h|term\.h'
# The C++ library's own headers (<cstdint>, <vector>): anyone may.
standard='[a-z_0-9]+'

# "file:line:header" for every #include in the given files.
includes() {
  [ $# -gt 0 ] || return 0
  grep -HnoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "$@" 2>/dev/null |
    sed -E 's/:[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"]$/:\1/'
}

# "SDL, X11/, png.h": a pattern of library headers as people write them.
shown() {
  local names=${1//\\/}
  echo "${names:-none}" | sed 's/|/, /g'
}

# The C++ files directly in a folder.
files_of() {
  [ -d "$1" ] || return 0
  find "$1" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) | sort
}

# Reports the includes given on stdin (if any) under the rule.
report() {
  local found
  found=$(cat)
  if [ -n "$found" ]; then
    echo "$found"
    echo "  -> $1" >&2
    status=1
  fi
}

# The show: never a presenter, the machine's devices or clock, the start-up
# (only the program's main starts it) or a host library. What it uses of the
# machine is the runtime's services.
machine_devices='platform/(presenter|machine|vga|keyboard|clock)\.h'
includes $(files_of show) |
  grep -E ":(platform/present/|platform/startup/|$machine_devices|($host))" |
  grep -vE '^show/main\.cpp:[0-9]+:platform/startup/startup\.h$' |
  report "show/ includes no presenter, none of the machine's devices or its clock (platform/presenter.h, machine.h, vga.h, keyboard.h, clock.h), no start-up (platform/startup/startup.h only in show/main.cpp) and no host library"

# The graphics library: never the show, a presenter, the start-up or a host
# library; of the machine only the VGA card and the runtime, not the
# keyboard, the clock or the presenters' interface.
includes $(files_of vga13) |
  grep -E ":(show/|platform/present/|platform/startup/|platform/(presenter|machine|keyboard|clock)\.h|($host))" |
  report "vga13/ includes no show/, presenter, start-up, host library, nor of the machine more than platform/vga.h and the runtime's services"

# The machine: nothing above it, no presenter, no host library.
includes $(files_of platform) |
  grep -E ":(show/|vga13/|platform/present/|platform/startup/|($host))" |
  report "platform/ (the machine) includes no show/, vga13/, presenter, start-up or host library"

# Each way of showing: only its own folder, the shared parts and the
# machine, and only its own host libraries.
declare -A own_libraries=(
  [window]='SDL|X11/|png\.h'
  [terminal]='curses\.h|term\.h|zlib\.h'
  [record]='libav|libsw|png\.h|webp/|zlib\.h'
  [page]='emscripten'
)
for dir in platform/present/*/; do
  [ -d "$dir" ] || continue
  way=$(basename "$dir")
  mine=${own_libraries[$way]:-}
  includes $(files_of "$dir") |
    grep -E ":(show/|vga13/|platform/startup/|platform/present/)" |
    grep -vE ":platform/present/(common|$way)/" |
    report "platform/present/$way/ includes no show/, vga13/, start-up or other presenter (what presenters share is in platform/present/common/)"
  includes $(files_of "$dir") |
    grep -E ":($host)" |
    { if [ -n "$mine" ]; then grep -vE ":($mine)"; else cat; fi; } |
    report "platform/present/$way/ includes only its own host libraries ($(shown "$mine"))"
done

# The start-up picks a presenter; it knows nothing of the show.
includes $(files_of platform/startup) |
  grep -E ":(show/|vga13/)" |
  report "platform/startup/ includes no show/ or vga13/"

# Photo import is a program of its own: the files it shares with the show
# (crew.txt, output files, the pictures' folder), the PCX writer, the
# machine's constants and the show's font (its own library, to check that a
# name can be drawn); never the rest of the show, a presenter, the start-up
# or the machine's runtime, and only its own host libraries.
includes $(files_of import) |
  grep -E ":(show/|platform/present/|platform/startup/|platform/(runtime|clock|keyboard|presenter|machine)\.h|($host))" |
  grep -vE ':(show/showfont\.h|vips/|libimagequant|CLI/)' |
  grep -vE '^import/faces\.cpp:[0-9]+:dlib/' |
  report "import/ includes of the show only its font (show/showfont.h), no presenter, start-up or machine runtime, and of the host libraries only libvips, libimagequant, CLI11 and (in import/faces.cpp, the face detector) dlib"

# Only the two command-line readers see CLI11.
grep -rnE '#include <CLI/' --include='*.h' --include='*.cpp' platform tools import tests show vga13 web 2>/dev/null |
  grep -vE '^(platform/startup/desktop_startup.cpp|import/main.cpp):' |
  report "only the command-line readers (platform/startup/desktop_startup.cpp, import/main.cpp) include CLI11"

exit $status
