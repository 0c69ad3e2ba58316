#!/usr/bin/env python3
"""Writes the image files of this game (run it here; the files are kept in
the repository): one picture in three resolutions, each its own colour."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_files import write_png  # noqa: E402

write_png("pic.png", 10, 10, lambda x, y: (0, 0, 255, 255))
write_png("pic@2x.png", 20, 20, lambda x, y: (255, 0, 0, 255))
write_png("pic@4x.png", 40, 40, lambda x, y: (0, 255, 0, 255))
