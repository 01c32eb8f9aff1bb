#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How well the terminal presenter keeps the show's time, and what it costs.
#
#   tests/bench/terminal_timing.sh [BUILD_DIR] [COLUMNS ROWS]
#
# Plays the title in tmux on the real clock (COLORTERM=truecolor), presses
# Esc at 15 s (no checkpoint stands in the title's last phase, so the show
# ends at the crew scene's first one, at 19.2 s) and answers the sign-off.
# Reports, from the program's --wait-log:
#   - how late each pause ended (50th, 99th percentile, worst; goal: 99th
#     within 2 ms),
#   - the run's length to the end of its last pause against the sum of its
#     pauses (goal: within 0.5 %),
#   - CPU time to the sign-off, from /proc/PID/schedstat, and over the whole
#     run from /usr/bin/time -v (goal: under 2 % of one core),
#   - the bytes sent to the terminal.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
columns=${2:-160}
rows=${3:-50}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
socket=tikholes-timing-$$
session=timing
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The pauses the same run takes, from a virtual run with the same key.
(cd "$pictures" && "$binary" --trace - --keys 15000=esc) >"$work/trace.txt"
pauses_ms=$(awk '$2 == "wait" { s += $3; n++ } END { print s }' "$work/trace.txt")
pause_count=$(awk '$2 == "wait" { n++ } END { print n }' "$work/trace.txt")

tmux -L "$socket" new-session -d -s "$session" -x "$columns" -y "$rows" \
  "cd '$pictures' && COLORTERM=truecolor /usr/bin/time -v -o '$work/time.txt' \
     sh -c 'echo \$\$ >$work/pid; exec $binary --terminal --wait-log $work/waits.log'; \
     touch '$work/done'; sleep 2"
tmux -L "$socket" pipe-pane -t "$session" -o "cat >'$work/output.bin'"
sleep 15
tmux -L "$socket" send-keys -t "$session" Escape
for _ in $(seq 1 200); do
  tmux -L "$socket" capture-pane -p -t "$session" | grep -q "2004v" && break
  sleep 0.1
done
# CPU time to the sign-off, in nanoseconds (the scheduler's own count, finer
# than the 10 ms ticks /usr/bin/time reports), and the time since start.
pid=$(cat "$work/pid")
cpu_ns=$(cut -d' ' -f1 "/proc/$pid/schedstat")
start_ticks=$(awk '{ print $22 }' "/proc/$pid/stat")
alive_s=$(awk -v start="$start_ticks" -v hz="$(getconf CLK_TCK)" '{ print $1 - start / hz }' /proc/uptime)
tmux -L "$socket" send-keys -t "$session" x
for _ in $(seq 1 100); do
  [ -e "$work/done" ] && break
  sleep 0.1
done
[ -e "$work/done" ] || { echo "the program did not end" >&2; exit 1; }
sleep 0.3

python3 - "$work" "$pauses_ms" "$pause_count" "$cpu_ns" "$alive_s" <<'EOF'
import os
import re
import sys

work, pauses_ms, pause_count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cpu_ns, alive_s = int(sys.argv[4]), float(sys.argv[5])
waits = [tuple(map(int, line.split())) for line in open(os.path.join(work, "waits.log"))]
late = sorted((woke - deadline) / 1000 for deadline, woke in waits)


def percentile(p):
    return late[min(len(late) - 1, int(p / 100 * len(late)))]


time_v = open(os.path.join(work, "time.txt")).read()
user = float(re.search(r"User time \(seconds\): ([\d.]+)", time_v).group(1))
system = float(re.search(r"System time \(seconds\): ([\d.]+)", time_v).group(1))
wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): ([\d:.]+)", time_v).group(1)
seconds = 0.0
for part in wall.split(":"):
    seconds = seconds * 60 + float(part)
exit_status = re.search(r"Exit status: (\d+)", time_v).group(1)
sent = os.path.getsize(os.path.join(work, "output.bin"))
run_ms = waits[-1][1] / 1000
print(f"pauses:      {len(waits)} (the virtual run takes {pause_count}), {pauses_ms} ms in all")
print(f"lateness:    median {percentile(50):.3f} ms, 99th percentile {percentile(99):.3f} ms, "
      f"worst {late[-1]:.3f} ms")
print(f"run length:  {run_ms:.1f} ms to the end of the last pause, "
      f"{(run_ms - pauses_ms) / pauses_ms * 100:+.3f} % against the pauses")
print(f"CPU:         {cpu_ns / 1e6:.1f} ms in the {alive_s:.2f} s to the sign-off = "
      f"{cpu_ns / 1e9 / alive_s * 100:.3f} % of one core; /usr/bin/time: {user:.2f} s user + "
      f"{system:.2f} s system over {seconds:.2f} s")
print(f"terminal:    {sent} bytes sent, {sent / run_ms:.1f} kB/s over the show")
print(f"exit status: {exit_status}")
EOF
