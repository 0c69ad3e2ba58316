#!/usr/bin/env python3
"""Writes the small image files of the effect games (run it in each game's
folder; the files are kept in the repository)."""
import os
import sys


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_files import write_png  # noqa: E402


# One colour whose channels all differ, so channel swaps and weights show.
write_png("swatch.png", 16, 16, lambda x, y: (200, 100, 50, 255))
if "composites" in sys.argv[1:]:
    write_png("other.png", 16, 16, lambda x, y: (100, 200, 150, 255))
    # Normals facing +x.
    write_png("normal.png", 16, 16, lambda x, y: (255, 128, 128, 255))
else:
    write_png("dark.png", 16, 16, lambda x, y: (40, 40, 40, 255))
