#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Pacing and CPU use of the show in a window, on the real clock, under a
# virtual X server (Xvfb, 1600 x 1200).
#
#   tests/bench/window_timing.sh [BUILD_DIR]     (default: build/default)
#
# The run: the title (15.2 s of pauses); Esc at 15 s, seen at the crew
# scene's first checkpoint after its 4 s opening pause (19.2 s); the sign-off
# answered half a second later. Every pause is logged with --wait-log as
# "<deadline_us> <woke_us>". Reports how late the pauses end (goal: 99th
# percentile within 2 ms), how far the show's clock ran past the sum of its
# pauses (goal: within 0.5%), and the CPU the program used (goal: under 5% of
# one core), with the X server's own CPU beside it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
for tool in Xvfb xdotool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "window_timing: $tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && cp -r "$work" "$KEEP_WORK"
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to fd 3.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(head -n1 "$work/display")

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

start_ns=$(date +%s%N)
(cd "$pictures" && exec /usr/bin/time -v -o "$work/time" "$binary" --window \
  --wait-log "$work/waits" >"$work/out" 2>"$work/err") &
program_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^tikholes$' | head -n1)
tikholes_pid=$(xdotool getwindowpid "$window")
xvfb_ticks_0=$(ticks "$xvfb_pid")
prog_ticks_0=$(ticks "$tikholes_pid")
steady_ns_0=$(date +%s%N)

# Sleeps until s seconds after the program was started.
sleep_until() {
  local left_ns=$(($1 * 1000000000 - ($(date +%s%N) - start_ns)))
  [ "$left_ns" -gt 0 ] && sleep "$(awk -v ns="$left_ns" 'BEGIN { printf "%.3f", ns / 1e9 }')"
  return 0
}
sleep_until 15
timeout 10 xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 200); do grep -q 2004v "$work/out" && break; sleep 0.05; done
xvfb_ticks_1=$(ticks "$xvfb_pid")
prog_ticks_1=$(ticks "$tikholes_pid")
steady_ns_1=$(date +%s%N)
sleep 0.5
xdotool key space
wait "$program_pid" && status=0 || status=$?
program_pid=

echo "exit code: $status (sign-off: $(grep -c 2004v "$work/out") line)"
awk '{ print $2 - $1 }' "$work/waits" | sort -n >"$work/late"
awk -v hz="$hz" -v steady_ns="$((steady_ns_1 - steady_ns_0))" -v last_woke="$(tail -n1 "$work/waits" | cut -d' ' -f2)" \
  -v prog_ticks="$((prog_ticks_1 - prog_ticks_0))" -v xvfb_ticks="$((xvfb_ticks_1 - xvfb_ticks_0))" '
  FNR == NR { late[++n] = $1; next }
  /User time/ { user = $NF }
  /System time/ { sys = $NF }
  /Elapsed \(wall clock\)/ { k = split($NF, t, ":"); wall = t[k - 1] * 60 + t[k] }
  END {
    p99 = late[int(n * 0.99 + 0.999)]
    pauses_us = 190 * 80000 + 4000000
    drift = (last_woke - pauses_us) / pauses_us * 100
    cpu = (user + sys) / wall * 100
    steady_s = steady_ns / 1e9
    printf "pauses: %d, late by median %d us, 99th percentile %d us, worst %d us (goal: p99 <= 2000 us)\n", n, late[int((n + 1) / 2)], p99, late[n]
    printf "show clock at the end of the last pause: %.6f s for %.3f s of pauses: %+.4f%% (goal: within 0.5%%)\n", last_woke / 1e6, pauses_us / 1e6, drift
    printf "CPU, whole run: %.2f s user + %.2f s system over %.2f s = %.2f%% of one core (goal: < 5%%)\n", user, sys, wall, cpu
    printf "CPU from the window shown to the sign-off (%.1f s): %.2f%% of one core; Xvfb meanwhile: %.2f%%\n", steady_s, prog_ticks / hz / steady_s * 100, xvfb_ticks / hz / steady_s * 100
    ok = n == 191 && p99 <= 2000 && drift <= 0.5 && drift >= -0.5 && cpu < 5
    print ok ? "PASS" : "FAIL"
    exit ok ? 0 : 1
  }' "$work/late" "$work/time"
