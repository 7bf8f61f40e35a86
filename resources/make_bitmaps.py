#!/usr/bin/env python3
"""Draws the setup's bitmaps (banner, tab icons, page pictures) as 24-bit BMP files.

Usage: make_bitmaps.py OUTPUT_FOLDER

Everything is drawn here from a small pixel font and a few shapes, so the pictures carry no
outside artwork and the repository carries no binary files. Icons use magenta as their
transparent colour (the dialog adds them to its image list masked by that colour).
"""

import os
import struct
import sys

TRANSPARENT = (255, 0, 255)

# 5 by 7 glyphs for the few characters the pictures use.
GLYPHS = {
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "D": ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    " ": ["....."] * 7,
}


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def polygon(self, points, colour):
        """Fills a convex polygon, sampling each pixel at its centre."""
        for y in range(self.height):
            for x in range(self.width):
                if inside(points, x + 0.5, y + 0.5):
                    self.put(x, y, colour)

    def text(self, x, y, text, scale, colour, shadow=None):
        if shadow:
            self.text(x + max(1, scale // 2), y + max(1, scale // 2), text, scale, shadow)
        for ch in text:
            for row, line in enumerate(GLYPHS[ch]):
                for col, cell in enumerate(line):
                    if cell == "#":
                        self.rect(x + col * scale, y + row * scale,
                                  x + (col + 1) * scale, y + (row + 1) * scale, colour)
            x += 6 * scale

    def save(self, path):
        stride = (self.width * 3 + 3) & ~3
        body = bytearray()
        for row in reversed(self.pixels):
            line = bytearray()
            for r, g, b in row:
                line += bytes((b, g, r))
            line += bytes(stride - len(line))
            body += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0, len(body),
                           2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + body)


def inside(points, px, py):
    sign = 0
    for i, (ax, ay) in enumerate(points):
        bx, by = points[(i + 1) % len(points)]
        cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
        if cross != 0:
            if sign == 0:
                sign = 1 if cross > 0 else -1
            elif (cross > 0) != (sign > 0):
                return False
    return True


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def blend(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def cube(canvas, cx, top, size, colours):
    """An isometric cube: top face, left face, right face."""
    half = size // 2
    quarter = size // 4
    light, left, right = colours
    canvas.polygon([(cx, top), (cx + half, top + quarter), (cx, top + 2 * quarter),
                    (cx - half, top + quarter)], light)
    canvas.polygon([(cx - half, top + quarter), (cx, top + 2 * quarter), (cx, top + size),
                    (cx - half, top + size - quarter)], left)
    canvas.polygon([(cx, top + 2 * quarter), (cx + half, top + quarter),
                    (cx + half, top + size - quarter), (cx, top + size)], right)


ORANGE = ((255, 196, 92), (232, 128, 32), (190, 96, 20))
TEAL = ((120, 214, 222), (30, 150, 170), (20, 105, 125))


def banner():
    width, height = 752, 49
    c = Canvas(width, height, (0, 0, 0))
    start, end = (18, 38, 78), (28, 112, 142)
    for x in range(width):
        colour = blend(start, end, x / (width - 1))
        for y in range(height):
            c.put(x, y, colour)
    c.rect(0, height - 3, width, height, (232, 128, 32))
    cube(c, 30, 8, 32, ORANGE)
    c.text(62, 11, "OstrelBox2011", 4, (255, 255, 255), shadow=(10, 24, 50))
    c.text(62 + text_width("OstrelBox2011", 4) + 18, 25, "Installation", 2, (200, 226, 240))
    return c


def icon(colours):
    c = Canvas(16, 16, TRANSPARENT)
    cube(c, 8, 1, 14, colours)
    return c


def kit_icon():
    c = Canvas(16, 16, TRANSPARENT)
    c.rect(2, 1, 14, 15, (90, 90, 90))
    c.rect(3, 2, 13, 14, (255, 250, 235))
    for y in (4, 7, 10):
        c.rect(5, y, 11, y + 1, (232, 128, 32))
    return c


# The tile reaches the picture's edges: a margin would show in one colour whatever the page
# behind it (the dialog's grey on a white tab page).
def page(label, tile, scale):
    dark = tuple(v * 2 // 3 for v in tile)
    c = Canvas(64, 64, dark)
    c.rect(1, 1, 63, 63, tile)
    cube(c, 32, 9, 18, ORANGE)
    w = text_width(label, scale)
    c.text(32 - w // 2, 33, label, scale, (255, 255, 255), shadow=dark)
    return c


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = {
        "banner.bmp": banner(),
        "host_icon.bmp": icon(TEAL),
        "kit_icon.bmp": kit_icon(),
        "page_design.bmp": page("MD", (120, 70, 160), 3),
        "page_max32.bmp": page("32", (30, 90, 170), 3),
        "page_max64.bmp": page("64", (30, 130, 80), 3),
        "page_kit.bmp": page("SDK", (200, 100, 30), 3),
    }
    for name, canvas in pictures.items():
        canvas.save(os.path.join(out, name))


if __name__ == "__main__":
    main()
