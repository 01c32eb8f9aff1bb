"""Decodes a recording with decoders that are not the program's own, for
the recorder tests: Pillow for GIF and PNG, FFmpeg's tools for video.

    decode_recording.py gif|frames|video PATH OUT_DIR MOMENT_MS...

For each moment, the picture a player shows then goes to OUT_DIR/<n> as
"W H\n" and RGB bytes. On standard output: "size W H", "frames N",
"duration_ms D" and, for a GIF, "loop L" (none without the extension), for
frames "aspect X Y" (pHYs) and "mode M" of every PNG ("P" when all are).
"""
import os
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
    while True:
        d = im.info.get("duration", 0)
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
    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=pts_time,duration_time:stream=width,height", "-of", "csv=p=0", path],
        check=True, capture_output=True, text=True).stdout.split("\n")
    width = height = None
    times = []
    for line in probe:
        fields = [x for x in line.split(",") if x]
        if len(fields) == 2 and width is None and "." not in fields[0]:
            width, height = int(fields[0]), int(fields[1])
        elif fields:
            times.append((float(fields[0]), float(fields[1]) if len(fields) > 1 else 0.0))
    print("size", width, height)
    print("frames", len(times))
    print("duration_ms", round((times[-1][0] + times[-1][1]) * 1000, 3))
    for n, m in enumerate(moments):
        index = max(i for i, (t, _) in enumerate(times) if t * 1000 <= m)
        rgb = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", path, "-vf", "select=eq(n\\,%d)" % index,
             "-vsync", "0", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            check=True, capture_output=True).stdout
        save(out_dir, n, width, height, rgb)


kind, path, out_dir = sys.argv[1:4]
moments = [float(t) for t in sys.argv[4:]]
{"gif": gif, "frames": frames, "video": video}[kind](path, out_dir, moments)
