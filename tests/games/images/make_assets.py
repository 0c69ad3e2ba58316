#!/usr/bin/env python3
"""Writes the small image files of this game (run it here; the files are
kept in the repository). PNGs are written by hand; the JPEG goes through
cjpeg (libjpeg-turbo-progs)."""
import struct
import subprocess
import zlib

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (255, 255, 0, 255)
BLACK = (0, 0, 0, 255)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(name, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def write_jpeg(name, width, height, rgb):
    ppm = b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb) * (width * height)
    jpeg = subprocess.run(["cjpeg", "-quality", "95"], input=ppm, capture_output=True, check=True).stdout
    with open(name, "wb") as f:
        f.write(jpeg)


write_png("red.png", 16, 16, lambda x, y: RED)
write_png("tile.png", 8, 8, lambda x, y: GREEN)
write_png("tile@2x.png", 16, 16, lambda x, y: YELLOW)
# Four 8 x 8 frames side by side: red, green, blue, white.
write_png("sheet.png", 32, 8, lambda x, y: (RED, GREEN, BLUE, WHITE)[x // 8])
# White inside, black border of 8 pixels.
write_png("mask.png", 32, 32, lambda x, y: WHITE if 8 <= x < 24 and 8 <= y < 24 else BLACK)
write_jpeg("blue.jpg", 16, 16, (0, 0, 255))
with open("broken.png", "wb") as f:
    f.write(b"this is no image\n")
