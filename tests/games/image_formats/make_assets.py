#!/usr/bin/env python3
"""Writes the small image files of this game (run it here; the files are
kept in the repository; tests/platform/graphics reads the variants/ too). The pictures are drawn here and written in each
format by ImageMagick's convert (package imagemagick)."""
import os
import subprocess
import tempfile

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (255, 255, 0, 255)
CYAN = (0, 255, 255, 255)
MAGENTA = (255, 0, 255, 255)
BLACK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)

TEMP = tempfile.mkdtemp()


def pam(width, height, colour):
    """A picture as a PAM file (RGBA) in the temporary folder."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows += bytes(colour(x, y))
    name = os.path.join(TEMP, "p%d.pam" % len(os.listdir(TEMP)))
    with open(name, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        f.write(rows)
    return name


def convert(sources, target, *options):
    subprocess.run(["convert", *options, *sources, target], check=True)


def half(colour, alpha):
    """The left half opaque, the right half at the given alpha."""
    return lambda x, y: colour if x < 8 else colour[:3] + (alpha,)


# Sprites, one a format; each right half tells how its alpha came through.
convert([pam(16, 16, lambda x, y: CLEAR if x >= 8 else RED)], "red.gif")
convert([pam(16, 16, lambda x, y: GREEN)], "BMP3:green.bmp")
convert([pam(16, 16, half(BLUE, 128))], "blue.tiff", "-define", "tiff:alpha=unassociated")
convert([pam(16, 16, half(YELLOW, 128))], "yellow.webp", "-define", "webp:lossless=true")
convert([pam(64, 64, lambda x, y: MAGENTA)], "magenta.heic", "-quality", "95")
# Animations: the first frame (cyan) shows, the second (white) never does.
convert([pam(16, 16, lambda x, y: CYAN), pam(16, 16, lambda x, y: WHITE)], "anim.gif", "-delay", "10")
convert([pam(16, 16, lambda x, y: CYAN), pam(16, 16, lambda x, y: WHITE)], "anim.webp",
        "-delay", "10", "-loop", "0", "-define", "webp:lossless=true")
# A GIF under a PNG's name: the content tells the kind.
convert([pam(16, 16, lambda x, y: WHITE)], "GIF:named.png")
# Four 8 x 8 frames side by side: red, green, blue, white.
convert([pam(32, 8, lambda x, y: (RED, GREEN, BLUE, WHITE)[x // 8])], "sheet.gif")
# A fill, a mask (white inside a black border of 8) and a texture.
convert([pam(8, 8, lambda x, y: MAGENTA)], "fill.webp", "-define", "webp:lossless=true")
convert([pam(32, 32, lambda x, y: WHITE if 8 <= x < 24 and 8 <= y < 24 else BLACK)], "BMP3:mask.bmp",
        "-type", "Grayscale")
convert([pam(16, 16, lambda x, y: YELLOW)], "texture.tiff")
convert([pam(16, 16, lambda x, y: GREEN)], "../image_formats_remote/remote/sprite.gif")

# Variants for the platform's decoder tests: an interlaced GIF whose rows
# differ, a GIF frame smaller than its screen, BMPs with alpha and with a
# palette, a TIFF with associated alpha compressed with LZW, a lossy WebP.
os.makedirs("variants", exist_ok=True)
convert([pam(4, 16, lambda x, y: (RED, GREEN, BLUE, WHITE)[y % 4])], "variants/interlaced.gif", "-interlace", "GIF")
convert([pam(8, 8, lambda x, y: GREEN)], "variants/offset.gif", "-set", "page", "16x16+4+4")
convert([pam(16, 16, half(RED, 128))], "BMP:variants/alpha.bmp")
convert([pam(16, 16, lambda x, y: BLUE if x < 8 else YELLOW)], "BMP3:variants/palette.bmp", "-type", "Palette")
convert([pam(16, 16, half(GREEN, 128))], "variants/associated.tiff",
        "-define", "tiff:alpha=associated", "-compress", "lzw")
convert([pam(16, 16, lambda x, y: RED)], "variants/lossy.webp", "-quality", "90")
# Blocks of 16 x 16 in 2 columns and 3 rows (red green / blue white / black
# yellow) in TIFFs whose orientation tag says to turn them.
BLOCKS = (RED, GREEN, BLUE, WHITE, BLACK, YELLOW)
blocks = pam(32, 48, lambda x, y: BLOCKS[(y // 16) * 2 + x // 16])
convert([blocks], "variants/right.tiff", "-orient", "RightTop")
convert([blocks], "variants/down.tiff", "-orient", "BottomRight")


def cut(source, target, length):
    with open(source, "rb") as f:
        data = f.read()
    with open(target, "wb") as f:
        f.write(data[:length])


# Broken files: cut short, or claiming a size no image may have.
cut("red.gif", "cut.gif", 30)
cut("yellow.webp", "cut.webp", 40)
cut("blue.tiff", "cut.tiff", 60)
cut("magenta.heic", "cut.heic", 200)
with open("green.bmp", "rb") as f:
    bmp = bytearray(f.read())
bmp[18:26] = (100000).to_bytes(4, "little") + (100000).to_bytes(4, "little")
with open("huge.bmp", "wb") as f:
    f.write(bmp)
