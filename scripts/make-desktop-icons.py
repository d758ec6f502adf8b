#!/usr/bin/env python3
"""Draws Pictavo's application icon for the desktop's icon theme.

The picture is the one of the window icon (resources/pictavo.png): a framed
landscape with a brush across its lower right corner, drawn by the scene of
scripts/make-artwork.py on the pixel grid of each size, so every size is sharp.
The scalable icon draws the same shapes as vectors.

Writes, relative to the repository root:
  resources/desktop/icons/SIZExSIZE/pictavo.png   (16, 22, 24, 32, 48, 64, 128, 256)
  resources/desktop/icons/scalable/pictavo.svg

Python 3 standard library only; running it again reproduces the same bytes.
"""

import runpy
import types
import os

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "desktop", "icons")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

art = types.SimpleNamespace(**runpy.run_path(os.path.join(ROOT, "scripts", "make-artwork.py")))


def layout(s):
    """The scene's frame, frame width, brush and brush width at size s, scaled from the
    64 px icon (frame 1,5 .. 56,52, frame width 5, brush from 62,62 to 38,38, 6 wide)."""
    f = s / 64
    if s == 64:
        return (1, 5, 56, 52), 5, ((62, 62), (38, 38)), 6
    x0, y0 = round(1 * f), round(5 * f)
    x1, y1 = round(56 * f) - (1 if s < 64 else 0), round(52 * f)
    ft = max(2, round(5 * f))
    brush = ((s - 2 * f, s - 2 * f), (38 * f, 38 * f))
    return (x0, y0, x1, y1), ft, brush, max(3, round(6 * f))


def png_icon(s):
    cv = art.Canvas(s, s)
    (x0, y0, x1, y1), ft, brush, bw = layout(s)
    art.scene(cv, x0, y0, x1, y1, ft, brush, bw, dither=False)
    return cv


def hexc(i):
    r, g, b = art.PALETTE[i]
    return "#%02x%02x%02x" % (r, g, b)


def pts(points):
    return " ".join("%.3f,%.3f" % p for p in points)


