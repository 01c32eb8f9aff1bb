#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How well the terminal presenter keeps the show's time with pixel graphics,
# and what it costs: the real-clock title in xterm as a VT340 (160 x 50
# cells: sixel) or in kitty (its graphics protocol) on a virtual X server.
#
#   tests/bench/pixel_terminal_timing.sh [BUILD_DIR] [SECONDS] [GRAPHICS] [xterm|kitty]
#
# Plays the first SECONDS (default 15: the falling title) with --graphics
# GRAPHICS (default auto: sixel in xterm, kitty in kitty), then ends the program with
# SIGTERM. Reports from its --wait-log how late each pause ended (median,
# 99th percentile, worst) and its CPU time (the scheduler's own count) as a
# share of one core.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/bench/x_terminal.sh
build=${1:-build/default}
seconds=${2:-15}
graphics=${3:-auto}
terminal=${4:-xterm}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
xvfb_pid=
terminal_pid=
cleanup() {
  [ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_x_server "$work"

run="cd '$pictures' && echo \$\$ >'$work/pid' && exec env -u COLORTERM -u TMUX '$binary' \
  --terminal --graphics '$graphics' --wait-log '$work/waits.log'"
start_x_terminal "$terminal" "$run"
for _ in $(seq 1 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
pid=$(cat "$work/pid")
sleep "$seconds"
cpu_ns=$(cut -d' ' -f1 "/proc/$pid/schedstat")
start_ticks=$(awk '{ print $22 }' "/proc/$pid/stat")
alive_s=$(awk -v start="$start_ticks" -v hz="$(getconf CLK_TCK)" '{ print $1 - start / hz }' /proc/uptime)
kill -TERM "$pid"
sleep 0.5

python3 - "$work/waits.log" "$cpu_ns" "$alive_s" "$graphics" "$terminal" <<'PY'
import sys
log, cpu_ns, alive_s, graphics, terminal = (sys.argv[1], int(sys.argv[2]), float(sys.argv[3]),
                                            sys.argv[4], sys.argv[5])
waits = [tuple(map(int, line.split())) for line in open(log) if line.strip()]
late = sorted((woke - deadline) / 1000 for deadline, woke in waits)
pick = lambda p: late[min(len(late) - 1, int(p / 100 * len(late)))]
print(f"{terminal}, graphics {graphics}: {len(waits)} pauses; lateness median {pick(50):.3f} ms, "
      f"99th percentile {pick(99):.3f} ms, worst {late[-1]:.3f} ms")
print(f"CPU: {cpu_ns / 1e6:.1f} ms in {alive_s:.2f} s = {cpu_ns / 1e9 / alive_s * 100:.2f} % of one core")
PY
