#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a stretch of the show costs the program and the terminal that shows
# it, in one way of drawing: the program's CPU, the terminal emulator's own
# CPU (xterm, kitty, or the tmux server) and the bytes a second sent to it.
#
#   tests/bench/terminal_load.sh [BUILD_DIR] TERMINAL GRAPHICS COLORS FROM UNTIL
#
# TERMINAL: xterm (a VT340 with 256 colour registers, 160 x 50 cells), kitty
# (1280 x 800) on a virtual X server, or tmux (160 x 50); GRAPHICS and
# COLORS as --graphics and --colors take them. FROM and UNTIL are seconds of
# the show (real clock from the program's start): 0 15 the falling title,
# 145 154 the pixels dripping down. Each run plays the show up to UNTIL.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/bench/x_terminal.sh
build=${1:-build/default}
terminal=${2:-xterm}
graphics=${3:-auto}
colors=${4:-auto}
from_s=${5:-145}
until_s=${6:-154}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
xvfb_pid=
terminal_pid=
socket=tikholes-load-$$
cleanup() {
  [ -n "$terminal_pid" ] && kill "$terminal_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  tmux -L "$socket" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

run="cd '$pictures' && echo \$\$ >'$work/pid' && exec env -u COLORTERM -u TMUX LC_ALL=C.UTF-8 \
  '$binary' --terminal --graphics '$graphics' --colors '$colors' --wait-log '$work/waits.log'"
if [ "$terminal" = tmux ]; then
  LC_ALL=C.UTF-8 tmux -L "$socket" -u new-session -d -s load -x 160 -y 50 "$run"
  emulator_pid=$(tmux -L "$socket" display -p '#{pid}')
else
  start_x_server "$work"
  start_x_terminal "$terminal" "$run"
  emulator_pid=$terminal_pid
fi
for _ in $(seq 1 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
pid=$(cat "$work/pid")

hz=$(getconf CLK_TCK)
# Seconds since the program started.
alive() {
  awk -v start="$(awk '{ print $22 }' "/proc/$pid/stat")" -v hz="$hz" '{ print $1 - start / hz }' \
    /proc/uptime
}
# CPU seconds (user + system) of a process so far.
cpu() { awk -v hz="$hz" '{ print ($14 + $15) / hz }' "/proc/$1/stat"; }
# Bytes the program has written (the terminal's, the wait log's).
written() { awk '$1 == "wchar:" { print $2 }' "/proc/$pid/io"; }
sample() { echo "$(alive) $(cpu "$pid") $(cpu "$emulator_pid") $(written) $(stat -c %s "$work/waits.log" 2>/dev/null || echo 0)"; }

while awk -v a="$(alive)" -v f="$from_s" 'BEGIN { exit !(a < f) }'; do sleep 0.05; done
first=$(sample)
while awk -v a="$(alive)" -v u="$until_s" 'BEGIN { exit !(a < u) }'; do sleep 0.05; done
last=$(sample)
kill -TERM "$pid"

python3 - "$first" "$last" "$terminal" "$graphics" "$colors" <<'PY'
import sys
a = list(map(float, sys.argv[1].split()))
b = list(map(float, sys.argv[2].split()))
terminal, graphics, colors = sys.argv[3:6]
seconds = b[0] - a[0]
sent = (b[3] - a[3]) - (b[4] - a[4])  # the wait log's lines are not the terminal's
print(f"{terminal}, --graphics {graphics} --colors {colors}, {a[0]:.1f}-{b[0]:.1f} s: "
      f"program {100 * (b[1] - a[1]) / seconds:.1f} % of a core, "
      f"{terminal} {100 * (b[2] - a[2]) / seconds:.1f} %, "
      f"{sent / seconds / 1000:.1f} kB/s to the terminal")
PY
