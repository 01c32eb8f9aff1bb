#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The import benchmark: eight 12-megapixel JPEGs (made here) imported into a
# new picture folder by `tikholes import`, RUNS times; the wall time, the CPU
# time (user and system) and the peak memory (maximum resident set) of each
# run, from /usr/bin/time.
# Goals: under 2 s and under 200 MB for the eight, and CPU time within 1.5
# times the wall time (no threads spinning for nothing).
#
#   tests/bench/import_bench.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build/default}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build"/tests/bench/import_bench_photos "$work"
photos=("$work"/photo{1..8}.jpg)
echo "photos: ${#photos[@]} x 4000 x 3000 JPEG, $(du -ch "${photos[@]}" | tail -1 | cut -f1) in all"
for ((i = 1; i <= runs; i++)); do
  rm -rf "$work/trip"
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" \
    "$build"/show/tikholes import --into "$work/trip" "${photos[@]}" >/dev/null
  read -r seconds user system kib <"$work/time"
  awk -v i="$i" -v s="$seconds" -v u="$user" -v k="$system" -v m="$kib" 'BEGIN {
    printf "run %d: %.2f s, CPU %.2f s (%.2f x wall), peak %d MB\n", i, s, u + k, (u + k) / s, m / 1024 }'
done
