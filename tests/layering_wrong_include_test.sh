#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The layering test catches a wrong include: on a copy of the sources, each
# include below, added to one file, must make tests/layering_test.sh fail and
# name that file, and the copy as it is must pass.
#
#   tests/layering_wrong_include_test.sh SOURCE_DIR
set -u
src=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$src/show" "$src/vga13" "$src/platform" "$src/import" "$copy/"
mkdir -p "$copy/tools" "$copy/tests" "$copy/web"
check="$src/tests/layering_test.sh"

if ! out=$("$check" "$copy" 2>&1); then
  echo "the sources as they are fail the layering test:"
  echo "$out"
  exit 1
fi

status=0
# file | the include added to it
while IFS='|' read -r file include; do
  [ -z "$file" ] && continue
  cp "$copy/$file" "$copy/$file.orig"
  { echo "$include"; cat "$copy/$file.orig"; } >"$copy/$file"
  if out=$("$check" "$copy" 2>&1) || ! grep -q "^$file:1:" <<<"$out"; then
    echo "not caught: $include in $file"
    echo "$out"
    status=1
  fi
  mv "$copy/$file.orig" "$copy/$file"
done <<'CASES'
show/runshow.cpp|#include "platform/present/window/window.h"
show/crewscene.cpp|#include "platform/presenter.h"
show/countdown.cpp|#include "platform/vga.h"
show/lifecycle.cpp|#include "platform/startup/startup.h"
show/crew.cpp|#include <SDL.h>
vga13/vga13.cpp|#include "show/show.h"
vga13/palette.cpp|#include "platform/present/trace/trace.h"
platform/clock.cpp|#include "vga13/vga13.h"
platform/runtime.cpp|#include <png.h>
platform/present/terminal/terminal.cpp|#include <SDL.h>
platform/present/terminal/keys.cpp|#include <X11/Xlib.h>
platform/present/window/window.cpp|#include "platform/present/terminal/keys.h"
platform/present/record/recorder.cpp|#include "show/show.h"
platform/present/common/fit.cpp|#include "platform/present/window/window.h"
platform/present/trace/trace.cpp|#include <zlib.h>
platform/startup/desktop_startup.cpp|#include "show/show.h"
import/photo.cpp|#include "platform/runtime.h"
vga13/image.cpp|#include <CLI/CLI.hpp>
CASES
exit $status
