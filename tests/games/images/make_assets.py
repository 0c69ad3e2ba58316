#!/usr/bin/env python3
"""Writes the small image files of this game (run it here; the files are
kept in the repository). PNGs are written by hand; the JPEG goes through
cjpeg (libjpeg-turbo-progs)."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_files import write_png  # noqa: E402

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (255, 255, 0, 255)
BLACK = (0, 0, 0, 255)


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
