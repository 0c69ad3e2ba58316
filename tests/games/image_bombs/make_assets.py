#!/usr/bin/env python3
"""Writes this game's image files (run it here; the files are kept in the
repository): small files that claim 16384 x 16384 pixels (a few bytes to a
few kilobytes each, gigabytes once decoded), a file cut short, and one
ordinary image that still loads beside them. Python's standard library
only; the animated WebP is the image_formats game's with its canvas
enlarged."""
import struct
import zlib

SIDE = 16384


def le16(v):
    return struct.pack("<H", v)


def le32(v):
    return struct.pack("<I", v)


def bmp(width, height, bits, compression, pixels, palette=b"", size_pixels=None):
    offset = 14 + 40 + len(palette)
    info = le32(40) + struct.pack("<ii", width, height) + le16(1) + le16(bits) + le32(compression)
    info += le32(len(pixels) if size_pixels is None else size_pixels) + le32(2835) * 2
    info += le32(len(palette) // 4) + le32(0)
    header = b"BM" + le32(offset + len(pixels)) + le32(0) + le32(offset)
    return header + info + palette + pixels


# Run-length coded (8 bits): one run of 255 black pixels, then the end.
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
with open("rle.bmp", "wb") as f:
    f.write(bmp(SIDE, SIDE, 8, 1, bytes((255, 0, 0, 1)), palette))

# 24 bits a pixel, stored as they are, cut after 64 bytes of its pixels;
# and one claiming 2048 x 2048 (within any limit) cut the same way.
for name, side in (("cut.bmp", SIDE), ("cut_small.bmp", 2048)):
    data = bmp(side, side, 24, 0, bytes(64), size_pixels=side * side * 3)
    with open(name, "wb") as f:
        f.write(data)

# An ordinary 4 x 4 green BMP.
row = bytes((0, 255, 0)) * 4
with open("green.bmp", "wb") as f:
    f.write(bmp(4, 4, 24, 0, row * 4))

# GIF: a 16384 x 16384 screen holding a frame as large, its data cut short.
gif = b"GIF89a" + le16(SIDE) + le16(SIDE) + bytes((0x80, 0, 0)) + bytes(6)
gif += b"," + le16(0) + le16(0) + le16(SIDE) + le16(SIDE) + bytes((0,)) + bytes((2, 2, 0x4C, 0x01, 0)) + b";"
with open("screen.gif", "wb") as f:
    f.write(gif)

# TIFF: 8-bit gray in 16 deflated tiles of 4096 x 4096 that all point at the
# same 16 KB of compressed zeros.
tile = zlib.compress(bytes(4096 * 4096), 9)
entries = []


def entry(tag, kind, count, value):
    entries.append((tag, kind, count, value))


tiles = (SIDE // 4096) ** 2
ifd_at = 8
ifd_size = 2 + 12 * 11 + 4
arrays_at = ifd_at + ifd_size
offsets_at = arrays_at
counts_at = offsets_at + 4 * tiles
data_at = counts_at + 4 * tiles
entry(256, 4, 1, le32(SIDE))          # ImageWidth
entry(257, 4, 1, le32(SIDE))          # ImageLength
entry(258, 3, 1, le16(8) + le16(0))   # BitsPerSample
entry(259, 3, 1, le16(8) + le16(0))   # Compression: deflate
entry(262, 3, 1, le16(1) + le16(0))   # Photometric: black is zero
entry(277, 3, 1, le16(1) + le16(0))   # SamplesPerPixel
entry(284, 3, 1, le16(1) + le16(0))   # PlanarConfiguration
entry(322, 3, 1, le16(4096) + le16(0))  # TileWidth
entry(323, 3, 1, le16(4096) + le16(0))  # TileLength
entry(324, 4, tiles, le32(offsets_at))  # TileOffsets
entry(325, 4, tiles, le32(counts_at))   # TileByteCounts
tiff = b"II*\x00" + le32(ifd_at) + le16(len(entries))
for tag, kind, count, value in entries:
    tiff += le16(tag) + le16(kind) + le32(count) + value
tiff += le32(0)
tiff += le32(data_at) * tiles + le32(len(tile)) * tiles + tile
with open("tiles.tiff", "wb") as f:
    f.write(tiff)

# PNG: 8-bit gray, its data only the first 64 rows of zeros.
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


start = zlib.compress(bytes((SIDE + 1) * 64), 9)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIDE, SIDE, 8, 0, 0, 0, 0))
png += chunk(b"IDAT", start) + chunk(b"IEND", b"")
with open("zeros.png", "wb") as f:
    f.write(png)

# The animated WebP of image_formats with a 16384 x 16384 canvas (the
# extended header stores each side less one, in 24 bits).
with open("../image_formats/anim.webp", "rb") as f:
    webp = bytearray(f.read())
vp8x = webp.index(b"VP8X")
webp[vp8x + 12:vp8x + 15] = (SIDE - 1).to_bytes(3, "little")
webp[vp8x + 15:vp8x + 18] = (SIDE - 1).to_bytes(3, "little")
with open("canvas.webp", "wb") as f:
    f.write(webp)