def svg_icon():
    """The 64 px scene as vector shapes on a 64 x 64 canvas (pixel x covers x .. x+1)."""
    x0, y0, x1, y1, ft = 1, 5, 56, 52, 5
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
           "  <title>Pictavo</title>",
           "  <defs>",
           '    <clipPath id="picture"><rect width="%d" height="%d"/></clipPath>'
           % (x1 - x0 - 2 * ft + 1, y1 - y0 - 2 * ft + 1),
           "  </defs>"]
    w, h = x1 - x0 + 1, y1 - y0 + 1
    out.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (x0, y0, w, h, hexc(1)))
    out.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>' % (x0 + 1, y0 + 1, w - 2, h - 2, hexc(2)))
    out.append('  <polygon points="%s" fill="%s"/>'
               % (pts([(x0 + 1, y0 + 1), (x1, y0 + 1), (x1 - ft + 1, y0 + ft), (x0 + ft, y0 + ft),
                       (x0 + ft, y1 - ft + 1), (x0 + 1, y1)]), hexc(4)))
    out.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
               % (x0 + 2, y0 + 2, w - 4, h - 4, hexc(3)))
    ix0, iy0, ix1, iy1 = x0 + ft, y0 + ft, x1 - ft, y1 - ft
    out.append('  <rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
               % (ix0 - 1, iy0 - 1, ix1 - ix0 + 3, iy1 - iy0 + 3, hexc(2)))
    W, H = ix1 - ix0 + 1, iy1 - iy0 + 1
    # The clip path is in the group's own (translated) coordinates.
    g = ['  <g transform="translate(%d %d)">' % (ix0, iy0), '   <g clip-path="url(#picture)">']
    split = H * 0.62 * 0.5
    g.append('    <rect width="%d" height="%d" fill="%s"/>' % (W, H, hexc(5)))
    g.append('    <rect width="%d" height="%.3f" fill="%s"/>' % (W, split, hexc(6)))
    sx, sy, sr = W * 0.27, H * 0.27, H * 0.17
    g.append('    <circle cx="%.3f" cy="%.3f" r="%.3f" fill="%s"/>' % (sx, sy, sr, hexc(8)))
    g.append('    <circle cx="%.3f" cy="%.3f" r="%.3f" fill="%s"/>' % (sx, sy, sr - max(1, H * 0.03), hexc(7)))
    back = [(W * 0.30, H), (W * 0.66, H * 0.22), (W * 1.05, H * 0.70), (W * 1.05, H)]
    front = [(-1, H), (-1, H * 0.78), (W * 0.36, H * 0.34), (W * 0.80, H)]
    g.append('    <polygon points="%s" fill="%s"/>' % (pts(back), hexc(9)))
    g.append('    <polygon points="%s" fill="%s"/>' % (pts([(W * 0.30, H), (W * 0.66, H * 0.22), (W * 0.62, H)]), hexc(10)))
    g.append('    <polygon points="%s" fill="%s"/>' % (pts(front), hexc(10)))
    g.append('    <polygon points="%s" fill="%s"/>' % (pts([(W * 0.36, H * 0.34), (W * 0.80, H), (W * 0.46, H)]), hexc(9)))

    def snow(peak, left, right, depth):
        px_, py_ = peak
        ys = py_ + depth
        lx = px_ + (left[0] - px_) * depth / (left[1] - py_)
        rx = px_ + (right[0] - px_) * depth / (right[1] - py_)
        mid = (lx + rx) / 2
        p = [(px_, py_), (rx, ys), (mid + (rx - mid) * 0.4, ys - depth * 0.3), (mid, ys),
             (mid - (mid - lx) * 0.4, ys - depth * 0.25), (lx, ys)]
        g.append('    <polygon points="%s" fill="%s"/>' % (pts(p), hexc(11)))

    snow((W * 0.66, H * 0.22), (W * 0.30, H), (W * 1.05, H * 0.70), H * 0.13)
    snow((W * 0.36, H * 0.34), (-1, H * 0.78), (W * 0.80, H), H * 0.11)
    g.append('    <ellipse cx="%.3f" cy="%.3f" rx="%.3f" ry="%.3f" fill="%s"/>'
             % (W * 0.25, H * 1.12, W * 0.55, H * 0.36, hexc(13)))
    g.append('    <ellipse cx="%.3f" cy="%.3f" rx="%.3f" ry="%.3f" fill="%s"/>'
             % (W * 0.92, H * 1.18, W * 0.5, H * 0.34, hexc(12)))
    g.append("   </g>")
    g.append("  </g>")
    out += g

    # The brush, outlined in ink: each part once stroked beneath, then filled on top.
    (ax, ay), (bx, by), bw = (62, 62), (38, 38), 6
    ax, ay, bx, by = ax + 0.5, ay + 0.5, bx + 0.5, by + 0.5
    L = ((bx - ax) ** 2 + (by - ay) ** 2) ** 0.5
    dx, dy = (bx - ax) / L, (by - ay) / L
    nx, ny = -dy, dx

    def at(f, off):
        return (ax + dx * L * f + nx * off, ay + dy * L * f + ny * off)

    def quad(f0, f1, h0, h1):
        return [at(f0, -h0), at(f1, -h1), at(f1, h1), at(f0, h0)]

    hh = bw / 2
    parts = [
        (quad(0.0, 0.56, hh * 0.85, hh), 14),
        (quad(0.56, 0.72, hh * 1.1, hh * 1.1), 15),
        ([at(0.72, -hh * 1.05), at(0.86, -hh * 0.9), at(1.0, 0), at(0.86, hh * 0.9), at(0.72, hh * 1.05)], 2),
        ([at(0.86, -hh * 0.9), at(1.0, 0), at(0.86, hh * 0.9)], 6),
        (quad(0.56, 0.59, hh * 1.1, hh * 1.1), 10),
        (quad(0.69, 0.72, hh * 1.1, hh * 1.1), 10),
        (quad(0.06, 0.52, -hh * 0.25, -hh * 0.45), 8),
    ]
    for p, _ in parts[:4]:
        out.append('  <polygon points="%s" fill="none" stroke="%s" stroke-width="2" stroke-linejoin="round"/>'
                   % (pts(p), hexc(1)))
    for p, c in parts:
        out.append('  <polygon points="%s" fill="%s"/>' % (pts(p), hexc(c)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    for s in SIZES:
        d = os.path.join(OUT, "%dx%d" % (s, s))
        os.makedirs(d, exist_ok=True)
        art.write_png(os.path.join(d, "pictavo.png"), png_icon(s))
        print(os.path.relpath(os.path.join(d, "pictavo.png"), ROOT))
    d = os.path.join(OUT, "scalable")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "pictavo.svg"), "w", newline="\n") as f:
        f.write(svg_icon())
    print(os.path.relpath(os.path.join(d, "pictavo.svg"), ROOT))


if __name__ == "__main__":
    main()
