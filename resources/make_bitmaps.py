#!/usr/bin/env python3
"""Draws the setup's bitmaps (banner, tab icons, page pictures) as 24-bit BMP files, each for
100, 125, 150 and 200 % (96, 120, 144 and 192 dots per inch).

Usage: make_bitmaps.py OUTPUT_FOLDER

Everything is drawn here from a small pixel font and a few shapes, so the pictures carry no
outside artwork and the repository carries no binary files. A picture is laid out once, in
pixels at 100 %, and drawn at each scale from that layout: edges that fall inside a pixel are
blended by how much of the pixel they cover, so a larger picture is sharp rather than an
enlarged small one. The 100 % file has the picture's plain name (banner.bmp), the others carry
their scale (banner-150.bmp); the setup chooses among them at run time.

Icons use magenta as their transparent colour (the dialog adds them to its image list masked
by that colour). Their outline is therefore never blended with it: a pixel is the icon's or
transparent, whichever covers more of it.
"""

import math
import os
import struct
import sys

TRANSPARENT = (255, 0, 255)
SCALES = (100, 125, 150, 200)
SUBSAMPLES = 4  # per axis, for the edges of slanted shapes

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


def round_half_up(value):
    return int(math.floor(value + 0.5))


def scaled_size(size, percent):
    return round_half_up(size * percent / 100)


