#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the recorders make of the whole show, beside the same work done by
# the usual tools from the same frames.
#
#   tests/bench/recording_bench.sh [BUILD_DIR] [gif|mp4]   (both by default)
#
# Reports:
#   - --record show.gif at 320 x 200 and 640 x 480: wall time and peak
#     memory (/usr/bin/time -v; goals: under 2 s and 64 MB), the size, and
#     how much smaller gifsicle -O3 makes the same animation (goal: at most
#     3 %);
#   - ffmpeg making a 640 x 480 GIF with a palette for every frame from
#     --frames output, against our whole --record (goal: 10 times longer);
#   - our MP4 against ffmpeg -preset veryfast from the same frames at
#     1600 x 1200 (where the sharp scaling and nearest pixels are the same
#     5 x 6 blocks): time, size and PSNR against the frames (goal: ours made
#     faster, no larger at the same PSNR).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
only=${2:-}
binary=$(realpath "$build/show/tikholes")
pictures=$(realpath "$build/pictures")
work=$(mktemp -d)
# KEEP=1 keeps the files for a look.
if [ -n "${KEEP:-}" ]; then echo "files in $work"; else trap 'rm -rf "$work"' EXIT; fi

# Runs a command under /usr/bin/time; sets $wall (s) and $rss (MB).
timed() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { cat "$work/stderr.txt" >&2; exit 1; }
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0;
    for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident/ { printf "%.1f", $2 / 1024 }' "$work/time.txt")
}
size_of() { stat -c %s "$1"; }
record() {
  local here=$PWD
  cd "$pictures"
  timed "$binary" "$@"
  cd "$here"
}

if [ "$only" != mp4 ]; then
echo "== GIF, and gifsicle -O3 on it"
for size in 320x200 640x480; do
  record --record "$work/show-$size.gif" --record-size "$size"
  ours=$(size_of "$work/show-$size.gif")
  gifsicle -O3 "$work/show-$size.gif" -o "$work/gifsicle-$size.gif" 2>/dev/null
  theirs=$(size_of "$work/gifsicle-$size.gif")
  awk -v s="$size" -v w="$wall" -v m="$rss" -v a="$ours" -v b="$theirs" 'BEGIN {
    printf "%s: %.2f s, %s MB, %d bytes; gifsicle -O3: %d bytes (%.2f %% smaller)\n",
      s, w, m, a, b, 100 * (a - b) / a }'
done
record --record "$work/show.gif"
gif_wall=$wall

# The frames as a list for ffmpeg's concat demuxer, each with its length.
concat_list() {
  awk -v d="$1" '{ printf "file %s/%s\nduration %.6f\n", d, $1, $3 / 1e6; last = $1 }
    END { printf "file %s/%s\n", d, last }' "$1/frames.txt" >"$2"
}

echo "== ffmpeg's GIF with a palette for every frame, from --frames"
record --frames "$work/frames"
echo "--frames at 320x200: $wall s, $(ls "$work/frames" | wc -l) files"
concat_list "$work/frames" "$work/frames.list"
timed ffmpeg -v error -y -f concat -safe 0 -i "$work/frames.list" -vf \
  "scale=640:480:flags=neighbor,split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
  "$work/ffmpeg.gif"
awk -v a="$gif_wall" -v b="$wall" -v s="$(size_of "$work/ffmpeg.gif")" 'BEGIN {
  printf "our --record at 640x480: %.2f s; ffmpeg: %.2f s (%.1f times longer), %d bytes\n",
    a, b, b / a, s }'

fi
[ "$only" = gif ] && exit 0

echo "== MP4: ours against ffmpeg -preset veryfast, at 1600x1200"
record --frames "$work/big" --record-size 1600x1200
# Each frame from the 70 Hz refresh nearest its start, as our video has it
# (one that would not last a refresh gives way to the next), so that both
# videos and the reference show the same frame at every moment.
awk -v d="$work/big" '
  { tick[NR] = int(($2 * 70 + 500000) / 1000000); name[NR] = $1; end = $2 + $3 }
  END {
    tick[NR + 1] = int((end * 70 + 500000) / 1000000)
    for (i = 1; i <= NR; i++) {
      if (tick[i + 1] <= tick[i]) { tick[i + 1] = tick[i]; continue }
      printf "file %s/%s\nduration %.9f\n", d, name[i], (tick[i + 1] - tick[i]) / 70
      last = name[i]
    }
    printf "file %s/%s\n", d, last
  }' "$work/big/frames.txt" >"$work/big.list"
record --record "$work/ours.mp4" --record-size 1600x1200
ours_wall=$wall
# PSNR of a video against the frames over the whole run, as RGB pictures
# (FFmpeg's psnr): both sampled in the middle of every 70 Hz refresh, away
# from the instants where pictures change.
psnr_of() {
  local sample="setpts=PTS+0.5/70/TB,fps=70:round=down,format=rgb24"
  ffmpeg -hide_banner -i "$1" -f concat -safe 0 -i "$work/big.list" -lavfi \
    "[0:v]$sample[a];[1:v]$sample[b];[a][b]psnr" -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.inf]*\).*/\1/p' | tail -n 1
}
ours_psnr=$(psnr_of "$work/ours.mp4")
echo "ours: $ours_wall s, $(size_of "$work/ours.mp4") bytes, PSNR $ours_psnr dB"
# Every frame kept, on the same 70 Hz time base.
for crf in 21 22 23; do
  timed ffmpeg -v error -y -f concat -safe 0 -i "$work/big.list" -c:v libx264 -preset veryfast \
    -crf "$crf" -pix_fmt yuv420p -fps_mode passthrough -enc_time_base 1:70 \
    -movflags +faststart "$work/ffmpeg-$crf.mp4"
  echo "ffmpeg -preset veryfast -crf $crf: $wall s, $(size_of "$work/ffmpeg-$crf.mp4") bytes," \
    "PSNR $(psnr_of "$work/ffmpeg-$crf.mp4") dB"
done
