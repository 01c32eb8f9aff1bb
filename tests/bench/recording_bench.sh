#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the recorders make of the whole show, beside the usual tools working
# from the same frames. A benchmark, run by hand: it takes a quarter of an
# hour, and its figures depend on the machine and its load.
#
#   tests/bench/recording_bench.sh [BUILD_DIR] [gif|webp|png|video]...   (all by default)
#
# Reports, with wall time, CPU time and peak memory (/usr/bin/time -v):
#   - GIF at 320 x 200 and 640 x 480: ours, and gifsicle -O3 run on it
#     (goals: gifsicle's at least 1.5 % larger than ours, ours made in at
#     most 1.5 times one gifsicle pass);
#   - WebP and APNG at both sizes (goal: at most 0.7 times our GIF);
#   - MP4 and WebM at 1600 x 1200 (where the sharp scaling is the same 5 x 6
#     blocks as nearest scaling, so that --frames gives the peers the very
#     pictures ours encodes): ours against ffmpeg's CLI on the same frames
#     (x264 at -preset veryfast, medium and slow; libvpx-vp9 at realtime
#     speed 8, good speed 4 and good speed 2), each peer's size at ours's
#     PSNR and at ours's SSIM, interpolated between CRFs that bracket it
#     (goals: at most 0.8 times the medium peer, made faster than the
#     veryfast one). Making the peers' input frames (--frames) is timed
#     apart and not counted as theirs.
#
# Quality is measured against the frames in yuv420p, sampled in the middle
# of every 70 Hz refresh: the reference list keeps every frame's exact
# start (option framerate 70, durations in whole refreshes), one picture
# for each refresh, the last to start in it, as the recorder does.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
shift || true
parts=${*:-gif webp png video}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
# KEEP=1 keeps the files for a look.
if [ -n "${KEEP:-}" ]; then echo "files in $work"; else trap 'rm -rf "$work"' EXIT; fi

# Runs a command under /usr/bin/time; sets $wall and $cpu (s) and $rss (MB).
timed() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; exit 1; }
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
    for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f", u + s }' \
    "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident/ { printf "%.0f", $2 / 1024 }' "$work/time.txt")
}
size_of() { stat -c %s "$1"; }
record() {
  local here=$PWD
  cd "$pictures"
  timed "$binary" "$@"
  cd "$here"
}
row() { printf '%-34s %12s %9s %9s %7s  %s\n' "$@"; }
header() { echo; echo "== $1"; row "" bytes "wall s" "CPU s" "MB" "$2"; }

declare -A gif_size
if [[ " $parts " == *" gif "* ]]; then
  header "GIF, and gifsicle -O3 on it" ""
  for size in 320x200 640x480; do
    record --record "$work/show-$size.gif" --record-size "$size"
    ours=$(size_of "$work/show-$size.gif")
    gif_size[$size]=$ours
    row "ours $size" "$ours" "$wall" "$cpu" "$rss"
    ours_wall=$wall
    timed gifsicle -O3 "$work/show-$size.gif" -o "$work/gifsicle-$size.gif"
    theirs=$(size_of "$work/gifsicle-$size.gif")
    row "gifsicle -O3 on it" "$theirs" "$wall" "$cpu" "$rss" \
      "$(awk -v a="$ours" -v b="$theirs" -v w="$ours_wall" -v g="$wall" 'BEGIN {
        printf "%+.2f %% of ours; ours took %.2f times its time", 100 * (b - a) / a, w / g }')"
  done
fi

for format in webp png; do
  [[ " $parts " == *" $format "* ]] || continue
  header "$format" ""
  for size in 320x200 640x480; do
    record --record "$work/show-$size.$format" --record-size "$size"
    bytes=$(size_of "$work/show-$size.$format")
    ratio=""
    [ -n "${gif_size[$size]:-}" ] &&
      ratio=$(awk -v a="$bytes" -v g="${gif_size[$size]}" 'BEGIN { printf "%.2f times our GIF", a / g }')
    row "ours $size" "$bytes" "$wall" "$cpu" "$rss" "$ratio"
  done
done

[[ " $parts " == *" video "* ]] || exit 0

