# SPDX-License-Identifier: GPL-3.0-or-later
"""Decodes a recording with decoders that are not the program's own, for
the recorder tests: Pillow for GIF and PNG, FFmpeg's tools for video.

    decode_recording.py gif|frames|video PATH OUT_DIR MOMENT_MS...

(gif takes any animation Pillow reads: a WebP or an APNG too.)

For each moment, the picture a player shows then goes to OUT_DIR/<n> as
"W H\n" and RGB bytes. For a video, when OUT_DIR/reference-<n>.rgb holds
the wanted picture (RGB bytes), "psnr-<n> P" gives their PSNR in dB as
FFmpeg's psnr filter measures it. On standard output: "size W H", "frames N",
"duration_ms D" and, for a GIF, "loop L" (none without the extension) and
"shortest_ms S" (the shortest frame), for
frames "aspect X Y" (pHYs) and "mode M" of every PNG ("P" when all are).

    decode_recording.py animation PATH

lists every frame of an animated GIF, WebP or PNG as Pillow shows it:
"frame START_MS DURATION_MS CRC" (CRC: zlib's crc32 of its RGB bytes),
then "loop L" (none without a loop count) and "size W H".
"""
import os
import zlib
import subprocess
import sys

from PIL import Image


def save(out_dir, n, width, height, rgb):
    with open(os.path.join(out_dir, str(n)), "wb") as f:
        f.write(b"%d %d\n" % (width, height))
        f.write(rgb)


def gif(path, out_dir, moments):
    im = Image.open(path)
    print("size", *im.size)
    print("loop", im.info.get("loop", "none"))
    t = 0
    frames = 0
    shortest = None
    while True:
        im.load()  # a WebP's frame gives its duration once loaded
        d = im.info.get("duration", 0)
        shortest = d if shortest is None else min(shortest, d)
        for n, m in enumerate(moments):
            if t <= m < t + d:
                save(out_dir, n, *im.size, im.convert("RGB").tobytes())
        t += d
        frames += 1
        try:
            im.seek(im.tell() + 1)
        except EOFError:
            break
    print("frames", frames)
    print("duration_ms", t)
    print("shortest_ms", shortest)


def frames(folder, out_dir, moments):
    entries = []
    with open(os.path.join(folder, "frames.txt")) as f:
        for line in f:
            name, start, length = line.split()
            entries.append((name, int(start), int(length)))
    modes = set()
    aspects = set()
    size = None
    for name, start, length in entries:
        im = Image.open(os.path.join(folder, name))
        modes.add(im.mode)
        aspects.add(im.info.get("aspect"))
        size = im.size
        for n, m in enumerate(moments):
            if start <= m * 1000 < start + length:
                save(out_dir, n, *im.size, im.convert("RGB").tobytes())
    print("size", *size)
    print("frames", len(entries))
    print("duration_ms", (entries[-1][1] + entries[-1][2]) / 1000)
    print("mode", "".join(sorted(modes)))
    print("aspect", *(aspects.pop() if len(aspects) == 1 else ("mixed", "")))


def video(path, out_dir, moments):
    stream = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,pix_fmt", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.strip()
    print("codec", *stream.split(","))
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pts_time:stream=width,height", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.split("\n")
    width = height = None
    times = []
    for line in probe:
        fields = [x for x in line.split(",") if x]
        if len(fields) == 2:
            width, height = int(fields[0]), int(fields[1])
        elif len(fields) == 1:
            times.append(float(fields[0]))
    print("size", width, height)
    print("frames", len(times))
    length = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.strip()
    print("duration_ms", round(float(length) * 1000, 3))
    for n, m in enumerate(moments):
        index = max(i for i, t in enumerate(times) if t * 1000 <= m)
        decoded = os.path.join(out_dir, "decoded-%d.yuv" % n)
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-i", path, "-vf", "select=eq(n\\,%d)" % index,
             "-vsync", "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "yuv420p", decoded],
            check=True)
        raw = ["-f", "rawvideo", "-s", "%dx%d" % (width, height)]
        rgb = subprocess.run(
            ["ffmpeg", "-v", "error"] + raw + ["-pix_fmt", "yuv420p", "-i", decoded] + raw +
            ["-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
        save(out_dir, n, width, height, rgb)
        # Against the wanted picture, the way FFmpeg measures a codec: both
        # in the video's yuv420p.
        reference = os.path.join(out_dir, "reference-%d.rgb" % n)
        if os.path.exists(reference):
            log = subprocess.run(
                ["ffmpeg", "-v", "info", "-hide_banner"] + raw + ["-pix_fmt", "yuv420p", "-i",
                 decoded] + raw + ["-pix_fmt", "rgb24", "-i", reference, "-lavfi", "psnr",
                 "-f", "null", "-"], check=True, capture_output=True, text=True).stderr
            average = log.split("average:")[1].split()[0]
            print("psnr-%d" % n, "99" if average == "inf" else average)


def animation(path):
    im = Image.open(path)
    t = 0
    for n in range(getattr(im, "n_frames", 1)):
        im.seek(n)
        rgb = im.convert("RGB")  # loads the frame, which sets its duration
        d = im.info.get("duration", 0)
        print("frame", t, d, zlib.crc32(rgb.tobytes()))
        t += d
    print("loop", im.info.get("loop", "none"))
    print("size", *im.size)


if sys.argv[1] == "animation":
    animation(sys.argv[2])
    sys.exit(0)
kind, path, out_dir = sys.argv[1:4]
moments = [float(t) for t in sys.argv[4:]]
{"gif": gif, "frames": frames, "video": video}[kind](path, out_dir, moments)
