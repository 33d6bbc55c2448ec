#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Turns an 8-bit RGB or RGBA PNG, as rsvg-convert writes it, into a 24-bit BMP, as NSIS wants
# its pictures, with nothing but Python's standard library. Transparency is dropped: the PNG's
# ground should be opaque.
#   scripts/png-to-bmp.py IN.png OUT.bmp
import struct
import sys
import zlib

data = open(sys.argv[1], "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit(f"{sys.argv[1]} is no PNG")
pos, idat, header = 8, b"", None
while pos < len(data):
    (size,) = struct.unpack(">I", data[pos:pos + 4])
    kind, chunk = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + size]
    pos += 12 + size
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", chunk)
    elif kind == b"IDAT":
        idat += chunk
width, height, depth, colour, _, _, interlace = header
if depth != 8 or colour not in (2, 6) or interlace != 0:
    sys.exit(f"{sys.argv[1]} is not an 8-bit RGB or RGBA PNG without interlacing")
bpp = 3 if colour == 2 else 4

# Each row is filtered against the one above it (PNG's five filters).
raw, stride = zlib.decompress(idat), width * bpp
rows, previous, at = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0
        b = previous[x]
        c = previous[x - bpp] if x >= bpp else 0
        if kind == 1:
            line[x] = (line[x] + a) & 255
        elif kind == 2:
            line[x] = (line[x] + b) & 255
        elif kind == 3:
            line[x] = (line[x] + ((a + b) >> 1)) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    previous = line

# A BMP holds its rows bottom up, each pixel blue, green, red, each row padded to 4 bytes.
padding = b"\0" * ((4 - width * 3 % 4) % 4)
pixels = b"".join(
    bytes(v for x in range(width) for v in (row[bpp * x + 2], row[bpp * x + 1], row[bpp * x]))
    + padding for row in reversed(rows))
file_header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[2], "wb").write(file_header + info + pixels)
