#!/usr/bin/env python3
"""Draws the dashboard's pre-rendered images: the blurred drop shadows of the panel and of the
primary button (nine-patch images for BorderImage) and the window's radial glow.

Qt Quick 6.4 has no blur or shadow effect without extra modules, so these are drawn once here,
the way a browser draws a box-shadow: the shape, blurred with three box blurs that approximate a
Gaussian of sigma = blur / 2, tinted, and cut out where the shape itself is (an outer shadow never
shows through its element). Standard library only; run it again after changing a value below and
copy the printed numbers into the QML that places the image.

    tools/make-style-images.py [OUTDIR]   (default: src/dashboard/qml/images)
"""
import math
import os
import struct
import sys
import zlib


def write_png(path, width, height, rgba_rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def rounded_rect_coverage(width, height, x0, y0, w, h, radius, samples=4):
    """Anti-aliased coverage (0..1) of a rounded rectangle, one row list per pixel row."""
    offsets = [(i + 0.5) / samples for i in range(samples)]
    rows = []
    for y in range(height):
        row = [0.0] * width
        for x in range(width):
            if x + 1 <= x0 or x >= x0 + w or y + 1 <= y0 or y >= y0 + h:
                continue
            inside = 0
            for oy in offsets:
                py = y + oy
                for ox in offsets:
                    px = x + ox
                    if px < x0 or px > x0 + w or py < y0 or py > y0 + h:
                        continue
                    cx = min(max(px, x0 + radius), x0 + w - radius)
                    cy = min(max(py, y0 + radius), y0 + h - radius)
                    if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                        inside += 1
            row[x] = inside / (samples * samples)
        rows.append(row)
    return rows


def box_sizes(sigma, passes=3):
    ideal = math.sqrt(12 * sigma * sigma / passes + 1)
    lower = int(ideal)
    if lower % 2 == 0:
        lower -= 1
    upper = lower + 2
    m = round((12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes)
              / (-4 * lower - 4))
    return [lower if i < m else upper for i in range(passes)]


def box_blur_line(values, radius):
    n = len(values)
    out = [0.0] * n
    total = 0.0
    width = 2 * radius + 1
    for i in range(-radius, radius + 1):
        if 0 <= i < n:
            total += values[i]
    for i in range(n):
        out[i] = total / width
        leaving = i - radius
        entering = i + radius + 1
        if 0 <= leaving < n:
            total -= values[leaving]
        if 0 <= entering < n:
            total += values[entering]
    return out


def gaussian_blur(rows, sigma):
    if sigma <= 0:
        return rows
    for size in box_sizes(sigma):
        radius = (size - 1) // 2
        rows = [box_blur_line(row, radius) for row in rows]
        columns = [box_blur_line([row[x] for row in rows], radius) for x in range(len(rows[0]))]
        rows = [[columns[x][y] for x in range(len(columns))] for y in range(len(rows))]
    return rows


def shadow_nine_patch(path, shape_w, shape_h, radius, offset_y, blur, color, alpha):
    """A box-shadow of a rounded rectangle as a nine-patch; prints where it goes and its borders."""
    spread = blur  # a blur radius reaches this far
    left = spread
    top = max(0, spread - offset_y)
    bottom = spread + offset_y
    width = left + shape_w + left
    height = top + shape_h + bottom
    shadow = rounded_rect_coverage(width, height, left, top + offset_y, shape_w, shape_h, radius)
    shadow = gaussian_blur(shadow, blur / 2)
    shape = rounded_rect_coverage(width, height, left, top, shape_w, shape_h, radius)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            a = alpha * shadow[y][x] * (1.0 - shape[y][x])
            row += [color[0], color[1], color[2], max(0, min(255, round(a * 255)))]
        rows.append(row)
    write_png(path, width, height, rows)
    print(f"{os.path.basename(path)}: {width}x{height}, shape at ({left}, {top}), "
          f"extends left/right {left}, top {top}, bottom {bottom}")


def radial_glow(path, size, color, alpha):
    """A disc fading linearly from `alpha` at the centre to nothing at the rim."""
    centre = size / 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x + 0.5 - centre, y + 0.5 - centre) / centre
            a = alpha * max(0.0, 1.0 - d)
            row += [color[0], color[1], color[2], round(a * 255)]
        rows.append(row)
    write_png(path, size, size, rows)
    print(f"{os.path.basename(path)}: {size}x{size}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "dashboard", "qml",
                                                               "images")
    os.makedirs(out, exist_ok=True)
    black = (0, 0, 0)
    green = (0x5C, 0xB8, 0x8A)
    # Panel: 0 24px 70px #00000073, corner radius 22 px. The shape is large enough that the
    # middle rows and columns are uniform, so the image stretches to any panel.
    shadow_nine_patch(os.path.join(out, "panel-shadow.png"), 240, 240, 22, 24, 70, black,
                      0x73 / 255)
    # Primary button: 0 10px 24px #5cb88a2e on a pill of the button's height (46 px).
    shadow_nine_patch(os.path.join(out, "button-shadow.png"), 120, 46, 23, 10, 24, green,
                      0x2E / 255)
    # Window glow: the accent at 8 % in the centre, transparent at the rim.
    radial_glow(os.path.join(out, "glow.png"), 256, green, 0.08)


if __name__ == "__main__":
    main()
