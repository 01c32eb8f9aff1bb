#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Renders a terminal capture (tmux capture-pane -N -p -e) to a PNG, so that the
picture a terminal shows can be looked at: each cell becomes a block of
pixels 1 wide by 2 tall (in cell_width units), its half-block glyph drawn in
the cell's colours.

    capture_to_png.py CAPTURE.txt OUT.png [cell_width [columns rows]]

Without -N tmux leaves out the blank cells at the end of each line; blank
lines at the end are always left out. Both are drawn black up to columns x
rows (default: what the capture holds).
"""
import re
import sys

from PIL import Image

CUBE = [0, 95, 135, 175, 215, 255]
# The 16 system colours as xterm draws them by default.
SYSTEM = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205),
          (0, 205, 205), (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0),
          (255, 255, 0), (92, 92, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def xterm(n):
    if n < 16:
        return SYSTEM[n]
    if n < 232:
        n -= 16
        return (CUBE[n // 36], CUBE[n // 6 % 6], CUBE[n % 6])
    g = 8 + 10 * (n - 232)
    return (g, g, g)


DEFAULT_FG = (229, 229, 229)
DEFAULT_BG = (0, 0, 0)
TOKEN = re.compile(r"\x1b\[([0-9;]*)m|(.)", re.S)


def parse(text):
    rows = []
    fg, bg = DEFAULT_FG, DEFAULT_BG
    for line in text.split("\n"):
        cells = []
        for m in TOKEN.finditer(line):
            if m.group(2) is None:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg, bg = DEFAULT_FG, DEFAULT_BG
                    elif p in (38, 48) and i + 1 < len(params):
                        if params[i + 1] == 2:
                            c = tuple(params[i + 2:i + 5])
                            i += 4
                        else:
                            c = xterm(params[i + 2])
                            i += 2
                        if p == 38:
                            fg = c
                        else:
                            bg = c
                    elif p == 39:
                        fg = DEFAULT_FG
                    elif p == 49:
                        bg = DEFAULT_BG
                    elif 30 <= p <= 37:
                        fg = SYSTEM[p - 30]
                    elif 40 <= p <= 47:
                        bg = SYSTEM[p - 40]
                    elif 90 <= p <= 97:
                        fg = SYSTEM[p - 90 + 8]
                    i += 1
            else:
                ch = m.group(2)
                if ch == "\u2580":
                    cells.append((fg, bg))
                elif ch == "\u2584":
                    cells.append((bg, fg))
                elif ch == "\u2588":
                    cells.append((fg, fg))
                elif ch == " ":
                    cells.append((bg, bg))
                else:  # any other character: drawn in its colour, half and half
                    cells.append((fg, bg))
        rows.append(cells)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def main():
    src, out = sys.argv[1], sys.argv[2]
    w = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    rows = parse(open(src, encoding="utf-8").read())
    columns = int(sys.argv[4]) if len(sys.argv) > 4 else max((len(r) for r in rows), default=0)
    rows += [[]] * ((int(sys.argv[5]) if len(sys.argv) > 5 else 0) - len(rows))
    img = Image.new("RGB", (columns * w, len(rows) * 2 * w), DEFAULT_BG)
    px = img.load()
    for y, cells in enumerate(rows):
        for x, (top, bottom) in enumerate(cells):
            for dy in range(2 * w):
                c = top if dy < w else bottom
                for dx in range(w):
                    px[x * w + dx, y * 2 * w + dy] = c
    img.save(out)


if __name__ == "__main__":
    main()