class Canvas:
    """Pixels at one scale, as premultiplied colour and coverage. Shapes are given in the
    layout's pixels at 100 %; sx and sy map them onto this canvas's pixels."""

    def __init__(self, width, height, percent, background):
        self.width = scaled_size(width, percent)
        self.height = scaled_size(height, percent)
        self.sx = self.width / width
        self.sy = self.height / height
        self.keyed = background is None
        if self.keyed:
            self.colour = [[(0.0, 0.0, 0.0)] * self.width for _ in range(self.height)]
            self.alpha = [[0.0] * self.width for _ in range(self.height)]
        else:
            self.colour = [[tuple(map(float, background))] * self.width
                           for _ in range(self.height)]
            self.alpha = [[1.0] * self.width for _ in range(self.height)]

    def composite(self, x, y, colour, cover):
        """Lays colour over pixel (x, y), covering the given share of it."""
        if cover <= 0:
            return
        cover = min(cover, 1.0)
        keep = 1 - cover
        r, g, b = self.colour[y][x]
        self.colour[y][x] = (colour[0] * cover + r * keep, colour[1] * cover + g * keep,
                             colour[2] * cover + b * keep)
        self.alpha[y][x] = cover + self.alpha[y][x] * keep

    def columns(self, colour_at):
        """Fills every pixel with colour_at(u), u the pixel centre's layout column."""
        row = [tuple(map(float, colour_at((x + 0.5) / self.sx - 0.5)))
               for x in range(self.width)]
        self.colour = [list(row) for _ in range(self.height)]
        self.alpha = [[1.0] * self.width for _ in range(self.height)]

    def cover_rects(self, rects, colour):
        """Lays colour over the union of non-overlapping rectangles (x0, y0, x1, y1, in this
        canvas's pixels): their shares of each pixel add up, so that rectangles that touch
        leave no seam."""
        share = {}
        for x0, y0, x1, y1 in rects:
            for y in range(max(0, int(y0)), min(self.height, math.ceil(y1))):
                dy = min(y1, y + 1) - max(y0, y)
                if dy <= 0:
                    continue
                for x in range(max(0, int(x0)), min(self.width, math.ceil(x1))):
                    dx = min(x1, x + 1) - max(x0, x)
                    if dx > 0:
                        share[(x, y)] = share.get((x, y), 0.0) + dx * dy
        for (x, y), cover in share.items():
            self.composite(x, y, colour, cover)

    def rect(self, x0, y0, x1, y1, colour):
        self.cover_rects([(x0 * self.sx, y0 * self.sy, x1 * self.sx, y1 * self.sy)], colour)

    def polygons(self, shapes):
        """Lays a group of convex polygons [(points, colour), ...] that share edges: each
        sample of a pixel takes the colour of the first polygon holding it."""
        points = [(px * self.sx, py * self.sy) for pts, _ in shapes for px, py in pts]
        x0 = max(0, int(min(p[0] for p in points)))
        x1 = min(self.width, math.ceil(max(p[0] for p in points)))
        y0 = max(0, int(min(p[1] for p in points)))
        y1 = min(self.height, math.ceil(max(p[1] for p in points)))
        scaled = [([(px * self.sx, py * self.sy) for px, py in pts], colour)
                  for pts, colour in shapes]
        step = 1 / SUBSAMPLES
        for y in range(y0, y1):
            for x in range(x0, x1):
                # A convex polygon that holds all four corners holds the whole pixel.
                whole = next((colour for pts, colour in scaled
                              if all(inside(pts, cx, cy) for cx, cy in
                                     ((x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)))), None)
                if whole:
                    self.composite(x, y, whole, 1.0)
                    continue
                hits = [0] * len(scaled)
                for j in range(SUBSAMPLES):
                    for i in range(SUBSAMPLES):
                        sample = (x + (i + 0.5) * step, y + (j + 0.5) * step)
                        for k, (pts, _) in enumerate(scaled):
                            if inside(pts, *sample):
                                hits[k] += 1
                                break
                total = sum(hits)
                if total == 0:
                    continue
                mixed = tuple(sum(scaled[k][1][c] * hits[k] for k in range(len(scaled))) / total
                              for c in range(3))
                self.composite(x, y, mixed, total / SUBSAMPLES ** 2)

    def text(self, x, y, text, scale, colour, shadow=None):
        """Pixel-font text whose cells are scale layout pixels wide. The origin falls on a
        whole pixel, so that cells of a whole number of pixels stay sharp."""
        if shadow:
            offset = max(1, scale // 2)
            self.text(x + offset, y + offset, text, scale, shadow)
        left, top = round_half_up(x * self.sx), round_half_up(y * self.sy)
        cw, ch = scale * self.sx, scale * self.sy
        rects = []
        for n, char in enumerate(text):
            for row, line in enumerate(GLYPHS[char]):
                for col, cell in enumerate(line):
                    if cell == "#":
                        cx = left + (n * 6 + col) * cw
                        cy = top + row * ch
                        rects.append((cx, cy, cx + cw, cy + ch))
        self.cover_rects(rects, colour)

    def pixels(self):
        """Rows of RGB pixels, top to bottom."""
        rows = []
        for y in range(self.height):
            row = []
            for x in range(self.width):
                alpha = self.alpha[y][x]
                if self.keyed and alpha < 0.5:
                    row.append(TRANSPARENT)
                    continue
                r, g, b = self.colour[y][x]
                row.append((min(255, int(r / alpha + 0.5)), min(255, int(g / alpha + 0.5)),
                            min(255, int(b / alpha + 0.5))))
            rows.append(row)
        return rows

    def save(self, path):
        stride = (self.width * 3 + 3) & ~3
        body = bytearray()
        padding = bytes(stride - self.width * 3)
        for row in reversed(self.pixels()):
            body += bytes(v for r, g, b in row for v in (b, g, r))
            body += padding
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
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def cube(canvas, cx, top, size, colours):
    """An isometric cube: top face, left face, right face."""
    half = size / 2
    quarter = size / 4
    light, left, right = colours
    canvas.polygons([
        ([(cx, top), (cx + half, top + quarter), (cx, top + 2 * quarter),
          (cx - half, top + quarter)], light),
        ([(cx - half, top + quarter), (cx, top + 2 * quarter), (cx, top + size),
          (cx - half, top + size - quarter)], left),
        ([(cx, top + 2 * quarter), (cx + half, top + quarter),
          (cx + half, top + size - quarter), (cx, top + size)], right),
    ])


ORANGE = ((255, 196, 92), (232, 128, 32), (190, 96, 20))
TEAL = ((120, 214, 222), (30, 150, 170), (20, 105, 125))


def banner(percent):
    width, height = 752, 49
    c = Canvas(width, height, percent, (0, 0, 0))
    start, end = (18, 38, 78), (28, 112, 142)
    c.columns(lambda u: blend(start, end, min(1.0, max(0.0, u / (width - 1)))))
    c.rect(0, height - 3, width, height, (232, 128, 32))
    cube(c, 30, 8, 32, ORANGE)
    c.text(62, 11, "OstrelBox2011", 4, (255, 255, 255), shadow=(10, 24, 50))
    c.text(62 + text_width("OstrelBox2011", 4) + 18, 25, "Installation", 2, (200, 226, 240))
    return c


def icon(percent, colours):
    c = Canvas(16, 16, percent, None)
    cube(c, 8, 1, 14, colours)
    return c


def kit_icon(percent):
    c = Canvas(16, 16, percent, None)
    c.rect(2, 1, 14, 15, (90, 90, 90))
    c.rect(3, 2, 13, 14, (255, 250, 235))
    for y in (4, 7, 10):
        c.rect(5, y, 11, y + 1, (232, 128, 32))
    return c


def page(percent, label, tile):
    """A tile that fills the whole picture, so that no margin of another colour shows against
    the page it stands on, whatever colour the page has."""
    c = Canvas(64, 64, percent, tuple(v * 2 // 3 for v in tile))
    dark = tuple(v * 2 // 3 for v in tile)
    c.rect(1, 1, 63, 63, tile)
    cube(c, 32, 7, 22, ORANGE)
    w = text_width(label, 3)
    c.text(32 - w / 2, 35, label, 3, (255, 255, 255), shadow=dark)
    return c


PICTURES = {
    "banner": banner,
    "host_icon": lambda percent: icon(percent, TEAL),
    "kit_icon": kit_icon,
    "page_design": lambda percent: page(percent, "MD", (120, 70, 160)),
    "page_max32": lambda percent: page(percent, "32", (30, 90, 170)),
    "page_max64": lambda percent: page(percent, "64", (30, 130, 80)),
    "page_kit": lambda percent: page(percent, "SDK", (200, 100, 30)),
}


def file_name(name, percent):
    return f"{name}.bmp" if percent == 100 else f"{name}-{percent}.bmp"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        for percent in SCALES:
            draw(percent).save(os.path.join(out, file_name(name, percent)))


if __name__ == "__main__":
    main()
