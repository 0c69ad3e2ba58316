#!/usr/bin/env python3
"""Writes the image files of this game (run it here; the files are kept in
the repository). GameFont.ttf is a link to a font of the set-up."""
import os
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_files import write_png  # noqa: E402


def in_circle(x, y):
    return (x + 0.5 - 32) ** 2 + (y + 0.5 - 32) ** 2 <= 20 ** 2


# A white disc of radius 20 in the middle of a clear 64 x 64 image.
write_png("circle.png", 64, 64, lambda x, y: (255, 255, 255, 255) if in_circle(x, y) else (0, 0, 0, 0))
# Two 16 x 16 frames: a 10 x 4 bar in the first, nothing in the second.
write_png("sheet.png", 32, 16, lambda x, y: (255, 0, 0, 255) if 3 <= x < 13 and 6 <= y < 10 else (0, 0, 0, 0))
write_png("clear.png", 8, 8, lambda x, y: (0, 0, 0, 0))
