#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the stored trace of the whole show anew from a release build.
# Only for a change to what the show draws that is meant: say why in the
# commit message.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build --preset default -j "$(nproc)" >/dev/null
(cd build/default/pictures && ../show/tikholes --trace -) > tests/golden/show.trace
git diff --stat tests/golden/show.trace
