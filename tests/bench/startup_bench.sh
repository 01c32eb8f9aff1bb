#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# How light the show's program is: the time `tikholes --help` takes
# (hyperfine; goal: at most 40 ms) and how many shared libraries the show
# maps while it plays in a terminal (goal: at most 40). The window, the
# videos and photo import are helper programs with the large libraries
# (platform/startup/helpers.h), so neither figure includes them.
#
#   tests/bench/startup_bench.sh [BUILD_DIR] [OTHER_PROGRAM]
#
# OTHER_PROGRAM, when given (an older build's show/tikholes, say), is
# measured beside it. Needs hyperfine and tmux.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
other=${2:-}
for tool in hyperfine tmux; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (apt-get install $tool)" >&2; exit 2; }
done
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
socket=tikholes-startup-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

programs=("$binary")
[ -n "$other" ] && programs+=("$(realpath "$other")")

echo "== tikholes --help (goal: at most 40 ms)"
commands=()
for program in "${programs[@]}"; do commands+=("$program --help"); done
hyperfine --shell=none --warmup 10 --runs 100 --export-json "$work/help.json" \
  --output=null "${commands[@]}" >/dev/null
python3 - "$work/help.json" <<'PY'
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    t = sorted(r["times"])
    print(f"{r['command']}: mean {r['mean'] * 1e3:.1f} ms, median {r['median'] * 1e3:.1f} ms, "
          f"min {t[0] * 1e3:.1f} ms, max {t[-1] * 1e3:.1f} ms ({len(t)} runs)")
PY

# The libraries a running program has mapped: every shared object file in
# its address space, the loader's own included (the vDSO has no file).
mapped() { awk '$6 ~ /\.so/ { print $6 }' "/proc/$1/maps" | sort -u | wc -l; }

echo "== shared libraries mapped while the show plays in a terminal (goal: at most 40)"
for program in "${programs[@]}"; do
  rm -f "$work/pid" "$work/done"
  tmux -L "$socket" new-session -d -s show -x 160 -y 50 \
    "cd '$pictures' && env -u DISPLAY -u WAYLAND_DISPLAY sh -c 'echo \$\$ >$work/pid; exec $program --terminal'; touch $work/done"
  for _ in $(seq 1 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
  pid=$(cat "$work/pid")
  # Playing: the title is on the screen once the terminal has been asked
  # what it shows and the first frame drawn.
  for _ in $(seq 1 100); do
    [ "$(tmux -L "$socket" capture-pane -p -t show | tr -d ' \n' | wc -c)" -gt 0 ] && break
    sleep 0.05
  done
  sleep 1
  count=$(mapped "$pid")
  echo "$program --terminal: $count"
  awk '$6 ~ /\.so/ { print "    " $6 }' "/proc/$pid/maps" | sort -u >"$work/libraries.txt"
  [ "$count" -le 12 ] && cat "$work/libraries.txt"
  tmux -L "$socket" send-keys -t show Escape
  sleep 0.5
  tmux -L "$socket" kill-server 2>/dev/null || true
done