echo
echo "== video at 1600x1200, against the frames"
record --frames "$work/big" --record-size 1600x1200
row "--frames (the peers' input)" "-" "$wall" "$cpu" "$rss" "$(ls "$work/big" | wc -l) files"
# The frames at 70 Hz: each from the refresh nearest its start, lasting
# whole refreshes; one that would not last a refresh gives way to the next.
python3 - "$work/big" >"$work/big.list" <<'EOF'
import sys
folder = sys.argv[1]
rows = [line.split() for line in open(folder + "/frames.txt")]
ticks = [(int(start) * 70 + 500_000) // 1_000_000 for _, start, _ in rows]
end = int(rows[-1][1]) + int(rows[-1][2])
ticks.append((end * 70 + 500_000) // 1_000_000)
print("ffconcat version 1.0")
last = None
for i, (name, _, _) in enumerate(rows):
    if ticks[i + 1] <= ticks[i]:
        ticks[i + 1] = ticks[i]
        continue
    print("file '%s/%s'" % (folder, name))
    print("option framerate 70")
    print("duration %.9f" % ((ticks[i + 1] - ticks[i]) / 70))
    last = name
print("file '%s/%s'" % (folder, last))
print("option framerate 70")
EOF
# A video's PSNR (average of the frames' mean squared error, as dB) and
# SSIM against the frames, both in yuv420p, sampled in the middle of every
# refresh.
quality_of() {
  local sample="setpts=PTS+0.5/70/TB,fps=70:round=down,format=yuv420p"
  ffmpeg -hide_banner -i "$1" -f concat -safe 0 -i "$work/big.list" -lavfi \
    "[0:v]$sample,split[a1][a2];[1:v]$sample,split[b1][b2];[a1][b1]psnr;[a2][b2]ssim" \
    -f null - 2>&1 | awk '/PSNR/ { sub(/.*average:/, ""); psnr = $1 }
      /SSIM/ { sub(/.*All:/, ""); ssim = $1 } END { print psnr, ssim }'
}
# The peers: a CRF to start from and the ffmpeg options of each.
declare -A start_crf=([x264]=24 [vp9]=30)
peers_x264=("veryfast" "medium" "slow")
peers_vp9=("realtime 8" "good 4" "good 2")
for codec in x264 vp9; do
  if [ "$codec" = x264 ]; then ext=mp4; else ext=webm; fi
  echo
  echo "-- $ext ($codec)"
  record --record "$work/ours.$ext" --record-size 1600x1200
  read -r psnr ssim <<<"$(quality_of "$work/ours.$ext")"
  ours_bytes=$(size_of "$work/ours.$ext")
  ours_wall=$wall
  row "ours" "$ours_bytes" "$wall" "$cpu" "$rss" "PSNR $psnr dB, SSIM $ssim"
  if [ "$codec" = x264 ]; then peers=("${peers_x264[@]}"); else peers=("${peers_vp9[@]}"); fi
  for peer in "${peers[@]}"; do
    # CRFs stepping until the PSNR and SSIM are bracketed; then each
    # size where ours's quality falls, by linear interpolation of the size's
    # logarithm.
    : >"$work/points.txt"
    crf=${start_crf[$codec]}
    for attempt in 1 2 3 4 5 6; do
      if [ "$codec" = x264 ]; then
        timed ffmpeg -v error -y -f concat -safe 0 -i "$work/big.list" -c:v libx264 \
          -preset "$peer" -crf "$crf" -pix_fmt yuv420p -fps_mode passthrough -enc_time_base 1:70 \
          -movflags +faststart "$work/peer.$ext"
      else
        read -r deadline speed <<<"$peer"
        timed ffmpeg -v error -y -f concat -safe 0 -i "$work/big.list" -c:v libvpx-vp9 \
          -deadline "$deadline" -cpu-used "$speed" -row-mt 1 -crf "$crf" -b:v 0 -pix_fmt yuv420p \
          -fps_mode passthrough -enc_time_base 1:70 "$work/peer.$ext"
      fi
      read -r p s <<<"$(quality_of "$work/peer.$ext")"
      echo "$crf $(size_of "$work/peer.$ext") $p $s $wall $cpu $rss" >>"$work/points.txt"
      verdict=$(awk -v p="$psnr" -v s="$ssim" '{ if ($3 >= p) hp = 1; else lp = 1;
        if ($4 >= s) hs = 1; else ls = 1 } END {
        if (!(hp && hs)) print "lower"; else if (!(lp && ls)) print "higher"; else print "done" }' \
        "$work/points.txt")
      [ "$verdict" = done ] && break
      if [ "$verdict" = lower ]; then crf=$((crf - 2)); else crf=$((crf + 2)); fi
    done
    awk -v name="$codec $peer" -v p="$psnr" -v s="$ssim" -v ob="$ours_bytes" -v ow="$ours_wall" '
      function at(col, want,   i, j, lo, hi, f) {
        lo = 0; hi = 0
        for (i = 1; i <= n; i++) {
          if (q[i, col] >= want && (!lo || q[i, col] < q[lo, col])) lo = i
          if (q[i, col] < want && (!hi || q[i, col] > q[hi, col])) hi = i
        }
        if (!lo || !hi) return -1
        f = (want - q[hi, col]) / (q[lo, col] - q[hi, col])
        return exp(log(b[hi]) + f * (log(b[lo]) - log(b[hi])))
      }
      { n++; b[n] = $2; q[n, 3] = $3; q[n, 4] = $4; w += $5; c += $6; if ($7 > m) m = $7 }
      END {
        bp = at(3, p); bs = at(4, s)
        printf "%-34s %12.0f %9.2f %9.2f %7d  at our SSIM %.0f B; ours is %.2f (PSNR), %.2f (SSIM) of it, in %.2f of its time\n",
          name " at our PSNR", bp, w / n, c / n, m, bs, ob / bp, ob / bs, ow / (w / n)
      }' "$work/points.txt"
    sed 's/^/    crf, bytes, PSNR, SSIM, wall, CPU, MB: /' "$work/points.txt"
  done
done
