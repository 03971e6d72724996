#!/usr/bin/env python3
"""Draws the program's icons (standard library only) into this folder:
icon.ico with 16, 24, 32, 48, 64 and 256 pixel images of 32 bits per pixel
(the 256 one PNG-compressed, as usual), and the PNG files of the bundle.
Run it again after changing the drawing; the output is deterministic."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

NAVY = (16, 24, 48)
TEAL = (32, 150, 170)
GOLD = (226, 178, 74)


def coverage(u, v):
    """Colour and alpha of the unit-square point (u, v), y downwards."""
    # Rounded square background.
    r = 0.2
    dx = max(abs(u - 0.5) - (0.5 - r), 0.0)
    dy = max(abs(v - 0.5) - (0.5 - r), 0.0)
    if dx * dx + dy * dy > r * r:
        return None
    d = math.hypot(u - 0.5, v - 0.5)
    # Gold ring.
    if 0.36 <= d <= 0.42:
        return GOLD
    # A T: bar and stem.
    if 0.28 <= u <= 0.72 and 0.27 <= v <= 0.37:
        return GOLD
    if 0.45 <= u <= 0.55 and 0.27 <= v <= 0.74:
        return GOLD
    # Background: navy shading to teal at the bottom.
    t = max(0.0, min(1.0, v))
    return tuple(int(NAVY[i] * (1 - t * 0.6) + TEAL[i] * t * 0.6) for i in range(3))


def render(size):
    """RGBA rows, top to bottom, with 4x4 supersampling."""
    n = 4
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    c = coverage((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits:
                row += bytes([acc[0] // hits, acc[1] // hits, acc[2] // hits, 255 * hits // (n * n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, size * size * 4, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):  # bottom-up
        for x in range(size):
            red, green, blue, alpha = r[4 * x:4 * x + 4]
            pixels += bytes([blue, green, red, alpha])
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(stride)
        for x in range(size):
            if r[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    images = []
    for size in (16, 24, 32, 48, 64, 256):
        rows = render(size)
        images.append((size, png(size, rows) if size == 256 else dib(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size == 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(os.path.join(HERE, "icon.ico"), "wb") as f:
        f.write(out)
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
