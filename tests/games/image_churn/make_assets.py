"""Writes the stress game's pictures: one small PNG in each of several
folders (and an "@2x" one beside some), so lookups go through every kind of
path."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from png_files import write_png  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 0, 255)]
folders = ["images", "images/cars", "ui", "deep/a/b"]
for f, folder in enumerate(folders):
    os.makedirs(os.path.join(here, folder), exist_ok=True)
    for i in range(3):
        colour = colours[(f + i) % len(colours)]
        write_png(os.path.join(here, folder, "pic%d.png" % i), 8, 8, lambda x, y: colour)
        if i == 0:
            write_png(os.path.join(here, folder, "pic%d@2x.png" % i), 16, 16, lambda x, y: colour)

# A short tone that loops while the game runs: the mixer's thread works.
import math  # noqa: E402
import struct  # noqa: E402
import wave  # noqa: E402

with wave.open(os.path.join(here, "tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(i * 2 * math.pi * 440 / 22050)))
                           for i in range(22050 // 4)))
