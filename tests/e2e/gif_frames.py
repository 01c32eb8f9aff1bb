#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A GIF's frames as Pillow shows them: "loop N" (0: for ever), then one line
per frame, its delay in centiseconds and the MD5 of its whole RGB picture.

    gif_frames.py FILE.gif
"""
import hashlib
import sys

from PIL import Image, ImageSequence

with Image.open(sys.argv[1]) as gif:
    print("loop", gif.info.get("loop", -1))
    for frame in ImageSequence.Iterator(gif):
        rgb = frame.convert("RGB").tobytes()
        print(frame.info.get("duration", 0) // 10, hashlib.md5(rgb).hexdigest())
