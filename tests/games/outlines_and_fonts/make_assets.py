#!/usr/bin/env python3
"""Writes the image files of this game (run it here; the files are kept in
the repository). GameFont.ttf is a link to a font of the set-up."""
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def in_circle(x, y):
    return (x + 0.5 - 32) ** 2 + (y + 0.5 - 32) ** 2 <= 20 ** 2


# A white disc of radius 20 in the middle of a clear 64 x 64 image.
write_png("circle.png", 64, 64, lambda x, y: (255, 255, 255, 255) if in_circle(x, y) else (0, 0, 0, 0))
# Two 16 x 16 frames: a 10 x 4 bar in the first, nothing in the second.
write_png("sheet.png", 32, 16, lambda x, y: (255, 0, 0, 255) if 3 <= x < 13 and 6 <= y < 10 else (0, 0, 0, 0))
write_png("clear.png", 8, 8, lambda x, y: (0, 0, 0, 0))
