#!/usr/bin/env python3
"""Draws Pictavo's tool bar icons, About box emblem and application icon.

Everything is drawn pixel by pixel on an integer grid (no scaling, no
antialiasing) so the 16 px icons stay sharp; the 32 px variants for 2x screens
are drawn on their own grid with their own stroke widths, not enlarged.

Writes, relative to the repository root:
  resources/icons/NAME.png, resources/icons/NAME@2x.png   (RGBA)
  resources/emblem.bmp      (153 x 139, 4 bits per pixel, 16-colour palette)
  resources/pictavo.png     (64 x 64 RGBA)
  resources/pictavo.qrc     (the list of these files, which the build reads)

Python 3 standard library only; running it again reproduces the same bytes.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "resources")

ICON_NAMES = ["open", "save", "help", "line", "rectangle", "ellipse", "penwidth", "pencolor"]

# --------------------------------------------------------------------------
# Colours shared by the icons, the emblem and the application icon. The first
# sixteen are also the emblem's palette, so the emblem and the application
# icon look alike.

PALETTE = [
    (255, 255, 255),  # 0 background
    (38, 44, 58),  # 1 ink
    (112, 66, 30),  # 2 dark wood
    (184, 122, 56),  # 3 wood
    (236, 190, 96),  # 4 gold highlight
    (176, 216, 248),  # 5 pale sky
    (92, 160, 228),  # 6 sky
    (255, 214, 52),  # 7 sun
    (240, 146, 36),  # 8 sun rim / orange
    (82, 98, 122),  # 9 dark rock
    (136, 152, 174),  # 10 rock
    (240, 244, 250),  # 11 snow
    (44, 124, 58),  # 12 dark grass
    (108, 184, 78),  # 13 grass
    (206, 50, 46),  # 14 red
    (186, 192, 204),  # 15 silver
]


def rgba(i, a=255):
    r, g, b = PALETTE[i]
    return (r, g, b, a)


INK = rgba(1)
PAPER = (252, 252, 250, 255)
PAPER_SHADE = (208, 216, 230, 255)
TEXT_GREY = (150, 160, 178, 255)
BLUE = (40, 112, 210, 255)
BLUE_DARK = (22, 68, 148, 255)
YELLOW = rgba(7)
YELLOW_DARK = (196, 136, 16, 255)
YELLOW_LIGHT = (255, 240, 150, 255)
ORANGE = rgba(8)
TRAY = (150, 162, 182, 255)
TRAY_DARK = (104, 116, 138, 255)


# --------------------------------------------------------------------------
# A small pixel canvas. Coordinates address pixels; shapes given by real
# coordinates (discs, polygons) cover the pixels whose centres they contain.


class Canvas:
    def __init__(self, w, h, fill=None):
        self.w = w
        self.h = h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def get(self, x, y):
        if 0 <= x < self.w and 0 <= y < self.h:
            return self.px[y][x]
        return None

    def rect(self, x0, y0, x1, y1, c):
        """Filled rectangle, corners inclusive."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def frame(self, x0, y0, x1, y1, c, t=1):
        """Rectangle outline t pixels wide, drawn inward from the corners."""
        for i in range(t):
            self.rect(x0 + i, y0 + i, x1 - i, y0 + i, c)
            self.rect(x0 + i, y1 - i, x1 - i, y1 - i, c)
            self.rect(x0 + i, y0 + i, x0 + i, y1 - i, c)
            self.rect(x1 - i, y0 + i, x1 - i, y1 - i, c)

    def line(self, x0, y0, x1, y1, c, t=1):
        """Bresenham line; each point stamps a t x t square below-right of it."""
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx = 1 if x0 < x1 else -1
        sy = 1 if y0 < y1 else -1
        err = dx + dy
        while True:
            self.rect(x0, y0, x0 + t - 1, y0 + t - 1, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def region(self, inside, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.px[y][x] = c

    def disc(self, cx, cy, r, c):
        self.region(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c)

    def ring(self, cx, cy, r, c, t=1):
        """Circle outline t pixels wide. A one pixel ring is the pixels of the
        disc with a 4-neighbour outside it (even and gap-free); wider rings are
        drawn as half-pixel steps of that so diagonals come out solid."""

        def ins(x, y, rr):
            return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= rr * rr

        for k in range(2 * t - 1):
            rr = r - k / 2
            for y in range(self.h):
                for x in range(self.w):
                    if ins(x, y, rr) and not (
                        ins(x - 1, y, rr) and ins(x + 1, y, rr) and ins(x, y - 1, rr) and ins(x, y + 1, rr)
                    ):
                        self.px[y][x] = c

    def polygon(self, pts, c):
        """Even-odd scanline fill, sampling pixel centres."""
        n = len(pts)
        for y in range(self.h):
            yc = y + 0.5
            xs = []
            for i in range(n):
                ax, ay = pts[i]
                bx, by = pts[(i + 1) % n]
                if (ay <= yc < by) or (by <= yc < ay):
                    xs.append(ax + (yc - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                xa = int(-(-(xs[i] - 0.5) // 1))
                xb = int(-(-(xs[i + 1] - 0.5) // 1))
                for x in range(max(xa, 0), min(xb, self.w)):
                    self.px[y][x] = c

    def glyph(self, x0, y0, rows, c, scale=1):
        for j, row in enumerate(rows):
            for i, ch in enumerate(row):
                if ch == "#":
                    self.rect(x0 + i * scale, y0 + j * scale, x0 + i * scale + scale - 1, y0 + j * scale + scale - 1, c)

    def outline_shape(self, c, is_shape):
        """Puts colour c on every empty pixel 4-adjacent to a pixel is_shape accepts."""
        marks = []
        for y in range(self.h):
            for x in range(self.w):
                if self.px[y][x] is None:
                    for nx, ny in ((x - 1, y), (x + 1, y), (x, y - 1), (x, y + 1)):
                        p = self.get(nx, ny)
                        if p is not None and is_shape(p):
                            marks.append((x, y))
                            break
        for x, y in marks:
            self.px[y][x] = c


# --------------------------------------------------------------------------
# File writers.


def write_png(path, cv):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = bytearray()
    for row in cv.px:
        raw.append(0)  # filter type None
        for p in row:
            raw.extend(p if p is not None else (0, 0, 0, 0))
    ihdr = struct.pack(">IIBBBBB", cv.w, cv.h, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def write_bmp4(path, cv):
    """4-bit BMP: BITMAPINFOHEADER, 16-entry BGRx palette, rows stored bottom-up,
    two pixels a byte (high nibble first), each row padded to a multiple of 4 bytes."""
    index = {c: i for i, c in enumerate(PALETTE)}
    row_bytes = ((cv.w * 4 + 31) // 32) * 4
    pixels = bytearray()
    for y in range(cv.h - 1, -1, -1):
        row = bytearray(row_bytes)
        for x in range(cv.w):
            p = cv.px[y][x]
            i = 0 if p is None else index[p[:3]]
            if x % 2 == 0:
                row[x // 2] |= i << 4
            else:
                row[x // 2] |= i
        pixels += row
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 4, 0, len(pixels), 2835, 2835, 16, 16)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


# --------------------------------------------------------------------------
# Tool bar icons. Each takes the edge length (16 or 32) and draws on that grid.


def sheet(cv, x0, y0, x1, y1, fold, text_rows=()):
    """A sheet of paper with its top right corner folded over."""
    fx = x1 - fold
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if x - fx <= y - y0:
                cv.put(x, y, PAPER)
    for y, xa, xb in text_rows:
        cv.rect(xa, y, xb, y, TEXT_GREY)
    # the folded flap
    for y in range(y0, y0 + fold + 1):
        for x in range(fx, fx + (y - y0) + 1):
            cv.put(x, y, PAPER_SHADE)
    cv.rect(x0, y0, fx, y0, INK)
    cv.rect(x0, y0, x0, y1, INK)
    cv.rect(x0, y1, x1, y1, INK)
    cv.rect(x1, y0 + fold, x1, y1, INK)
    cv.line(fx, y0, x1, y0 + fold, INK)
    cv.rect(fx, y0, fx, y0 + fold, INK)
    cv.rect(fx, y0 + fold, x1, y0 + fold, INK)


def icon_open(s):
    cv = Canvas(s, s)
    if s == 16:
        sheet(cv, 1, 5, 10, 15, 3, [(9, 3, 7), (11, 3, 8), (13, 3, 8)])
        # rays around the point (13, 3)
        cv.rect(13, 0, 13, 1, ORANGE)
        cv.rect(15, 3, 15, 3, ORANGE)
        cv.rect(14, 3, 14, 3, YELLOW)
        cv.put(15, 1, ORANGE)
        cv.put(15, 5, ORANGE)
        cv.put(11, 1, ORANGE)
        cv.put(12, 5, YELLOW)
        cv.put(13, 2, YELLOW)
        cv.put(12, 3, YELLOW)
        cv.put(13, 4, YELLOW)
        cv.put(13, 3, YELLOW_LIGHT)
    else:
        sheet(cv, 2, 10, 21, 31, 6, [(y, 6, 17 if y % 8 else 14) for y in range(19, 29, 3)])
        # a small burst centred on (26, 6)
        cx, cy = 26, 6
        cv.rect(cx - 1, cy - 1, cx + 1, cy + 1, YELLOW)
        cv.put(cx, cy, YELLOW_LIGHT)
        for dx, dy in ((0, -1), (1, 0), (0, 1), (-1, 0)):
            cv.line(cx + 3 * dx, cy + 3 * dy, cx + 5 * dx, cy + 5 * dy, ORANGE)
            cv.put(cx + 2 * dx, cy + 2 * dy, YELLOW)
        for dx, dy in ((1, -1), (1, 1), (-1, -1), (-1, 1)):
            cv.line(cx + 2 * dx, cy + 2 * dy, cx + 4 * dx, cy + 4 * dy, ORANGE)
    return cv


def icon_save(s):
    cv = Canvas(s, s)
    if s == 16:
        sheet(cv, 3, 0, 12, 9, 2, [(4, 5, 8), (6, 5, 9)])
        # tray with a slot in its top edge
        cv.rect(1, 11, 14, 15, TRAY)
        cv.frame(1, 11, 14, 15, INK)
        cv.rect(5, 11, 10, 11, TRAY_DARK)
        cv.rect(2, 14, 13, 14, TRAY_DARK)
        # arrow down into the slot
        cv.rect(7, 3, 8, 8, BLUE)
        cv.polygon([(4, 8), (12, 8), (8, 12)], BLUE)
        cv.rect(7, 3, 7, 8, BLUE_DARK)
    else:
        sheet(cv, 6, 1, 25, 19, 5, [(y, 10, 17) for y in (7, 10)] + [(13, 10, 14)])
        cv.rect(2, 21, 29, 30, TRAY)
        cv.frame(2, 21, 29, 30, INK)
        cv.rect(3, 28, 28, 29, TRAY_DARK)
        cv.rect(10, 21, 21, 22, TRAY_DARK)
        cv.rect(8, 24, 23, 24, (190, 200, 214, 255))
        cv.rect(14, 6, 17, 15, BLUE)
        cv.polygon([(8, 15), (24, 15), (16, 23)], BLUE)
        cv.rect(14, 6, 14, 15, BLUE_DARK)
        cv.line(8, 15, 15, 22, BLUE_DARK)
    return cv


QUESTION_16 = [
    ".####.",
    "##..##",
    "....##",
    "...##.",
    "..##..",
    "..##..",
    "......",
    "..##..",
    "..##..",
]

QUESTION_32 = [
    "....######....",
    "..##########..",
    ".####....####.",
    ".###......####",
    "..........####",
    ".........####.",
    "........####..",
    ".......####...",
    "......####....",
    ".....####.....",
    ".....####.....",
    ".....####.....",
    "..............",
    "..............",
    ".....####.....",
    ".....####.....",
    ".....####.....",
    ".....####.....",
]


def icon_help(s):
    cv = Canvas(s, s)
    c = s / 2
    if s == 16:
        cv.disc(c, c, 7.5, YELLOW)
        cv.ring(c, c, 7.5, YELLOW_DARK)
        cv.put(4, 3, YELLOW_LIGHT)
        cv.put(3, 4, YELLOW_LIGHT)
        cv.glyph(5, 3, QUESTION_16, INK)
    else:
        cv.disc(c, c, 15.5, YELLOW)
        cv.ring(c, c, 15.5, YELLOW_DARK)
        # highlight arc at the top left
        for y in range(s):
            for x in range(s):
                d = ((x + 0.5 - c) ** 2 + (y + 0.5 - c) ** 2) ** 0.5
                if 11.5 <= d <= 13 and x + y < 16 and abs(x - y) < 9:
                    cv.put(x, y, YELLOW_LIGHT)
        cv.glyph(9, 7, QUESTION_32, INK)
    return cv


def icon_line(s):
    cv = Canvas(s, s)
    if s == 16:
        cv.line(2, 13, 13, 2, INK)
    else:
        cv.line(3, 27, 27, 3, INK, 2)
    return cv


def icon_rectangle(s):
    cv = Canvas(s, s)
    if s == 16:
        cv.frame(2, 2, 13, 13, INK)
    else:
        cv.frame(4, 4, 27, 27, INK, 2)
    return cv


def icon_ellipse(s):
    cv = Canvas(s, s)
    if s == 16:
        cv.ring(8, 8, 6.5, INK)
    else:
        cv.ring(16, 16, 13, INK, 2)
    return cv


def icon_penwidth(s):
    cv = Canvas(s, s)
    if s == 16:
        for y0, t in ((2, 1), (6, 2), (11, 3)):
            cv.rect(1, y0, 14, y0 + t - 1, INK)
    else:
        for y0, t in ((4, 2), (11, 4), (20, 7)):
            cv.rect(2, y0, 29, y0 + t - 1, INK)
    return cv


def shade(c, f):
    return (int(c[0] * f), int(c[1] * f), int(c[2] * f), 255)


SWATCHES = [
    (214, 48, 44, 255),
    (244, 146, 32, 255),
    (252, 214, 40, 255),
    (64, 170, 66, 255),
    (34, 178, 190, 255),
    (40, 100, 214, 255),
    (140, 64, 190, 255),
    (226, 80, 164, 255),
    (38, 44, 58, 255),
    (128, 136, 150, 255),
    (250, 250, 250, 255),
    (140, 84, 40, 255),
    (150, 220, 90, 255),
    (120, 190, 250, 255),
    (250, 180, 190, 255),
    (100, 28, 40, 255),
]


def icon_pencolor(s):
    cv = Canvas(s, s)
    if s == 16:
        colours = [SWATCHES[i] for i in (0, 1, 2, 3, 4, 5, 6, 8, 9)]
        for k, col in enumerate(colours):
            x0 = 1 + (k % 3) * 5
            y0 = 1 + (k // 3) * 5
            cv.rect(x0, y0, x0 + 3, y0 + 3, col)
    else:
        for k, col in enumerate(SWATCHES):
            x0 = 1 + (k % 4) * 8
            y0 = 1 + (k // 4) * 8
            cv.rect(x0, y0, x0 + 5, y0 + 5, col)
            edge = shade(col, 0.7) if col != SWATCHES[8] else col
            cv.frame(x0, y0, x0 + 5, y0 + 5, edge)
    return cv


ICONS = [icon_open, icon_save, icon_help, icon_line, icon_rectangle, icon_ellipse, icon_penwidth, icon_pencolor]


# --------------------------------------------------------------------------
# The tool box's icons: each drawn in the coordinates of the 16 pixel icon,
# scaled for the 32 pixel one, and outlined in ink. Where a pointer is made
# from the icon, its hot spot (the tool table's) is the tip at the lower left
# (the fill's at its drop on the right).

WOOD = rgba(3)
SILVER = rgba(15)
RED = rgba(14)
PINK = (244, 170, 180, 255)
SKY = rgba(6)


def tool_icon(s, parts, discs=()):
    cv = Canvas(s, s)
    f = s / 16
    for pts, c in parts:
        cv.polygon([(x * f, y * f) for x, y in pts], c)
    for cx, cy, r, c in discs:
        cv.disc(cx * f, cy * f, r * f, c)
    cv.outline_shape(INK, lambda p: p != INK)
    return cv


def icon_pencil(s):
    return tool_icon(s, [
        ([(1, 15), (2.5, 11), (5, 13.5)], WOOD),
        ([(1, 15), (1.6, 13.4), (2.6, 14.4)], INK),
        ([(2.5, 11), (10.5, 3), (13, 5.5), (5, 13.5)], YELLOW),
        ([(10.5, 3), (12.5, 1), (15, 3.5), (13, 5.5)], PINK),
    ])


def icon_brush(s):
    return tool_icon(s, [
        ([(9.5, 4.5), (13.5, 0.5), (15.5, 2.5), (11.5, 6.5)], WOOD),
        ([(7, 7), (9.5, 4.5), (11.5, 6.5), (9, 9)], SILVER),
        ([(7, 7), (9, 9), (5, 13.5), (1, 15), (2.5, 11)], BLUE),
    ])


def icon_eraser(s):
    return tool_icon(s, [
        ([(1.5, 10), (5, 6.5), (10.5, 12), (7, 15.5)], PINK),
        ([(5, 6.5), (10, 1.5), (15.5, 7), (10.5, 12)], PAPER),
    ])


def icon_fill(s):
    return tool_icon(s, [
        ([(1, 6), (7, 1.5), (12, 8), (6, 12.5)], SILVER),
        ([(1, 6), (7, 1.5), (8, 3), (2, 7.5)], TRAY_DARK),
        ([(9.5, 4.5), (13.5, 8.5), (14.5, 11.5), (12.5, 10.5)], SKY),
    ], [(14, 12.5, 1.6, SKY)])


def icon_colourpicker(s):
    return tool_icon(s, [
        ([(1, 15), (1.8, 12.2), (3.8, 14.2)], PAPER_SHADE),
        ([(1.8, 12.2), (8.5, 5.5), (10.5, 7.5), (3.8, 14.2)], rgba(5)),
        ([(7.5, 4.5), (9.5, 2.5), (13.5, 6.5), (11.5, 8.5)], SILVER),
    ], [(12.6, 3.4, 2.6, RED)])


def icon_polyline(s):
    cv = Canvas(s, s)
    pts = [(1, 13), (5, 3), (10, 11), (14, 2)]
    f = s // 16
    for (ax, ay), (bx, by) in zip(pts, pts[1:]):
        cv.line(ax * f, ay * f, bx * f, by * f, INK, f)
    for x, y in pts:
        cv.rect(x * f - f, y * f - f, x * f + f, y * f + f, BLUE)
    return cv


def icon_polygon(s):
    cv = Canvas(s, s)
    f = s / 16
    pts = [(2, 6), (8, 1.5), (14, 6), (12, 14), (4, 14)]
    cv.polygon([(x * f, y * f) for x, y in pts], rgba(5))
    cv.outline_shape(INK, lambda p: p != INK)
    return cv


def icon_text(s):
    cv = Canvas(s, s)
    f = s / 16
    # A serif capital A.
    cv.polygon([(x * f, y * f) for x, y in [(7, 1.5), (9, 1.5), (13.5, 13.5), (11.5, 13.5), (8, 4.5), (4.5, 13.5), (2.5, 13.5)]], INK)
    cv.rect(int(5 * f), int(9 * f), int(11 * f) - 1, int(10.5 * f) - 1, INK)
    cv.rect(int(1.5 * f), int(13.5 * f), int(6 * f) - 1, int(14.5 * f) - 1, INK)
    cv.rect(int(10 * f), int(13.5 * f), int(14.5 * f) - 1, int(14.5 * f) - 1, INK)
    return cv


ICON_NAMES += ["pencil", "brush", "eraser", "fill", "colourpicker", "polyline", "polygon", "text"]
ICONS += [icon_pencil, icon_brush, icon_eraser, icon_fill, icon_colourpicker, icon_polyline, icon_polygon, icon_text]


# --------------------------------------------------------------------------
# The emblem scene: a wooden picture frame holding a sky with a sun, snowy
# mountains and green hills, with a brush leaning across its lower right corner.

BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def scene(cv, x0, y0, x1, y1, ft, brush, brush_w, dither=True):
    P = rgba
    # frame: dark outer edge, wood, gold bevel highlight on top/left, dark inner edge
    cv.rect(x0, y0, x1, y1, P(3))
    cv.frame(x0, y0, x1, y1, P(1))
    cv.rect(x0 + 1, y0 + 1, x1 - 1, y0 + 1, P(4))
    cv.rect(x0 + 1, y0 + 1, x0 + 1, y1 - 1, P(4))
    cv.rect(x0 + 1, y1 - 1, x1 - 1, y1 - 1, P(2))
    cv.rect(x1 - 1, y0 + 1, x1 - 1, y1 - 1, P(2))
    # mitred corners
    for i in range(2, ft - 1):
        cv.put(x0 + i, y0 + i, P(4))
        cv.put(x1 - i, y1 - i, P(2))
        cv.put(x1 - i, y0 + i, P(2))
        cv.put(x0 + i, y1 - i, P(2))
    ix0, iy0, ix1, iy1 = x0 + ft, y0 + ft, x1 - ft, y1 - ft
    cv.frame(ix0 - 1, iy0 - 1, ix1 + 1, iy1 + 1, P(2))

    pic = Canvas(ix1 - ix0 + 1, iy1 - iy0 + 1)
    W, H = pic.w, pic.h
    for y in range(H):
        t = y / max(H * 0.62, 1)
        for x in range(W):
            if dither:
                light = BAYER4[y % 4][x % 4] / 16 < t
            else:
                light = t > 0.5
            pic.px[y][x] = P(5) if light else P(6)
    # sun with an orange rim, upper left
    sx, sy, sr = W * 0.27, H * 0.27, H * 0.17
    pic.disc(sx, sy, sr, P(8))
    pic.disc(sx, sy, sr - max(1, H * 0.03), P(7))
    # mountains
    back = [(W * 0.30, H), (W * 0.66, H * 0.22), (W * 1.05, H * 0.70), (W * 1.05, H)]
    front = [(-1, H), (-1, H * 0.78), (W * 0.36, H * 0.34), (W * 0.80, H)]
    pic.polygon(back, P(9))
    # sunlit left face of the back mountain
    pic.polygon([(W * 0.30, H), (W * 0.66, H * 0.22), (W * 0.62, H)], P(10))
    pic.polygon(front, P(10))
    pic.polygon([(W * 0.36, H * 0.34), (W * 0.80, H), (W * 0.46, H)], P(9))

    def snow(peak, left, right, depth):
        px_, py_ = peak
        ys = py_ + depth
        lx = px_ + (left[0] - px_) * depth / (left[1] - py_)
        rx = px_ + (right[0] - px_) * depth / (right[1] - py_)
        mid = (lx + rx) / 2
        pic.polygon([(px_, py_), (rx, ys), (mid + (rx - mid) * 0.4, ys - depth * 0.3), (mid, ys),
                     (mid - (mid - lx) * 0.4, ys - depth * 0.25), (lx, ys)], P(11))

    snow((W * 0.66, H * 0.22), (W * 0.30, H), (W * 1.05, H * 0.70), H * 0.13)
    snow((W * 0.36, H * 0.34), (-1, H * 0.78), (W * 0.80, H), H * 0.11)
    # hills in front
    pic.region(lambda x, y: ((x - W * 0.25) / (W * 0.55)) ** 2 + ((y - H * 1.12) / (H * 0.36)) ** 2 <= 1, P(13))
    pic.region(lambda x, y: ((x - W * 0.92) / (W * 0.5)) ** 2 + ((y - H * 1.18) / (H * 0.34)) ** 2 <= 1, P(12))
    for y in range(H):
        for x in range(W):
            cv.put(ix0 + x, iy0 + y, pic.px[y][x])

    draw_brush(cv, brush[0], brush[1], brush_w)


def draw_brush(cv, tail, tip, w):
    """A brush from tail (end of the handle) to tip, w pixels across the handle."""
    (ax, ay), (bx, by) = tail, tip
    L = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
    dx, dy = (bx - ax) / L, (by - ay) / L
    nx, ny = -dy, dx

    def at(f, off):
        return (ax + dx * L * f + nx * off, ay + dy * L * f + ny * off)

    def quad(f0, f1, h0, h1):
        return [at(f0, -h0), at(f1, -h1), at(f1, h1), at(f0, h0)]

    h = w / 2
    shapes = [
        (quad(0.0, 0.56, h * 0.85, h), rgba(14)),
        (quad(0.56, 0.72, h * 1.1, h * 1.1), rgba(15)),
        ([at(0.72, -h * 1.05), at(0.86, -h * 0.9), at(1.0, 0), at(0.86, h * 0.9), at(0.72, h * 1.05)], rgba(2)),
        ([at(0.86, -h * 0.9), at(1.0, 0), at(0.86, h * 0.9)], rgba(6)),
    ]
    # draw on a separate layer so the ink outline hugs the brush only
    layer = Canvas(cv.w, cv.h)
    for pts, col in shapes:
        layer.polygon(pts, col)
    layer.outline_shape(rgba(1), lambda p: True)
    # rings at both ends of the ferrule and a highlight along the handle,
    # painted only over the part they belong to
    marks = [(quad(0.56, 0.59, h * 1.1, h * 1.1), rgba(15), rgba(10)),
             (quad(0.69, 0.72, h * 1.1, h * 1.1), rgba(15), rgba(10))]
    if h >= 3:
        marks.append((quad(0.06, 0.52, -h * 0.25, -h * 0.45), rgba(14), rgba(8)))
    for pts, under, col in marks:
        m = Canvas(cv.w, cv.h)
        m.polygon(pts, col)
        for y in range(cv.h):
            for x in range(cv.w):
                if m.px[y][x] is not None and layer.px[y][x] == under:
                    layer.px[y][x] = col
    for y in range(cv.h):
        for x in range(cv.w):
            if layer.px[y][x] is not None:
                cv.px[y][x] = layer.px[y][x]


FONT = {
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
}


def make_emblem():
    cv = Canvas(153, 139, rgba(0))
    scene(cv, 4, 4, 130, 106, 10, ((149, 135), (88, 72)), 12)
    x = 23
    for ch in "PICTAVO":
        cv.glyph(x + 1, 117, FONT[ch], rgba(15), 2)
        cv.glyph(x, 116, FONT[ch], rgba(1), 2)
        x += 13
    return cv


def make_app_icon():
    cv = Canvas(64, 64)
    scene(cv, 1, 5, 56, 52, 5, ((62, 62), (38, 38)), 6, dither=False)
    return cv


# --------------------------------------------------------------------------


def write_qrc(path, files):
    lines = ['<!DOCTYPE RCC>', '<RCC version="1.0">', '    <qresource prefix="/">']
    lines += ["        <file>%s</file>" % f for f in files]
    lines += ["    </qresource>", "</RCC>", ""]
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(lines))


def main():
    os.makedirs(os.path.join(RES, "icons"), exist_ok=True)
    files = []
    for name, draw in zip(ICON_NAMES, ICONS):
        for size, suffix in ((16, ""), (32, "@2x")):
            rel = "icons/%s%s.png" % (name, suffix)
            write_png(os.path.join(RES, rel), draw(size))
            files.append(rel)
    write_bmp4(os.path.join(RES, "emblem.bmp"), make_emblem())
    files.append("emblem.bmp")
    write_png(os.path.join(RES, "pictavo.png"), make_app_icon())
    files.append("pictavo.png")
    write_qrc(os.path.join(RES, "pictavo.qrc"), files)
    for f in files:
        print("resources/" + f)


if __name__ == "__main__":
    sys.exit(main())
