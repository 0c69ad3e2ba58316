#!/usr/bin/env python3
"""Writes the small image files of the effect games (run it in each game's
folder; the files are kept in the repository)."""
import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


# One colour whose channels all differ, so channel swaps and weights show.
write_png("swatch.png", 16, 16, lambda x, y: (200, 100, 50, 255))
if "composites" in sys.argv[1:]:
    write_png("other.png", 16, 16, lambda x, y: (100, 200, 150, 255))
    # Normals facing +x.
    write_png("normal.png", 16, 16, lambda x, y: (255, 128, 128, 255))
else:
    write_png("dark.png", 16, 16, lambda x, y: (40, 40, 40, 255))
